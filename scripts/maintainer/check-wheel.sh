#!/usr/bin/env bash
# Checks the Python wheel as a user installs it, for CI and release managers:
#   check-wheel.sh [dist/calverin-<version>-*.whl]
# It installs the wheel with pip (--no-index: numpy comes from Debian through
# --system-site-packages) into a fresh virtual environment and runs the module's tests there:
# process and learn against calverin-render --float, bit for bit. Then it installs the module
# from the source tree with `pip install . --no-build-isolation` into a second fresh
# environment and imports it. The wheel's module must keep FFTW's symbols to itself.
# calverin-render comes from build/ (or $CALVERIN_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
version="$(sed -n 's/^project(Calverin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"

source "$root/scripts/packages.sh"
install_missing_packages python3-venv python3-pip python3-numpy python3-soundfile python3-pytest binutils

if [ $# -eq 0 ]; then
    set -- "${CALVERIN_DIST_DIR:-$root/dist}"/calverin-"$version"-*.whl
fi
wheel="$(realpath "$1")"
[ -f "$wheel" ] || { echo "error: no wheel $1; bash scripts/package.sh makes it" >&2; exit 2; }
renderer="$build/tools/calverin-render"
[ -x "$renderer" ] || { echo "error: no $renderer; bash scripts/build.sh --target calverin-render" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== the wheel's files and its module's exports"
/usr/bin/python3 -m zipfile -l "$wheel"
mkdir "$work/unpacked"
/usr/bin/python3 -m zipfile -e "$wheel" "$work/unpacked"
mapfile -t modules < <(find "$work/unpacked" -name 'calverin.cpython-*.so')
[ "${#modules[@]}" -eq 1 ] || { echo "FAIL: the wheel holds ${#modules[@]} modules" >&2; exit 1; }
[ -f "$work/unpacked/calverin.pyi" ] || { echo "FAIL: the wheel has no calverin.pyi" >&2; exit 1; }
exported="$(nm -D --defined-only "${modules[0]}" | grep -c ' fftwf_' || true)"
[ "$exported" -eq 0 ] || { echo "FAIL: the wheel's module exports $exported fftwf_ symbols" >&2; exit 1; }

echo "== pip install --no-index $(basename "$wheel") into a fresh venv"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --no-index --no-cache-dir --quiet "$wheel"
module_path="$(cd "$work" && "$work/venv/bin/python" -c 'import calverin; print(calverin.__file__)')"
[[ "$module_path" == "$work/venv/"* ]] || { echo "FAIL: calverin was imported from $module_path" >&2; exit 1; }
echo "imports $module_path"

echo "== the module's tests with the installed wheel"
(cd "$work" && CALVERIN_RENDER="$renderer" CALVERIN_SOURCE_DIR="$root" \
    "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests/test_module.py")

echo "== pip install . --no-build-isolation from the source tree into a fresh venv"
/usr/bin/python3 -m venv --system-site-packages "$work/venv-source"
(cd "$root" && CALVERIN_BUILD_DIR="$build" "$work/venv-source/bin/python" -m pip install --no-index --no-cache-dir \
    --no-build-isolation --quiet .)
(cd "$work" && "$work/venv-source/bin/python" -c '
import sys, numpy, calverin
assert calverin.__file__.startswith(sys.prefix), calverin.__file__
out = calverin.process(numpy.zeros(48000, numpy.float32), 48000)
assert out.shape == (48000,) and not out.any()
print("imports", calverin.__file__)')

echo "Wheel checks passed: $(basename "$wheel")"
