#!/usr/bin/env bash
# Calverin in Debian's Ardour 7 without a display: the installed package, for developers
# and packagers, or a build's plug-ins, which CTest runs as ardour_exports_equal_calverin_render
# where Ardour is installed (Ardour is a large install, not part of the set-up or CI).
# Three sessions are made and exported by Ardour's headless tools, each with one track as
# Ardour's Add Track dialog makes it (strict I/O):
#   a mono track with the VST3, the same track with the LV2, a stereo track with the VST3.
# In each, Ardour must show the plug-in as calverin-render knows it (its name, its latency
# and its parameters for automation), and the export must equal calverin-render of the same
# file at the same (default) settings to -100 dB or better at lag 0; the exit status is 1
# when one does not.
#
#   apt-get -o DPkg::Lock::Timeout=900 install -y ardour     (once)
#   bash scripts/ardour-check.sh [--build BUILD] [AUDIO_FILE]   (default: examples/reverberant-speech.flac)
#
# Without --build it uses what the package installs: /usr/lib/vst3/Calverin.vst3,
# /usr/lib/lv2/Calverin.lv2 and /usr/bin/calverin-render, with no VST3_PATH or LV2_PATH:
# Ardour finds the plug-ins in its own default search paths. With --build it uses BUILD's
# plug-ins, copied into the scratch home's ~/.vst3 and ~/.lv2, where Ardour looks first,
# and BUILD's calverin-render; it exits 77 (skipped) when Ardour is not installed or an
# installed Calverin would stand in for the build's. Everything happens in
# BUILD/ardour-check/ (BUILD is build/ by default) under a scratch home, so the user's
# Ardour settings and plug-in index are left alone.
#
# Ardour 7.3's headless tools crash on their own (SIGSEGV, SIGABRT from heap corruption)
# or hang now and then, with or without a plug-in in the session: a run that ends that way
# is run again, at most 5 times, and said so on stderr. A mismatch is never retried.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
from_build=0
skipped=77

if [ "${1:-}" = "--build" ]; then
    [ $# -ge 2 ] || { echo "Usage: ardour-check.sh [--build BUILD] [AUDIO_FILE]" >&2; exit 2; }
    build="$(realpath "$2")"
    from_build=1
    shift 2
fi

input="$(realpath "${1:-$root/examples/reverberant-speech.flac}")"
work="$build/ardour-check"
attempts=5
retries=0

if [ "$from_build" -eq 1 ]; then
    command -v ardour7-lua > /dev/null || { echo "Ardour 7 is not installed: skipped"; exit "$skipped"; }
    config="$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")"
    artefacts="$build/Calverin_artefacts/${config:-Release}"
    vst3="$work/home/.vst3/Calverin.vst3"
    lv2="$work/home/.lv2/Calverin.lv2"
    render="$build/tools/calverin-render"
    for installed in /usr/lib/vst3/Calverin.vst3 /usr/local/lib/vst3/Calverin.vst3 \
        /usr/lib/lv2/Calverin.lv2 /usr/local/lib/lv2/Calverin.lv2; do
        [ ! -e "$installed" ] ||
            { echo "$installed would stand in for the build's plug-in: skipped (scripts/ardour-check.sh checks it)"; exit "$skipped"; }
    done
else
    command -v ardour7-lua > /dev/null ||
        { echo "ardour7-lua not found: apt-get -o DPkg::Lock::Timeout=900 install -y ardour" >&2; exit 1; }
    vst3=/usr/lib/vst3/Calverin.vst3
    lv2=/usr/lib/lv2/Calverin.lv2
    render=/usr/bin/calverin-render
    for installed in "$vst3" "$lv2" "$render"; do
        [ -e "$installed" ] || { echo "$installed missing: install the Calverin package first" >&2; exit 1; }
    done
    # Another Calverin in Ardour's other search paths would make the check prove nothing.
    for other in /usr/local/lib/vst3/Calverin.vst3 /usr/local/lib/lv2/Calverin.lv2; do
        [ ! -e "$other" ] || { echo "$other would stand in for the installed plug-in; remove it" >&2; exit 1; }
    done
