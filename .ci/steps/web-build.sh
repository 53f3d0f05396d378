#!/usr/bin/env bash
# The web page's packages (emscripten, nodejs, chromium, the pinned puppeteer-core) and the
# site, with FFTW built for WebAssembly; the README's test command then runs its tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bash "$root/scripts/web-setup.sh"
bash "$root/scripts/maintainer/web-build.sh"
