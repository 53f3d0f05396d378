#!/usr/bin/env bash
# Cross-builds the 64-bit Windows VST3 module and its wine test program into build-win/
# (or $CALVERIN_WINDOWS_BUILD_DIR):
#   build-win/Calverin_artefacts/Release/VST3/Calverin.vst3/Contents/x86_64-win/Calverin.vst3
# Installs the Debian packages it needs, and builds libpng, libjpeg, expat and FFTW for
# mingw-w64 from Debian's source packages into build-win-deps/ (or $CALVERIN_WINDOWS_DEPS_DIR) the
# first time. Idempotent; run as root or through sudo. Extra arguments go to CMake.
# Exit status: 0 built; 77 when a Debian source package could not be downloaded (nothing
# of ours was compiled: CI reports the build skipped); anything else is a build failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_WINDOWS_BUILD_DIR:-$root/build-win}"
deps="${CALVERIN_WINDOWS_DEPS_DIR:-$root/build-win-deps}"
prefix="$deps/prefix"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="$(nproc 2>/dev/null || echo 2)"
download_failed=77

packages=(
    cmake dpkg-dev juce-modules-source
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    libz-mingw-w64-dev
    wine wine64 xvfb xauth
)

source "$root/scripts/packages.sh"
install_missing_packages "${packages[@]}"

# The compiler cache serves the cross builds too (ccache comes with scripts/setup.sh);
# paths inside the checkout are hashed relative to it.
launcher=()
cc_prefix=""
if command -v ccache > /dev/null; then
    export CCACHE_BASEDIR="$root"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cc_prefix="ccache "
fi

source "$root/scripts/maintainer/debian-source.sh"

build_dependencies() {
    local source="$deps/source"
    local cmake_cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
                       "${launcher[@]}")
    mkdir -p "$source" "$prefix/include" "$prefix/lib"

    apt_private
    fetch_source libjpeg-turbo "$source/libjpeg-turbo"
    fetch_source libpng1.6 "$source/libpng"

    # libjpeg: the static library alone (no SIMD, which would need nasm; JUCE only decodes
    # the odd image with it). JUCE defines JPEG_INTERNALS, so jpeglib.h pulls in the
    # internal jpegint.h, which the library does not install.
    cmake -S "$source/libjpeg-turbo" -B "$deps/build-jpeg" "${cmake_cross[@]}" \
        -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF > "$deps/build-jpeg.log"
    cmake --build "$deps/build-jpeg" --target jpeg-static --parallel "$jobs" >> "$deps/build-jpeg.log"
    cp "$deps/build-jpeg/libjpeg.a" "$prefix/lib/"
    cp "$deps/build-jpeg/jconfig.h" "$prefix/include/"
    cp "$source/libjpeg-turbo/"{jpeglib.h,jmorecfg.h,jerror.h,jpegint.h} "$prefix/include/"

    # The Windows jconfig.h leaves out its "boolean" typedef when rpcndr.h has declared one.
    # JUCE includes jpeglib.h inside a namespace after the Windows headers and then names
    # that namespace's boolean, so this copy declares it unconditionally (the same type).
    sed -i 's|^#ifndef __RPCNDR_H__.*|#if 1 /* boolean is always declared (Calverin build) */|' "$prefix/include/jconfig.h"
    grep -q 'Calverin build' "$prefix/include/jconfig.h"

    cmake -S "$source/libpng" -B "$deps/build-png" "${cmake_cross[@]}" \
        -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF > "$deps/build-png.log"
    cmake --build "$deps/build-png" --parallel "$jobs" >> "$deps/build-png.log"
    cmake --install "$deps/build-png" >> "$deps/build-png.log"
}

