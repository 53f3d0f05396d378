#!/usr/bin/env bash
# Checks the Windows release zip, for CI and release managers: its file list must be
# exactly the VST3 bundle as hosts expect it, LICENSE, LICENSE-expat.txt and INSTALL.txt, and the wine test
# (scripts/maintainer/windows-test.sh, with the cross build's test program) must pass on the module
# unpacked from it.
#   check-windows-zip.sh [dist/calverin-<version>-windows-x64.zip]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
version="$(sed -n 's/^project(Calverin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
zip="$(realpath "${1:-${CALVERIN_DIST_DIR:-$root/dist}/calverin-$version-windows-x64.zip}")"

source "$root/scripts/packages.sh"
install_missing_packages unzip

expected="Calverin.vst3/
Calverin.vst3/Contents/
Calverin.vst3/Contents/x86_64-win/
Calverin.vst3/Contents/x86_64-win/Calverin.vst3
INSTALL.txt
LICENSE
LICENSE-expat.txt"
listed="$(unzip -Z1 "$zip" | sort)"

if [ "$listed" != "$expected" ]; then
    echo "FAIL: $(basename "$zip") holds"
    echo "$listed"
    echo "instead of"
    echo "$expected"
    exit 1
fi
echo "$(basename "$zip"): the bundle, LICENSE, LICENSE-expat.txt and INSTALL.txt"

unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
bash "$root/scripts/maintainer/windows-test.sh" "$unpacked/Calverin.vst3"
