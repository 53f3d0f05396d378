#!/usr/bin/env bash
# Builds the libFuzzer targets in the AddressSanitizer build (clang: AddressSanitizer,
# UndefinedBehaviorSanitizer and coverage over all product code; shared with
# scripts/maintainer/sanitize.sh address), replays every saved regression input, then fuzzes each
# target: the host's saved state, the decay estimator and the audio files the renderer reads.
#   scripts/maintainer/fuzz.sh              a minute, the targets side by side (as CI runs it)
#   scripts/maintainer/fuzz.sh 3600         an hour
#   scripts/maintainer/fuzz.sh --runs N     N executions per target, each with its final
#                                           figures
# Every target runs at once, so that three targets share the two cores of a CI machine for
# one minute instead of taking two.
# The corpus grows in build-address/fuzz/corpus/<target>, seeded from fuzz/corpus/<target>.
# A crash, a broken invariant or a unit running longer than 10 s (60 s for the audio files;
# a hang) leaves its input
# in build-address/fuzz/crashes/<target>/; once fixed, it belongs in
# fuzz/regressions/<target>/ so that every later run replays it.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-address"
targets=(state decay audio)

if [ "${1:-}" = "--runs" ]; then
    if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
        echo "usage: $0 [SECONDS | --runs N]" >&2
        exit 2
    fi
    limit="-runs=$2"
else
    if ! [[ "${1:-60}" =~ ^[0-9]+$ ]]; then
        echo "usage: $0 [SECONDS | --runs N]" >&2
        exit 2
    fi
    limit="-max_total_time=${1:-60}"
fi

"$root/scripts/maintainer/sanitizer-build.sh" address "${targets[@]/#/calverin_fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
# The framework code the sanitizer tests suppress (scripts/maintainer/ubsan.supp) is read here too.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/maintainer/ubsan.supp"

fuzzers=()
for target in "${targets[@]}"; do
    fuzzer="$build/fuzz/calverin_fuzz_$target"
    # The WAV reader allocates what a metadata chunk's header claims (up to 4 GiB) before
    # reading what is there: address space, not memory, which libFuzzer's default
    # allocation limit would report as a crash. The AIFF reader makes a metadata entry of
    # every marker and comment a chunk's count declares (up to 65535 each, with nothing
    # behind them): about a second in a release build, over 10 s under the sanitizers.
    options="-timeout=10"
    [ "$target" = audio ] && options="-timeout=60 -malloc_limit_mb=4200"
    regressions=("$root/fuzz/regressions/$target"/*)

    if [ -e "${regressions[0]}" ]; then
        # shellcheck disable=SC2086
        "$fuzzer" $options "${regressions[@]}"
    fi

    corpus="$build/fuzz/corpus/$target"
    crashes="$build/fuzz/crashes/$target"
    mkdir -p "$corpus" "$crashes"
    fuzzers+=("$fuzzer $limit $options -print_final_stats=1 -artifact_prefix=$crashes/ $corpus $root/fuzz/corpus/$target")
done

source "$root/scripts/maintainer/parallel-runs.sh"
SIDE_BY_SIDE_SLOTS="${#targets[@]}" run_side_by_side "$build/fuzz/logs" "${fuzzers[@]}"
