#!/usr/bin/env bash
# CI's step runner (.ci/steps.sh, which .ci/run sources) on small CI-shaped scripts: a step
# that fails in its middle command, or in a pipe, fails the run; a failed lane never hides
# another lane's result; a skipped step is said loudly and does not fail the run. Also the
# sanitizer scripts' check that a test filter matches something.
#   step_runner_test.sh SOURCE_DIR
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Writes a step script into the work folder.
step() { printf '%s\n' "$2" > "$work/$1.sh"; }

# Runs a CI-shaped script (the lines given, after the runner's set-up) and keeps its
# output in $output and its exit status in $status.
run_ci() {
    {
        echo 'set -euo pipefail'
        echo "cd '$work'"
        echo "source '$source_dir/.ci/steps.sh'"
        echo "ci_begin '$work/logs' '$work/times.md'"
        printf '%s\n' "$@"
        echo 'ci_finish'
    } > "$work/run"
    status=0
    output="$(bash "$work/run" 2>&1)" || status=$?
}

expect_status() {
    local case_name="$1" expected="$2"
    if { [ "$expected" = nonzero ] && [ "$status" -eq 0 ]; } || { [ "$expected" = 0 ] && [ "$status" -ne 0 ]; }; then
        fail "$case_name: exit status $status, expected $expected; output:"
        echo "$output"
    fi
}

expect_line() {
    local case_name="$1" line="$2"
    grep -qxF -- "$line" <<< "$output" || { fail "$case_name: no line '$line' in:"; echo "$output"; }
}

expect_no_line() {
    local case_name="$1" line="$2"
    ! grep -qxF -- "$line" <<< "$output" || fail "$case_name: unexpected line '$line'"
}

# Commands that fail in the middle of a step, none of them with set -e of its own.
step fine 'echo fine done'
step middle 'echo first; false; echo after the failure'
step piped 'false | cat; echo after the pipe'
step unset 'echo "$no_such_variable"; echo after the unset variable'
step in_function 'check() { false; echo after the failure in a function; }
check || true
echo the step passed'
for broken in middle piped unset; do
    run_ci "run_step build fine.sh" "run_step $broken $broken.sh" "run_step later fine.sh"
    expect_status "$broken" nonzero
    expect_line "$broken" "===== $broken: FAILED (exit 1)"
    expect_no_line "$broken" "after the failure"
    expect_no_line "$broken" "after the pipe"
    expect_no_line "$broken" "after the unset variable"
    expect_line "$broken" "===== later: not run, after the failure of $broken"
    expect_line "$broken" "===== CI FAILED: $broken"
done

# What a step decides for itself with || stays its own decision.
run_ci "run_step decides in_function.sh"
expect_status in_function 0
expect_line in_function "the step passed"

# Lanes: the one that fails first (thread) must not hide the other (address), and a
# foreground step's failure still waits for both and prints them.
step thread 'echo thread lane report; exit 3'
step address 'sleep 0.3; echo address lane report'
run_ci "start_lane address 10 address.sh" "start_lane thread 15 thread.sh" \
    "run_step build middle.sh" "run_step tests fine.sh"
expect_status lanes nonzero
expect_line lanes "===== thread: FAILED (exit 3)"
expect_line lanes "thread lane report"
expect_line lanes "===== address: passed"
expect_line lanes "address lane report"
expect_line lanes "===== CI FAILED: build thread"
expect_no_line lanes "fine done"
for name in address thread build tests; do
    grep -qE "^  $name +(passed|FAILED|not-run)$" <<< "$output" || fail "lanes: no summary line for $name"
done

# A failed step's reported failures and last lines come again after the summary, where the
# end of a long run's output shows them; the table gives each step's CPU time, its
# children's included.
step reports 'echo "FAIL: the render differs"; for i in $(seq 100); do echo "line $i"; done; exit 1'
step busy 'bash -c "end=\$((SECONDS + 2)); while [ \$SECONDS -lt \$end ]; do :; done"'
run_ci "start_lane busy 0 busy.sh" "run_step tests reports.sh"
expect_status recap nonzero
recap="$(sed -n '/^===== CI summary$/,$p' <<< "$output")"
grep -qxF "FAIL: the render differs" <<< "$recap" || fail "recap: no FAIL line after the summary"
grep -qxF "line 100" <<< "$recap" || fail "recap: not the log's last line after the summary"
! grep -qxF "line 50" <<< "$recap" || fail "recap: the whole log again after the summary"
grep -qE '^\| busy \| [0-9:]+ \| [0-9:]+ \| 0:0[1-9] \|$' "$work/times.md" \
    || { fail "recap: no CPU time for the busy step in:"; cat "$work/times.md"; }

# A lane that fails stops the steps after its finish, as a failed step does.
run_ci "start_lane windows 0 thread.sh" "run_step build fine.sh" "finish_lane windows" "run_step tests fine.sh"
expect_status lane-then-step nonzero
expect_line lane-then-step "===== tests: not run, after the failure of windows"

# Skipped (77): said loudly, and the run passes.
step download_failed 'echo no source; exit 77'
run_ci "start_lane windows 0 download_failed.sh" "run_step build fine.sh" "finish_lane windows" \
    'echo "windows: $(step_result windows)"'
expect_status skipped 0
expect_line skipped "===== windows: SKIPPED"
expect_line skipped "!!!!! WARNING: step windows was SKIPPED (exit 77); this run does not cover it"
expect_line skipped "windows: SKIPPED"
expect_line skipped "===== CI passed"

# A missing step script fails the run.
run_ci "run_step missing no-such-script.sh"
expect_status missing-script nonzero

# Test filters: every pattern must match a test.
cat > "$work/fake_tests" <<'FAKE'
#!/usr/bin/env bash
# Lists tests as GoogleTest does for --gtest_list_tests, for filters on "Torture*" only.
case "$2" in --gtest_filter=Torture*) printf 'Torture.\n  Runs\n' ;; esac
FAKE
chmod +x "$work/fake_tests"
source "$source_dir/scripts/maintainer/test-filters.sh"
require_filter_matches "$work/fake_tests" 'Torture*' 2> /dev/null || fail "filter: 'Torture*' matches a test"
! require_filter_matches "$work/fake_tests" 'Torture*:Renamed*' 2> /dev/null || fail "filter: 'Renamed*' matches nothing"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "the step runner and the filter check behave"
