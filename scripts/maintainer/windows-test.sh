#!/usr/bin/env bash
# Runs the Windows module's test program under wine on a virtual display, after
# scripts/windows-build.sh. The editor screenshot is saved as
# build-win/artefacts/windows-editor.png.
#   windows-test.sh [MODULE]
# MODULE tests another Calverin.vst3 bundle (or its DLL) than the cross build's, such as
# one unpacked from the release zip.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_WINDOWS_BUILD_DIR:-$root/build-win}"

xvfb-run -a -s "-screen 0 1600x1200x24" bash "$root/windows/run-wine-test.sh" "$build" "$build/artefacts" "$@"