fi

rm -rf "$work"
mkdir -p "$work/home"
unset VST3_PATH LV2_PATH XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
export HOME="$work/home"
if [ "$from_build" -eq 1 ]; then
    # With the build's times: Ardour's index holds a bundle only when the bundle is older
    # than its entry, which a copy made in the second of the scan is not.
    mkdir -p "$(dirname "$vst3")" "$(dirname "$lv2")"
    cp -R --preserve=timestamps "$artefacts/VST3/Calverin.vst3" "$vst3"
    cp -R --preserve=timestamps "$artefacts/LV2/Calverin.lv2" "$lv2"
fi

# Runs a command of Ardour's headless tools; runs it again when it crashes or hangs.
# Usage: ardour_run LOG COMMAND...
ardour_run() {
    local log="$1" attempt status
    shift
    for attempt in $(seq 1 "$attempts"); do
        status=0
        timeout "$limit" "$@" > "$log" 2>&1 || status=$?
        [ "$status" -eq 124 ] || [ "$status" -gt 128 ] || break
        # A session folder left by a crashed creation run would stop the next one.
        [ "$1" != ardour7-lua ] || rm -rf "$3"
        case "$status" in
            124) reason="hung" ;;
            134) reason="died of SIGABRT" ;;
            139) reason="died of SIGSEGV" ;;
            *) reason="died with status $status" ;;
        esac
        [ "$attempt" -lt "$attempts" ] ||
            { echo "$(basename "$1") $reason $attempts times; see $log" >&2; return 1; }
        echo "$(basename "$1") $reason, a fault of Ardour 7.3's headless tools; running it again" >&2
        retries=$((retries + 1))
    done
    [ "$status" -eq 0 ] || { echo "$(basename "$1") failed with status $status; see $log" >&2; return 1; }
    # ardour7-lua reports a failed assertion of its script and still exits with 0.
    ! grep "^Error:" "$log" >&2 || { echo "$(basename "$1") failed; see $log" >&2; return 1; }
    grep -v -e "^\[WARNING\]" -e "^Butler drops" -e "direct dispatch of call slot" "$log" || true
}

# The headless tools use Ardour's plug-in index only; indexing a new bundle is what
# Ardour's plug-in scan does (Preferences > Plugins), with Ardour's own scanner.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$vst3"

read -r rate seconds <<< "$(/usr/bin/python3 "$root/scripts/ardour-check.py" prepare "$input" "$work/mono.wav" "$work/stereo.wav")"
# An export runs faster than real time; one that takes longer than this has hung.
limit=$((60 + seconds))
"$render" --quiet --float --report "$work/mono-render.json" -o "$work/mono-render.wav" "$work/mono.wav"
"$render" --quiet --float -o "$work/stereo-render.wav" "$work/stereo.wav"
read -r latency parameters <<< "$(/usr/bin/python3 "$root/scripts/ardour-check.py" expected "$work/mono-render.json")"

failed=0
for session in "mono VST3 1" "mono LV2 1" "stereo VST3 2"; do
    read -r kind format channels <<< "$session"
    name="$kind-$(echo "$format" | tr '[:upper:]' '[:lower:]')"
    folder="$work/$name"

    ardour_run "$work/$name-create.log" ardour7-lua "$root/scripts/ardour-session.lua" \
        "$folder" "$name" "$rate" "$channels" "$format" "$latency" "$parameters"
    /usr/bin/python3 "$root/scripts/ardour-check.py" place "$folder" "$name" Track "$work/$kind.wav"
    ardour_run "$work/$name-export.log" ardour7-export -b float -o "$work/$name-export.wav" "$folder" "$name" > /dev/null
    /usr/bin/python3 "$root/scripts/ardour-check.py" compare "$kind track, $format" \
        "$work/$name-export.wav" "$work/$kind-render.wav" || failed=1
done

echo "Ardour runs repeated after a crash or hang of its own: $retries" >&2
exit "$failed"
