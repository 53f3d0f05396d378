#!/usr/bin/env bash
# Installs what the web page's build and tests need beyond scripts/setup.sh: Debian's
# emscripten, nodejs, npm and chromium, and the pinned puppeteer-core (web/package-lock.json)
# that drives chromium; no browser is downloaded. Run as root or through sudo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

source "$root/scripts/packages.sh"
install_missing_packages emscripten nodejs chromium
# Debian's nodejs comes without npm; a nodejs that bundles it (as some machines have) is
# left alone.
command -v npm > /dev/null || install_missing_packages npm

# npm ci starts from an empty node_modules each time; a copy of the lock file it installed
# from tells a later run that nothing changed.
cd "$root/web"
if ! cmp -s package-lock.json node_modules/.calverin-installed-lock.json; then
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts
    cp package-lock.json node_modules/.calverin-installed-lock.json
fi
