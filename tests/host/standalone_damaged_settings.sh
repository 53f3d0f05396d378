#!/usr/bin/env bash
# Starts the standalone app with a damaged settings file (a saved state whose byte count
# is negative, which the framework's decoder would try to allocate) and then with a sound
# one: the damaged file is moved aside with a message and the app opens its window; the
# sound one is left where it is.
#   standalone_damaged_settings.sh <standalone binary>
# Exits 77 (skipped) when there is no display to open a window on.
set -euo pipefail
app="$1"

if [ -z "${DISPLAY:-}" ]; then
    echo "no X display: run under xvfb-run"
    exit 77
fi

source "$(dirname "$0")/app_window.sh"
home="$(mktemp -d)"
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
settings="$home/.config/Calverin.settings"
mkdir -p "$home/.config"

# Starts the app on the settings file given as text, and leaves it running as $pid once
# its window is open; fails when it opens none.
start_with() {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  %s\n</PROPERTIES>\n' "$1" > "$settings"
    HOME="$home" "$app" > "$home/app.log" 2>&1 &
    pid=$!
    if [ -z "$(wait_for_app_window "$pid")" ] || ! kill -0 "$pid" 2> /dev/null; then
        echo "the app opened no window:"
        cat "$home/app.log"
        exit 1
    fi
}

stop() {
    kill "$pid"
    wait "$pid" 2> /dev/null || true
    pid=""
}

start_with '<VALUE name="filterState" val="-5.VkMyIQ"/>'
stop
grep -q "Calverin.settings is damaged (its saved state is not whole): moved aside as Calverin.settings.damaged" "$home/app.log" \
    || { echo "no message:"; cat "$home/app.log"; exit 1; }
grep -q 'val="-5.VkMyIQ"' "$settings.damaged" || { echo "the damaged file was not kept aside"; exit 1; }
[ ! -e "$settings" ] || { echo "the damaged file is still in place"; exit 1; }

rm -f "$settings.damaged"
start_with '<VALUE name="shouldMuteInput" val="1"/>'
stop
[ -e "$settings" ] && [ ! -e "$settings.damaged" ] && ! grep -q damaged "$home/app.log" \
    || { echo "a sound settings file was moved aside:"; cat "$home/app.log"; exit 1; }
echo "a damaged settings file is moved aside, a sound one kept"
