#!/usr/bin/env bash
# Starts the standalone app on the X display, takes a screenshot of its window and
# checks that the window shows the plug-in's own face (the spectrum panel's dark green
# body), not a generic parameter list.
#   standalone_screenshot.sh <standalone binary> <png to write>
# Exits 77 (skipped) when there is no display to open a window on.
set -euo pipefail
app="$1"
png="$2"

if [ -z "${DISPLAY:-}" ]; then
    echo "no X display: run under xvfb-run"
    exit 77
fi

# A private home: the app keeps its audio settings there.
home="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
HOME="$home" "$app" > "$home/app.log" 2>&1 &
pid=$!

# The window is waited for, and the picture taken again until it shows the face.
source "$(dirname "$0")/app_window.sh"
window="$(wait_for_app_window "$pid")"

if [ -z "$window" ]; then
    echo "the app opened no window"
    cat "$home/app.log"
    exit 1
fi

shows_the_face() {
    /usr/bin/python3 - "$png" <<'PY'
import sys
import matplotlib.image

image = (matplotlib.image.imread(sys.argv[1])[:, :, :3] * 255).round().astype(int)
height, width = image.shape[:2]
panel = ((image[:, :, 0] == 0x0e) & (image[:, :, 1] == 0x14) & (image[:, :, 2] == 0x11)).sum()
plate = ((abs(image[:, :, 0] - 0x65) < 24) & (abs(image[:, :, 1] - 0x1e) < 24) & (abs(image[:, :, 2] - 0x24) < 24)).sum()
print(f"window {width}x{height}: {panel} spectrum-panel pixels, {plate} plate pixels")
sys.exit(0 if width >= 816 and height >= 527 and panel > 20000 and plate > 100000 else 1)
PY
}

# Let the editor's timer paint a few frames.
sleep 2
mkdir -p "$(dirname "$png")"
for attempt in $(seq 1 30); do
    import -window "$window" "$png" && shows_the_face && exit 0
    [ "$attempt" -lt 30 ] && sleep 2
done
echo "the window never showed the plug-in's face"
exit 1
