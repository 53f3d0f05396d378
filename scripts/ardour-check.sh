#!/usr/bin/env bash
# Calverin in Debian's Ardour 7 without a display: a session with a mono track (strict
# I/O, as Ardour's Add Track dialog makes it) and Calverin on it, an audio file on the
# track, Ardour's export of the session, and that export compared with calverin-render
# of the same file. Needs `apt-get install ardour` and a build with Calverin_VST3 and
# calverin-render. Not part of CI (Ardour is a large install); takes about a minute.
#
#   bash scripts/ardour-check.sh [AUDIO_FILE]     (default: examples/reverberant-speech.flac)
#
# Everything happens in build/ardour-check/, under a scratch home so that the ~/.vst3,
# Ardour's settings and its plug-in index used here are not the user's. CALVERIN_VST3 and
# CALVERIN_RENDER name another bundle or renderer (to compare builds).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
input="$(realpath "${1:-$root/examples/reverberant-speech.flac}")"
bundle="${CALVERIN_VST3:-$build/Calverin_artefacts/Release/VST3/Calverin.vst3}"
render="${CALVERIN_RENDER:-$build/tools/calverin-render}"
work="$build/ardour-check"

command -v ardour7-lua >/dev/null || { echo "ardour7-lua not found: apt-get install ardour" >&2; exit 1; }
[ -d "$bundle" ] && [ -x "$render" ] || { echo "build Calverin_VST3 and calverin-render first" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/home/.vst3"
export HOME="$work/home"
cp -a "$bundle" "$HOME/.vst3/"

# What Ardour's plug-in scan does for each new bundle in its VST3 path: index it.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/Calverin.vst3"

rate="$(/usr/bin/python3 -c 'import soundfile, sys; print(soundfile.info(sys.argv[1]).samplerate)' "$input")"
ardour7-lua "$root/scripts/ardour-mono-track.lua" "$work/calverin-check" calverin-check "$rate" 2>&1 | grep -v "^\[WARNING\]"
/usr/bin/python3 "$root/scripts/ardour_check.py" place "$work/calverin-check" calverin-check Voice "$input"
# Ardour 7.3's export tool now and then hangs at its first freewheeling cycle; try again.
for attempt in 1 2 3; do
    timeout 300 ardour7-export -b float -o "$work/ardour-export.wav" "$work/calverin-check" calverin-check \
        > "$work/export.log" 2>&1 && break
    [ "$attempt" -lt 3 ] || { echo "ardour7-export failed; see $work/export.log" >&2; exit 1; }
done
"$render" --quiet --float -o "$work/calverin-render.wav" "$input"
/usr/bin/python3 "$root/scripts/ardour_check.py" compare "$work/ardour-export.wav" "$work/calverin-render.wav" "$input"
