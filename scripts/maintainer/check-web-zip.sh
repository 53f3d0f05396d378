#!/usr/bin/env bash
# Checks the web page's release zip, for CI and release managers: it must hold exactly the
# built site, and the site unpacked from it must pass the web tests (the engine under node
# against calverin-render, the page in chromium, online and offline), served from the
# unpacked folder as any static host would serve it.
#   check-web-zip.sh [dist/calverin-<version>-web.zip]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
version="$(sed -n 's/^project(Calverin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
zip="$(realpath "${1:-${CALVERIN_DIST_DIR:-$root/dist}/calverin-$version-web.zip}")"
site="${CALVERIN_WEB_BUILD_DIR:-$root/build-web}/site"
renderer="${CALVERIN_BUILD_DIR:-$root/build}/tools/calverin-render"
example="$root/examples/reverberant-speech.flac"

source "$root/scripts/packages.sh"
install_missing_packages unzip

listed="$(unzip -Z1 "$zip" | grep -v '/$' | sort)"
built="$(cd "$site" && find . -type f -printf '%P\n' | sort)"
if [ "$listed" != "$built" ]; then
    echo "FAIL: $(basename "$zip") holds"
    echo "$listed"
    echo "where the built site has"
    echo "$built"
    exit 1
fi
echo "$(basename "$zip"): the built site's $(echo "$listed" | wc -l) files"

unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked/site"
node "$root/web/tests/engine.test.mjs" "$unpacked/site" "$renderer" "$example" "$unpacked/engine"
node "$root/web/tests/page.test.mjs" "$unpacked/site" "$renderer" "$example" "$unpacked/page"
node "$root/web/tests/offline.test.mjs" "$unpacked/site" "$renderer" "$example" "$unpacked/offline"
