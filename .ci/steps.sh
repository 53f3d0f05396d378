# Sourced by .ci/run (and by tests/ci/step_runner_test.sh): runs CI's steps and reports
# every one's result, whatever failed first.
#
#   ci_begin LOGS TIMES                 logs go to LOGS/NAME.log, start, wall and CPU times
#                                       to the TIMES table
#   run_step NAME SCRIPT [ARG...]       runs a step now and prints its output
#   start_lane NAME NICE SCRIPT [ARG...]  starts a step beside the others, at nice level NICE
#   finish_lane NAME                    waits for a lane and prints its output
#   step_result NAME                    passed, FAILED, SKIPPED, not-run or running
#   ci_finish                           waits for every lane still running, prints each one's
#                                       output, a summary of every step and, last, why each
#                                       failed step failed; the run's status
#
# A step is a script file, run as `bash -euo pipefail SCRIPT`: a failure anywhere inside it
# fails it, whatever the script itself sets. Exit status 77 from a step means "skipped": it
# is reported loudly, and the run still passes. Once a step has failed, the later steps run
# with run_step are not run, but every lane is still waited for and its result printed, so
# that one failure never hides another.

ci_skipped_status=77

ci_begin() {
    ci_logs="$1"
    ci_times="$2"
    ci_started=$SECONDS
    ci_failed_steps=()
    ci_order=()
    declare -gA ci_result=() ci_pid=()
    mkdir -p "$ci_logs"
    printf '| step | started | wall time | CPU time |\n|---|---:|---:|---:|\n' > "$ci_times"
}

ci_minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# Runs the script with its output in the step's log, and its times in the table. The CPU
# time is the user and system time of every process the step waited for, which is what
# decides whether the steps fit on the cores beside each other.
ci_execute() {
    local name="$1" nice_level="$2" script="$3" started=$SECONDS status=0 cpu_seconds
    shift 3
    (
        step_status=0
        nice -n "$nice_level" bash -euo pipefail "$script" "$@" > "$ci_logs/$name.log" 2>&1 || step_status=$?
        times > "$ci_logs/$name.cpu"
        exit "$step_status"
    ) || status=$?
    cpu_seconds="$(ci_children_cpu_seconds < "$ci_logs/$name.cpu")"
    printf '| %s | %s | %s | %s |\n' "$name" "$(ci_minutes $((started - ci_started)))" \
        "$(ci_minutes $((SECONDS - started)))" "$(ci_minutes "$cpu_seconds")" >> "$ci_times"
    return "$status"
}

# The children's user + system seconds from the second line of `times` ("1m2.5s 0m3.0s").
ci_children_cpu_seconds() {
    local line
    { read -r line; read -r line; } || { echo 0; return; }
    awk '{ total = 0
           for (i = 1; i <= 2; ++i) { split($i, part, /[ms]/); total += part[1] * 60 + part[2] }
           printf "%d\n", total + 0.5 }' <<< "$line"
}

# Records a finished step's status and prints its output under a line that says it.
ci_report() {
    local name="$1" status="$2"

    if [ "$status" -eq 0 ]; then
        ci_result[$name]=passed
        echo "===== $name: passed"
    elif [ "$status" -eq "$ci_skipped_status" ]; then
        ci_result[$name]=SKIPPED
        echo "===== $name: SKIPPED"
    else
        ci_result[$name]=FAILED
        ci_failed_steps+=("$name")
        echo "===== $name: FAILED (exit $status)"
    fi

    cat "$ci_logs/$name.log"

    if [ "$status" -eq "$ci_skipped_status" ]; then
        echo "!!!!! WARNING: step $name was SKIPPED (exit $status); this run does not cover it"
    fi
}

ci_can_run() {
    local name="$1"
    ci_order+=("$name")

    if [ "${#ci_failed_steps[@]}" -gt 0 ]; then
        ci_result[$name]=not-run
        echo "===== $name: not run, after the failure of ${ci_failed_steps[*]}"
        return 1
    fi
}

run_step() {
    local name="$1" status=0
    shift
    ci_can_run "$name" || return 0
    ci_execute "$name" 0 "$@" || status=$?
    ci_report "$name" "$status"
}

start_lane() {
    local name="$1" nice_level="$2"
    shift 2
    ci_can_run "$name" || return 0
    ci_execute "$name" "$nice_level" "$@" &
    ci_pid[$name]=$!
    ci_result[$name]=running
}

finish_lane() {
    local name="$1" status=0
    [ "${ci_result[$name]:-}" = running ] || return 0
    wait "${ci_pid[$name]}" || status=$?
    ci_report "$name" "$status"
}

step_result() { echo "${ci_result[$1]:-not-run}"; }

ci_finish() {
    local name
    for name in "${ci_order[@]}"; do
        finish_lane "$name"
    done

    echo "===== CI summary"
    for name in "${ci_order[@]}"; do
        printf '  %-32s %s\n' "$name" "${ci_result[$name]}"
    done
    printf '| total | | %s | %s |\n' "$(ci_minutes $((SECONDS - ci_started)))" \
        "$(awk -F' *[|] *' 'NR > 2 { split($5, t, ":"); total += t[1] * 60 + t[2] }
                            END { printf "%d:%02d", total / 60, total % 60 }' "$ci_times")" >> "$ci_times"
    cat "$ci_times"

    if [ "${#ci_failed_steps[@]}" -gt 0 ]; then
        for name in "${ci_failed_steps[@]}"; do
            ci_recap_failure "$name"
        done
        echo "===== CI FAILED: ${ci_failed_steps[*]}"
        return 1
    fi
    echo "===== CI passed"
}

# A failed step's log may have scrolled far up by the end of the run: its reported failures
# (a test's FAIL lines, GoogleTest's and CTest's failure lists, errors) and its last lines
# come again at the very end.
ci_recap_failure() {
    local name="$1" log="$ci_logs/$1.log"
    echo "===== why $name failed: the failures its log reports"
    grep -E '(^|[^[:alnum:]])(FAIL|FAILED|Failed|[Ee]rror)([^[:alnum:]]|$)' "$log" | tail -n 40 || echo "(none named)"
    echo "===== why $name failed: the last lines of its log"
    tail -n 40 "$log"
}
