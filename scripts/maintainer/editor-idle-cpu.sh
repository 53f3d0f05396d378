#!/usr/bin/env bash
# CPU of the Standalone app with its editor open and idle, under a virtual display: the
# process's user + system time from /proc/<pid>/stat over 20 s (after 5 s to settle),
# printed as a percentage of one core.
#   scripts/maintainer/editor-idle-cpu.sh [Standalone binary]
# CALVERIN_IDLE_SECONDS changes the 20 s. Starts its own Xvfb when DISPLAY is unset.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
app="${1:-$build/Calverin_artefacts/Release/Standalone/Calverin}"
seconds="${CALVERIN_IDLE_SECONDS:-20}"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$@"
fi

"$app" > /dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2> /dev/null; wait "$pid" 2> /dev/null || true' EXIT
sleep 5
kill -0 "$pid"

# utime and stime are fields 14 and 15; the command name before them may hold spaces.
cpu_ticks() { sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }

start_ticks=$(cpu_ticks)
start_time=$(date +%s.%N)
sleep "$seconds"
end_ticks=$(cpu_ticks)
end_time=$(date +%s.%N)

awk -v t0="$start_ticks" -v t1="$end_ticks" -v w0="$start_time" -v w1="$end_time" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "Standalone, editor open and idle: %.1f %% of one core over %.1f s\n", 100 * (t1 - t0) / hz / (w1 - w0), w1 - w0 }'
