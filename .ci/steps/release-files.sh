#!/usr/bin/env bash
# The release files: the Debian packages built by dpkg-buildpackage, checked (lintian on
# the .changes, their file lists, their control fields), the wheel installed in a fresh
# venv, the Windows zip with the wine test on the module unpacked from it, and the web zip
# with the web tests on the site unpacked from it.
#   release-files.sh --with-windows      both
#   release-files.sh --without-windows   the package alone, when the Windows cross-build
#                                        was skipped (its sources could not be downloaded)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

case "${1:-}" in
    --with-windows)
        bash "$root/scripts/package.sh" --with-web
        bash "$root/scripts/maintainer/check-package.sh" "$root"/dist/calverin_*_amd64.changes
        bash "$root/scripts/maintainer/check-wheel.sh"
        bash "$root/scripts/maintainer/check-windows-zip.sh"
        bash "$root/scripts/maintainer/check-web-zip.sh"
        ;;
    --without-windows)
        echo "WARNING: no Windows cross-build in this run; the Windows zip is left out" >&2
        bash "$root/scripts/package.sh" --without-windows --with-web
        bash "$root/scripts/maintainer/check-package.sh" "$root"/dist/calverin_*_amd64.changes
        bash "$root/scripts/maintainer/check-wheel.sh"
        bash "$root/scripts/maintainer/check-web-zip.sh"
        ;;
    *)
        echo "usage: $0 --with-windows|--without-windows" >&2
        exit 2
        ;;
esac
