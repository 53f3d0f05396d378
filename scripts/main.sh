#!/usr/bin/env bash
# The main job: sets up the machine, builds the command-line renderer (only what it
# needs: scripts/test.sh builds the rest), de-reverberates the bundled example with the
# decay it learns from it, and shows the result: the learned decay, the tail reduction
# and a before/after spectrogram, written beside the render in the build folder (the
# committed docs/example-spectrogram.png is remade by scripts/maintainer/manual-figures.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target calverin-render

example="$root/examples/reverberant-speech.flac"
out="$build/example"
mkdir -p "$out"

echo
echo "calverin-render --learn $(basename "$example")"
"$build/tools/calverin-render" --learn "$example" -o "$out/dereverberated.flac" | tee "$out/render.log"
echo
/usr/bin/python3 "$root/scripts/example-report.py" --input "$example" --output "$out/dereverberated.flac" \
    --render-log "$out/render.log" --png "$out/example-spectrogram.png"
