#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer and
# coverage over all product code), replays every saved regression input, then fuzzes each
# target for a while.
#   scripts/fuzz.sh          60 seconds per target
#   scripts/fuzz.sh 3600     an hour per target
# The corpus grows in build-fuzz/corpus/<target>, seeded from fuzz/corpus/<target>. A crash,
# a broken invariant or a unit running longer than 10 s (a hang) leaves its input in
# build-fuzz/crashes/<target>/; once fixed, it belongs in fuzz/regressions/<target>/ so
# that every later run replays it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${CALVERIN_FUZZ_BUILD_DIR:-$root/build-fuzz}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
      -DCALVERIN_SANITIZER=address -DCALVERIN_BUILD_FUZZERS=ON \
      -DCALVERIN_BUILD_TESTS=OFF -DCALVERIN_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build "$build" --parallel "$(nproc)" --target calverin_fuzz_state calverin_fuzz_decay

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

for target in state decay; do
    fuzzer="$build/fuzz/calverin_fuzz_$target"
    regressions=("$root/fuzz/regressions/$target"/*)

    if [ -e "${regressions[0]}" ]; then
        "$fuzzer" -timeout=10 "${regressions[@]}"
    fi

    corpus="$build/corpus/$target"
    crashes="$build/crashes/$target"
    mkdir -p "$corpus" "$crashes"
    "$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$crashes/" \
              "$corpus" "$root/fuzz/corpus/$target"
done
