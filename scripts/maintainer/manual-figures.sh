#!/usr/bin/env bash
# Regenerates the docs' measured pictures and the manual's starting points: the table in
# docs/manual.md and its pictures (docs/pictures/: before-and-after spectrograms of each
# starting point through calverin-render, and the real editor painted offscreen at those
# settings after LEARN), and docs/example-spectrogram.png, the bundled example as
# scripts/main.sh renders and reports it.
# Needs a configured tree (scripts/build.sh); builds the two programs it runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
render="$build/tools/calverin-render"

cmake --build "$build" --target calverin-render --target calverin-editor-picture -- -j2 > /dev/null
/usr/bin/python3 "$root/scripts/maintainer/starting-points.py" --render "$render" --write \
    --pictures "$root/docs/pictures" --editor-picture "$build/tools/calverin-editor-picture"

example="$root/examples/reverberant-speech.flac"
out="$build/example"
mkdir -p "$out"
"$render" --learn "$example" -o "$out/dereverberated.flac" > "$out/render.log"
/usr/bin/python3 "$root/scripts/example-report.py" --input "$example" --output "$out/dereverberated.flac" \
    --render-log "$out/render.log" --png "$root/docs/example-spectrogram.png"
