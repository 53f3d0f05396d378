#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

# Windows are tested on a virtual display; everything else renders offscreen.
cd "$build"
xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure --no-tests=error --timeout 900 -j "$(nproc 2>/dev/null || echo 2)"
