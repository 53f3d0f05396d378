#!/usr/bin/env bash
# Builds the libFuzzer targets in the AddressSanitizer build (clang: AddressSanitizer,
# UndefinedBehaviorSanitizer and coverage over all product code; shared with
# scripts/maintainer/sanitize.sh address), replays every saved regression input, then fuzzes each
# target: the host's saved state, state files in the renderer's three forms, the decay
# estimator and the audio files the renderer reads.
#   scripts/maintainer/fuzz.sh                     a minute, the targets side by side (as CI runs it)
#   scripts/maintainer/fuzz.sh 3600                an hour
#   scripts/maintainer/fuzz.sh --runs N            N executions per target, each with its final figures
#   scripts/maintainer/fuzz.sh --jobs J ...        each target in J parallel workers, one target after
#                                                  another: N executions (or the time) in all, with
#                                                  each worker's figures and the total
#   scripts/maintainer/fuzz.sh ... TARGET...       only these targets (state state_file decay audio)
# Without --jobs every target runs at once, so that the targets share the two cores of a
# CI machine for one minute instead of taking four.
# The corpus grows in build-address/fuzz/corpus/<target>, seeded from fuzz/corpus/<target>.
# A crash, a broken invariant or a unit running longer than 10 s (60 s for the audio files;
# a hang) leaves its input in build-address/fuzz/crashes/<target>/; once fixed, it belongs
# in fuzz/regressions/<target>/ so that every later run replays it.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-address"
all_targets=(state state_file decay audio)

usage() {
    echo "usage: $0 [--jobs J] [SECONDS | --runs N] [TARGET...]   (targets: ${all_targets[*]})" >&2
    exit 2
}

jobs=1
runs=""
seconds=60
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --jobs) [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]] || usage; jobs="$2"; shift 2 ;;
        --runs) [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]] || usage; runs="$2"; shift 2 ;;
        *[!0-9]*)
            [[ " ${all_targets[*]} " == *" $1 "* ]] || usage
            targets+=("$1"); shift ;;
        *) seconds="$1"; shift ;;
    esac
done
[ "${#targets[@]}" -gt 0 ] || targets=("${all_targets[@]}")

# N executions in all: each worker takes its share.
if [ -n "$runs" ]; then
    limit="-runs=$(( (runs + jobs - 1) / jobs ))"
else
    limit="-max_total_time=$seconds"
fi

"$root/scripts/maintainer/sanitizer-build.sh" address "${targets[@]/#/calverin_fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
# The framework code the sanitizer tests suppress (scripts/maintainer/ubsan.supp) is read here too.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/maintainer/ubsan.supp"

# The WAV reader allocates what a metadata chunk's header claims (up to 4 GiB) before
# reading what is there: address space, not memory, which libFuzzer's default allocation
# limit would report as a crash. The AIFF reader makes a metadata entry of every marker
# and comment a chunk's count declares (up to 65535 each, with nothing behind them): about
# a second in a release build, over 10 s under the sanitizers.
options_of() {
    if [ "$1" = audio ]; then echo "-timeout=60 -malloc_limit_mb=4200"; else echo "-timeout=10"; fi
}

# The saved regressions first: each must pass before any new fuzzing.
for target in "${targets[@]}"; do
    regressions=("$root/fuzz/regressions/$target"/*)
    if [ -e "${regressions[0]}" ]; then
        # shellcheck disable=SC2046
        "$build/fuzz/calverin_fuzz_$target" $(options_of "$target") "${regressions[@]}"
    fi
done

command_for() {
    local target="$1" corpus="$build/fuzz/corpus/$1" crashes="$build/fuzz/crashes/$1"
    mkdir -p "$corpus" "$crashes"
    echo "$build/fuzz/calverin_fuzz_$target $limit $(options_of "$target") -print_final_stats=1" \
         "-artifact_prefix=$crashes/ $corpus $root/fuzz/corpus/$target"
}

# Each worker's figures from its log, then the target's total.
summarise() {
    local target="$1" logs="$2" log total=0 executions
    printf '%s: %-8s %12s %10s %8s %8s\n' "$target" worker executions "exec/s" cov corpus
    for log in "$logs"/fuzz-*.log; do
        executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
        total=$((total + ${executions:-0}))
        printf '%s: %-8s %12s %10s %8s %8s\n' "$target" "$(basename "$log" .log)" "${executions:-?}" \
            "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)" \
            "$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)" \
            "$(grep -o 'corp: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)"
    done
    echo "$target: $total executions in all; corpus $(find "$build/fuzz/corpus/$target" -type f | wc -l) files"
}

if [ "$jobs" -eq 1 ]; then
    fuzzers=()
    for target in "${targets[@]}"; do fuzzers+=("$(command_for "$target")"); done
    source "$root/scripts/maintainer/parallel-runs.sh"
    SIDE_BY_SIDE_SLOTS="${#targets[@]}" run_side_by_side "$build/fuzz/logs" "${fuzzers[@]}"
    exit
fi

# libFuzzer's own workers share the target's corpus folder; each writes fuzz-<n>.log in
# the folder it starts in.
failed=0
for target in "${targets[@]}"; do
    logs="$build/fuzz/logs/$target-jobs"
    rm -rf "$logs"
    mkdir -p "$logs"
    status=0
    # shellcheck disable=SC2046
    (cd "$logs" && $(command_for "$target") -jobs="$jobs" -workers="$jobs" > main.log 2>&1) || status=$?
    summarise "$target" "$logs"

    if [ "$status" -ne 0 ] || grep -q -l 'ERROR: \|violated: \|Test unit written' "$logs"/fuzz-*.log; then
        echo "=== FAILED: $target (exit $status); its logs are in $logs" >&2
        failed=1
    fi
done
exit "$failed"
