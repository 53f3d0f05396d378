#!/usr/bin/env bash
# Builds the web page into build-web/site/ (or $CALVERIN_WEB_BUILD_DIR/site): the engine
# compiled to WebAssembly with Debian's emscripten, the page's files, the parameter
# table as JSON, the app's icons (calverin-icon, built for this machine into
# build-web-icon/ or $CALVERIN_WEB_ICON_BUILD_DIR), its manifest and its service worker.
# Installs the Debian packages it needs, and builds FFTW with emcc from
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

# FFTW's build talks a lot: its output goes to a log, whose end is shown when a step fails.
log="$deps/build-fftw.log"
logged() {
    "$@" >> "$log" 2>&1 || { echo "error: $1 failed; the end of $log:" >&2; tail -n 40 "$log" >&2; return 1; }
}

# FFTW in single precision, static, the library alone, with its generic 128-bit vector
# code (compiler vector extensions, which emcc turns into WebAssembly SIMD128).
build_fftw() {
    local source="$deps/source" fftw_build="$deps/build-fftw" directory
    mkdir -p "$source" "$fftw_build" "$prefix/include" "$prefix/lib"

    apt_private
    fetch_source fftw3 "$source/fftw3"

    : > "$log"
    (cd "$fftw_build" && logged emconfigure "$source/fftw3/configure" --host=wasm32-unknown-none \
        CFLAGS="-O3 -msimd128" --enable-float --enable-generic-simd128 \
        --enable-static --disable-shared --disable-threads --disable-openmp \
        --disable-fortran --disable-doc)

    # emcc hands each compile to its clang with the target and sysroot flags that
    # `emcc --cflags` prints, after half a second of its own start-up: FFTW's 600 files are
    # compiled by that clang with those flags directly, which gives the same objects in
    # two thirds of the time. configure's checks above linked with emcc itself.
    local compiler
    compiler="$(em-config LLVM_ROOT)/clang"
    [ -z "$(em-config CLANG_ADD_VERSION)" ] || compiler="$compiler-$(em-config CLANG_ADD_VERSION)"
    compiler="$compiler $(emcc --cflags)"

    for directory in support kernel simd-support dft rdft reodft api; do
        logged emmake make -C "$fftw_build/$directory" -j "$jobs" CC="$compiler"
    done

    logged emmake make -C "$fftw_build" -j "$jobs" CC="$compiler" libfftw3f.la
    cp "$fftw_build/.libs/libfftw3f.a" "$prefix/lib/"
    cp "$source/fftw3/api/fftw3.h" "$prefix/include/"
}

if [ ! -f "$prefix/lib/libfftw3f.a" ] || [ ! -f "$prefix/include/fftw3.h" ]; then
    build_fftw
fi

# The app's icons are painted by the product's own icon tool (tools/icon), built for this
# machine as scripts/build.sh builds it, in a folder of its own beside the others (the
# compiler cache serves what the main build compiled).
icon_build="${CALVERIN_WEB_ICON_BUILD_DIR:-$build-icon}"
bash "$root/scripts/setup.sh" --build-only
CALVERIN_BUILD_DIR="$icon_build" bash "$root/scripts/build.sh" --target calverin-icon \
    -DCALVERIN_BUILD_TESTS=OFF -DCALVERIN_BUILD_BENCHMARKS=OFF > /dev/null

emcmake cmake -S "$root/web" -B "$build" -G Ninja -DCALVERIN_WEB_FFTW="$prefix" \
    -DCALVERIN_WEB_ICON_TOOL="$icon_build/tools/calverin-icon" "$@" > /dev/null
cmake --build "$build" --parallel "$jobs"

echo "Web site: $build/site"
