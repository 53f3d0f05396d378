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

# A compiler cache lets the other build folders of one checkout (the transform variant)
# reuse what this one compiled; paths inside the checkout are hashed relative to it.
if command -v ccache > /dev/null; then
    export CCACHE_BASEDIR="$root"
    configure=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "${configure[@]}")
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${configure[@]}" > /dev/null
cmake --build "$build" --parallel "$jobs" "${targets[@]}"
