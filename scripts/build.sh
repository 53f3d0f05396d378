#!/usr/bin/env bash
# Configures and builds into build/ (or $CALVERIN_BUILD_DIR): everything, or only the
# targets named with --target NAME. Other arguments go to the configure step.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

targets=()
configure=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--target" ] && [ $# -gt 1 ]; then
        targets+=(--target "$2")
        shift 2
    else
        configure+=("$1")
        shift
    fi
done

# Compiled as the Debian package compiles (debian/buildflags.conf through dpkg-buildflags,
# the Release build type's optimisation): the tests run on the code the package ships, and
# the package build (scripts/package.sh) finds its compiles in the cache. CMake reads no
# CPPFLAGS, so they join the compile flags, as debhelper joins them.
package_flags() {
    local key value cflags cxxflags cppflags ldflags
    while IFS='=' read -r key value; do
        case "$key" in "" | "#"*) continue ;; esac
        export "$key=$value"
    done < "$root/debian/buildflags.conf"
    cflags="$(cd "$root" && dpkg-buildflags --get CFLAGS)"
    cxxflags="$(cd "$root" && dpkg-buildflags --get CXXFLAGS)"
    cppflags="$(cd "$root" && dpkg-buildflags --get CPPFLAGS)"
    ldflags="$(cd "$root" && dpkg-buildflags --get LDFLAGS)"
    configure=("-DCMAKE_C_FLAGS=$cflags $cppflags" "-DCMAKE_CXX_FLAGS=$cxxflags $cppflags"
               "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags"
               "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" "${configure[@]}")
    # The framework stamps its build date (__DATE__, __TIME__); the package build dates it
    # by the changelog, as Debian's reproducible builds do, and so does this one.
    SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$root/debian/changelog" -S Timestamp)}"
    export SOURCE_DATE_EPOCH
}
package_flags

# A compiler cache lets the other build folders of one checkout (the transform variant)
# and the package build reuse what this one compiled; paths inside the checkout are hashed
# relative to it, and -ffile-prefix-map keeps the folder out of the objects.
if command -v ccache > /dev/null; then
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    configure=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "${configure[@]}")
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${configure[@]}" > /dev/null
cmake --build "$build" --parallel "$jobs" "${targets[@]}"
