# Sourced by the scripts that run several test executables: runs commands side by side,
# as many at a time as there are cores (or $SIDE_BY_SIDE_SLOTS), each on a virtual display of its own (windows of
# one must not take the keyboard focus from another's), and prints each one's output whole
# when it ends. Fails when any command fails.

# Runs a command on a virtual display that the X server picks itself (-displayfd), so
# that servers started at the same time never ask for the same number.
on_own_display() {
    local display_file="$1" command="$2" xvfb status=0
    # A number left by an earlier run would be read before the new server writes its own:
    # the command would then share another run's display.
    rm -f "$display_file"
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3> "$display_file" 2> /dev/null &
    xvfb=$!
    while [ ! -s "$display_file" ]; do sleep 0.1; done
    # Word splitting is wanted: a command is the executable and its arguments.
    # shellcheck disable=SC2086
    DISPLAY=":$(cat "$display_file")" $command || status=$?
    kill "$xvfb" 2> /dev/null || true
    return "$status"
}

run_side_by_side() {
    local logs="$1"
    shift
    mkdir -p "$logs"

    local slots index=0 failed=0 pid
    slots="${SIDE_BY_SIDE_SLOTS:-$(nproc 2>/dev/null || echo 2)}"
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
        on_own_display "$logs/display-$index" "$command" > "$logs/run-$index.log" 2>&1 &
        pid=$!
        names[$pid]="$command"
        outputs[$pid]="$logs/run-$index.log"
    done

    while [ "${#names[@]}" -gt 0 ]; do finish_one; done
    return "$failed"
}
