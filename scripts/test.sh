#!/usr/bin/env bash
# Sets up the machine, builds everything (the web page included) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
web_site="${CALVERIN_WEB_BUILD_DIR:-$root/build-web}/site"

"$root/scripts/setup.sh"
# The web page's tests run in the suite: its packages (emscripten, chromium, the pinned
# puppeteer-core), then the site.
"$root/scripts/web-setup.sh"
"$root/scripts/maintainer/web-build.sh"
"$root/scripts/build.sh" -DCALVERIN_WEB_TESTS=ON -DCALVERIN_WEB_SITE="$web_site"

# Windows are tested on a virtual display; everything else renders offscreen.
cd "$build"
xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure --no-tests=error --timeout 900 -j "$(nproc 2>/dev/null || echo 2)"
