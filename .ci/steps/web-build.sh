#!/usr/bin/env bash
# The web page's site (emscripten, FFTW built for WebAssembly, the engine) and, beside its
# build, what its tests need (chromium, npm's many small Debian packages, the pinned
# puppeteer-core); the README's test command then runs the tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
setup_log="$root/build/web-setup.log"
mkdir -p "$root/build"

bash "$root/scripts/web-setup.sh" > "$setup_log" 2>&1 &
setup=$!
build_status=0
bash "$root/scripts/maintainer/web-build.sh" || build_status=$?
setup_status=0
wait "$setup" || setup_status=$?

echo "----- scripts/web-setup.sh (exit $setup_status)"
cat "$setup_log"
[ "$build_status" -eq 0 ] || { echo "error: scripts/maintainer/web-build.sh failed (exit $build_status)" >&2; exit "$build_status"; }
[ "$setup_status" -eq 0 ] || { echo "error: scripts/web-setup.sh failed (exit $setup_status)" >&2; exit "$setup_status"; }
