#!/usr/bin/env bash
# Builds the web page into build-web/site/ (or $CALVERIN_WEB_BUILD_DIR/site): the engine
# compiled to WebAssembly with Debian's emscripten, the page's files and the parameter
# table as JSON. Installs the Debian packages it needs, and builds FFTW with emcc from
# Debian's source package into build-web-deps/ (or $CALVERIN_WEB_DEPS_DIR) the first
# time. Idempotent; run as root or through sudo. Extra arguments go to CMake.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_WEB_BUILD_DIR:-$root/build-web}"
deps="${CALVERIN_WEB_DEPS_DIR:-$root/build-web-deps}"
prefix="$deps/prefix"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(cmake ninja-build dpkg-dev emscripten nodejs juce-modules-source)

source "$root/scripts/packages.sh"
install_missing_packages "${packages[@]}"

# Debian's node does not search Debian's own module folder, where emscripten's
# JavaScript optimiser finds acorn.
export NODE_PATH=/usr/share/nodejs

source "$root/scripts/maintainer/debian-source.sh"

# FFTW in single precision, static, the library alone, with its generic 128-bit vector
# code (compiler vector extensions, which emcc turns into WebAssembly SIMD128).
build_fftw() {
    local source="$deps/source" fftw_build="$deps/build-fftw" directory
    mkdir -p "$source" "$fftw_build" "$prefix/include" "$prefix/lib"

    apt_private
    fetch_source fftw3 "$source/fftw3"

    (cd "$fftw_build" && emconfigure "$source/fftw3/configure" --host=wasm32-unknown-none \
        CFLAGS="-O3 -msimd128" --enable-float --enable-generic-simd128 \
        --enable-static --disable-shared --disable-threads --disable-openmp \
        --disable-fortran --disable-doc > "$deps/build-fftw.log" 2>&1)

    for directory in support kernel simd-support dft rdft reodft api; do
        emmake make -C "$fftw_build/$directory" -j "$jobs" >> "$deps/build-fftw.log" 2>&1
    done

    emmake make -C "$fftw_build" -j "$jobs" libfftw3f.la >> "$deps/build-fftw.log" 2>&1
    cp "$fftw_build/.libs/libfftw3f.a" "$prefix/lib/"
    cp "$source/fftw3/api/fftw3.h" "$prefix/include/"
}

if [ ! -f "$prefix/lib/libfftw3f.a" ] || [ ! -f "$prefix/include/fftw3.h" ]; then
    build_fftw
fi

emcmake cmake -S "$root/web" -B "$build" -G Ninja -DCALVERIN_WEB_FFTW="$prefix" "$@" > /dev/null
cmake --build "$build" --parallel "$jobs"

echo "Web site: $build/site"
