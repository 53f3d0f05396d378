#!/usr/bin/env bash
# Builds the tests with a sanitizer and runs them: the unit tests, the real-time safety
# tests (the sanitizer's allocator hooked, in an executable of their own) and the host
# tests, which load the VST3 module (built with the same sanitizer) as a host does.
#   scripts/maintainer/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   scripts/maintainer/sanitize.sh thread    ThreadSanitizer, the tests that run real threads
# The executables run side by side, one per core, on one virtual display; each one's
# output is printed whole when it ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
kind="${1:-address}"
build="$root/build-$kind"

"$root/scripts/maintainer/sanitizer-build.sh" "$kind" calverin_tests calverin_realtime_tests calverin_host_tests

unit_tests=$build/tests/unit/calverin_tests
realtime_tests=$build/tests/unit/realtime/calverin_realtime_tests
host_tests=$build/tests/host/calverin_host_tests_artefacts/RelWithDebInfo/calverin_host_tests

source "$root/scripts/maintainer/test-filters.sh"

if [ "$kind" = thread ]; then
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
    # The thread build compiles only these groups' files (tests/unit/CMakeLists.txt).
    unit_filter='SpectrumSnapshot*:Learning*:Processor*:State*'
    realtime_filter='RealtimeSafety*'
    host_filter='Torture*:StrictHostCheck*:HostedPlugin*'
    require_filter_matches "$unit_tests" "$unit_filter"
    require_filter_matches "$realtime_tests" "$realtime_filter"
    require_filter_matches "$host_tests" "$host_filter"
    runs=("$unit_tests --gtest_filter=$unit_filter"
          "$realtime_tests --gtest_filter=$realtime_filter"
          "$host_tests --gtest_filter=$host_filter")
else
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/maintainer/ubsan.supp"
    # The unit tests are the longest run: two shards of them, every test in one of the two,
    # keep both cores busy.
    runs=("env GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=0 $unit_tests"
          "env GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1 $unit_tests"
          "$realtime_tests" "$host_tests")
fi

source "$root/scripts/maintainer/parallel-runs.sh"
run_side_by_side "$build/sanitizer-logs" "${runs[@]}"
