#!/usr/bin/env bash
# Configures and builds a sanitizer build of the tests (and, for address, the fuzzers) in
# build-<kind>/: clang, line tables for the reports' stack traces, the compiler cache.
# Used by scripts/maintainer/sanitize.sh and scripts/maintainer/fuzz.sh, which share the address build.
#   scripts/maintainer/sanitizer-build.sh address|thread TARGET...
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
kind="$1"
shift
build="$root/build-$kind"

"$root/scripts/setup.sh"

options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG"
         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCALVERIN_SANITIZER="$kind"
         -DCALVERIN_BUILD_BENCHMARKS=OFF)
[ "$kind" = address ] && options+=(-DCALVERIN_BUILD_FUZZERS=ON)

if command -v ccache > /dev/null; then
    export CCACHE_BASEDIR="$root"
    # Line tables carry the compile folder, which ccache would otherwise hash: another
    # clone's build would then never hit.
    export CCACHE_NOHASHDIR=1
    options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

targets=()
for target in "$@"; do targets+=(--target "$target"); done

cmake -S "$root" -B "$build" "${options[@]}" > /dev/null
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
