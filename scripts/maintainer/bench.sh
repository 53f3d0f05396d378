#!/usr/bin/env bash
# Runs the engine benchmark and writes docs/performance.md.
#   scripts/maintainer/bench.sh               this build only
#   scripts/maintainer/bench.sh --before REV  also builds the benchmark of an earlier commit (in a
#                                  worktree under BUILD-before) and runs it before this one,
#                                  so that the report compares them on the same machine
# Needs a built tree (scripts/build.sh); builds calverin_bench if it is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
repetitions="${CALVERIN_BENCH_REPETITIONS:-5}"

run_bench() { # build directory, JSON output
    cmake --build "$1" --target calverin_bench -- -j2 > /dev/null
    "$1/bench/calverin_bench" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
        --benchmark_out_format=json --benchmark_out="$2"
}

extra=()

if [ "${1:-}" = "--before" ] && [ -n "${2:-}" ]; then
    before="$build-before"
    rm -rf "$before/source"
    git -C "$root" worktree prune
    git -C "$root" worktree add --detach "$before/source" "$2" > /dev/null
    cmake -S "$before/source" -B "$before/build" -DCMAKE_BUILD_TYPE=Release > /dev/null
    run_bench "$before/build" "$before/bench.json"
    extra=(--before "$before/bench.json")
fi

run_bench "$build" "$build/bench.json"
/usr/bin/python3 "$root/scripts/maintainer/bench-report.py" "$build/bench.json" "${extra[@]}" --out "$root/docs/performance.md"
