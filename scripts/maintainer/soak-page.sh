#!/usr/bin/env bash
# The web page soaked in Debian's chromium (web/tests/soak.mjs): CYCLES rounds of open,
# LEARN, render and download, the hour-long stereo take at round HOUR_AT; every download
# against calverin-render's, every render's spectrograms, and the tab's memory after each
# round and at its highest during it.
#   scripts/maintainer/soak-page.sh [CYCLES [HOUR_AT]]     (default 100 rounds, the hour at 50;
#                                                            1 0: the hour alone)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
site="${CALVERIN_WEB_BUILD_DIR:-$root/build-web}/site"

"$root/scripts/web-setup.sh"
"$root/scripts/maintainer/web-build.sh"
"$root/scripts/build.sh" --target calverin-render
node "$root/web/tests/soak.mjs" "$site" "$build/tools/calverin-render" "$build/soak-page" "${1:-100}" "${2:-50}"
