#!/usr/bin/env bash
# Builds the libFuzzer targets in the AddressSanitizer build (clang: AddressSanitizer,
# UndefinedBehaviorSanitizer and coverage over all product code; shared with
# scripts/maintainer/sanitize.sh address), replays every saved regression input, then fuzzes each
# target for a while, the targets side by side.
#   scripts/maintainer/fuzz.sh          60 seconds per target
#   scripts/maintainer/fuzz.sh 3600     an hour per target
# The corpus grows in build-address/fuzz/corpus/<target>, seeded from fuzz/corpus/<target>.
# A crash, a broken invariant or a unit running longer than 10 s (a hang) leaves its input
# in build-address/fuzz/crashes/<target>/; once fixed, it belongs in
# fuzz/regressions/<target>/ so that every later run replays it.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
build="$root/build-address"

"$root/scripts/maintainer/sanitizer-build.sh" address calverin_fuzz_state calverin_fuzz_decay

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

fuzzers=()
for target in state decay; do
    fuzzer="$build/fuzz/calverin_fuzz_$target"
    regressions=("$root/fuzz/regressions/$target"/*)

    if [ -e "${regressions[0]}" ]; then
        "$fuzzer" -timeout=10 "${regressions[@]}"
    fi

    corpus="$build/fuzz/corpus/$target"
    crashes="$build/fuzz/crashes/$target"
    mkdir -p "$corpus" "$crashes"
    fuzzers+=("$fuzzer -max_total_time=$seconds -timeout=10 -print_final_stats=1 -artifact_prefix=$crashes/ $corpus $root/fuzz/corpus/$target")
done

source "$root/scripts/maintainer/parallel-runs.sh"
run_side_by_side "$build/fuzz/logs" "${fuzzers[@]}"