# FFTW in single precision with the code paths of Debian's own amd64 build (its
# debian/rules: SSE and AVX; it picks one at run time by the CPU): the same set of
# algorithms, so the plans stored with the build (source/dsp/FftwWisdom.inc, measured on
# Debian's FFTW) fit this one too, where another set makes the engine fall back to
# FFTW_ESTIMATE. Static, the library alone: no threads, Fortran, documentation, tests or
# tools. The module links it in, so no FFTW DLL is needed. A prefix built with other
# options is built again.
fftw_options=(--enable-float --enable-sse --enable-avx --with-our-malloc --enable-static --disable-shared
              --disable-threads --disable-openmp --disable-fortran --disable-doc)
fftw_stamp="$prefix/lib/libfftw3f.options"

build_fftw() {
    local source="$deps/source" build="$deps/build-fftw" directory
    mkdir -p "$source" "$build" "$prefix/include" "$prefix/lib"

    [ -n "${apt_options+set}" ] || apt_private
    fetch_source fftw3 "$source/fftw3"

    (cd "$build" && "$source/fftw3/configure" --host=x86_64-w64-mingw32 \
        CC="${cc_prefix}x86_64-w64-mingw32-gcc-posix" CFLAGS="-O3" "${fftw_options[@]}" > "$deps/build-fftw.log")

    # The library's own parts only, then the library from them.
    for directory in support kernel simd-support dft rdft reodft api; do
        make -C "$build/$directory" -j "$jobs" >> "$deps/build-fftw.log"
    done

    make -C "$build" -j "$jobs" libfftw3f.la >> "$deps/build-fftw.log"
    cp "$build/.libs/libfftw3f.a" "$prefix/lib/"
    cp "$source/fftw3/api/fftw3.h" "$prefix/include/"
    echo "${fftw_options[*]}" > "$fftw_stamp"
}

# expat, static, the library alone: the saved state's XML reader. Its licence asks for
# its notice beside every copy: it goes into the prefix for the zip.
build_expat() {
    local source="$deps/source"
    mkdir -p "$source" "$prefix/share/licenses"

    [ -n "${apt_options+set}" ] || apt_private
    fetch_source expat "$source/expat"

    cmake -S "$source/expat/expat" -B "$deps/build-expat" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" "${launcher[@]}" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
        -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF \
        -DEXPAT_BUILD_PKGCONFIG=OFF > "$deps/build-expat.log"
    # Debian's fixes test "#if XML_DTD == 1", as its own (autotools) configuration defines
    # it; CMake's defines it empty.
    sed -i 's|^#define XML_DTD$|#define XML_DTD 1 /* Calverin build */|' "$deps/build-expat/expat_config.h"
    grep -q 'XML_DTD 1 /\* Calverin build' "$deps/build-expat/expat_config.h"
    cmake --build "$deps/build-expat" --parallel "$jobs" >> "$deps/build-expat.log"
    cmake --install "$deps/build-expat" >> "$deps/build-expat.log"
    cp "$source/expat/expat/COPYING" "$prefix/share/licenses/expat.txt"
}

if [ ! -f "$prefix/lib/libjpeg.a" ] || [ ! -f "$prefix/lib/libpng16.a" ] || [ ! -f "$prefix/include/jpegint.h" ]; then
    build_dependencies
fi

if [ ! -f "$prefix/lib/libexpat.a" ] || [ ! -f "$prefix/include/expat.h" ] || [ ! -f "$prefix/share/licenses/expat.txt" ]; then
    build_expat
fi

if [ ! -f "$prefix/lib/libfftw3f.a" ] || [ ! -f "$prefix/include/fftw3.h" ] \
    || [ "$(cat "$fftw_stamp" 2>/dev/null)" != "${fftw_options[*]}" ]; then
    rm -rf "$deps/build-fftw"
    build_fftw
fi

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCALVERIN_WINDOWS_DEPS="$prefix" "${launcher[@]}" "$@" > /dev/null
cmake --build "$build" --parallel "$jobs"

echo "Windows module: $build/Calverin_artefacts/Release/VST3/Calverin.vst3/Contents/x86_64-win/Calverin.vst3"
