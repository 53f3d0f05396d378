# Sourced by the scripts that run several test executables: runs commands side by side,
# as many at a time as there are cores, on one virtual display of their own, and prints
# each one's output whole when it ends. Fails when any command fails.

run_side_by_side() {
    local logs="$1"
    shift
    mkdir -p "$logs"

    local display_file="$logs/display" xvfb
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3> "$display_file" 2> /dev/null &
    xvfb=$!
    while [ ! -s "$display_file" ]; do sleep 0.1; done
    export DISPLAY=":$(cat "$display_file")"

    local slots index=0 failed=0 pid
    slots="$(nproc 2>/dev/null || echo 2)"
    local -A names=() outputs=()

    finish_one() {
        local finished status=0
        wait -n -p finished || status=$?
        echo "=== ${names[$finished]}"
        cat "${outputs[$finished]}"
        [ "$status" -eq 0 ] || { echo "=== FAILED (exit $status): ${names[$finished]}"; failed=1; }
        unset "names[$finished]" "outputs[$finished]"
    }

    for command in "$@"; do
        [ "${#names[@]}" -lt "$slots" ] || finish_one
        index=$((index + 1))
        # Word splitting is wanted: a command is the executable and its arguments.
        # shellcheck disable=SC2086
        $command > "$logs/run-$index.log" 2>&1 &
        pid=$!
        names[$pid]="$command"
        outputs[$pid]="$logs/run-$index.log"
    done

    while [ "${#names[@]}" -gt 0 ]; do finish_one; done
    kill "$xvfb" 2> /dev/null || true
    return "$failed"
}
