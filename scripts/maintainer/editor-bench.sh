#!/usr/bin/env bash
# The editor's cost on the message thread, for the "Editor" section of docs/performance.md:
# full paints (cached and immediate-mode), opening the editor, CPU per timer tick with audio
# running, and the Standalone app's idle CPU. Needs a display; starts Xvfb when DISPLAY is
# unset. Takes about 3 minutes.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
repetitions="${CALVERIN_BENCH_REPETITIONS:-5}"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$@"
fi

cmake --build "$build" --target calverin_editor_bench Calverin_Standalone -- -j2 > /dev/null
"$build/bench/calverin_editor_bench" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_filter='paintEditor|paintSpectrumRegion|openEditor'
"$build/bench/calverin_editor_bench" --benchmark_filter=timerTicksWithAudio
"$root/scripts/maintainer/editor-idle-cpu.sh" "$build/Calverin_artefacts/Release/Standalone/Calverin"
