#!/usr/bin/env bash
# Runs the Windows module's test program under wine:
#   run-wine-test.sh CROSS_BUILD_DIR ARTEFACT_DIR [MODULE]
# The test program comes from the cross build; the module too, unless MODULE names another
# one (a Calverin.vst3 bundle folder or the DLL inside it, e.g. unpacked from the zip).
# With an X display it also opens the editor and saves ARTEFACT_DIR/windows-editor.png.
# Exits 77, which CTest reports as skipped, when wine or the cross build is missing.
set -euo pipefail
build="$(realpath -m "$1")"
artefacts="$(realpath -m "$2")"
module="${3:-$build/Calverin_artefacts/Release/VST3/Calverin.vst3}"
[ ! -d "$module" ] || module="$module/Contents/x86_64-win/Calverin.vst3"
module="$(realpath -m "$module")"
program="$build/windows/calverin_wine_test.exe"

if ! command -v wine > /dev/null || ! command -v wineserver > /dev/null || [ ! -x /usr/lib/wine/wine64 ]; then
    echo "SKIPPED: wine64 is not installed; bash scripts/maintainer/windows-build.sh installs it"
    exit 77
fi

if [ -n "${3:-}" ] && [ ! -f "$module" ]; then
    echo "error: no Windows module at $module" >&2
    exit 1
fi

if [ ! -f "$module" ] || [ ! -f "$program" ]; then
    echo "SKIPPED: no Windows cross build in $build; bash scripts/maintainer/windows-build.sh makes it"
    exit 77
fi

# A wine prefix of the cross build's own, without the Mono and Gecko installers' prompts.
export WINEPREFIX="$build/wine-prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# wine's drive Z: is the root of the file system.
windows_path() {
    printf 'Z:%s' "${1//\//\\}"
}

stop_wineserver() {
    wineserver -k > /dev/null 2>&1 || true
    wineserver -w > /dev/null 2>&1 || true
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the wine prefix $WINEPREFIX"
    wine wineboot --init > /dev/null 2>&1 < /dev/null
fi

# The wine server outlives the program. Started here with its output detached, it does not
# hold the test runner's pipes open; it is stopped at the end.
stop_wineserver
wineserver -p5 > /dev/null 2>&1 < /dev/null
trap stop_wineserver EXIT

arguments=("$(windows_path "$module")")

if [ -n "${DISPLAY:-}" ]; then
    mkdir -p "$artefacts"
    rm -f "$artefacts/windows-editor.png"
    arguments+=(--screenshot "$(windows_path "$artefacts/windows-editor.png")")
else
    echo "No X display: the editor screenshot is left out"
fi

# Bounded, so that a hung run still ends here and stops its wine server.
timeout 300 wine "$program" "${arguments[@]}" < /dev/null 2>&1
