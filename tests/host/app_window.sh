# Sourced by the standalone app's tests: wait_for_app_window prints the id of the app's
# window once it is mapped, or nothing after 60 s. A loaded machine can take a while to
# start the app; xwininfo fails when a window of another test goes away while it walks
# the tree, and that try is simply repeated.
wait_for_app_window() {
    local window=""
    for _ in $(seq 1 240); do
        window="$(xwininfo -root -tree 2> /dev/null | awk '/"Calverin": \("Calverin"/ { print $1; exit }')" || window=""
        [ -n "$window" ] && break
        sleep 0.25
    done
    printf '%s' "$window"
}
