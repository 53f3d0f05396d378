# Sourced by the standalone app's tests: wait_for_app_window PID prints the id of the
# window that process PID maps, or nothing after 60 s. Other tests' apps may have windows
# of the same name on the same display, so the window's _NET_WM_PID must be PID's. A
# loaded machine can take a while to start the app; xwininfo fails when a window of
# another test goes away while it walks the tree, and that try is simply repeated.
wait_for_app_window() {
    local pid="$1" candidate
    for _ in $(seq 1 240); do
        for candidate in $(xwininfo -root -tree 2> /dev/null | awk '/"Calverin": \("Calverin"/ { print $1 }' || true); do
            if xprop -id "$candidate" _NET_WM_PID 2> /dev/null | grep -q "= $pid\$"; then
                printf '%s' "$candidate"
                return 0
            fi
        done
        sleep 0.25
    done
}
