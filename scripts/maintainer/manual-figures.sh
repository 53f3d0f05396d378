#!/usr/bin/env bash
# Regenerates the manual's measured starting points (the table in docs/manual.md) and its
# pictures (docs/pictures/): before-and-after spectrograms of each starting point through
# calverin-render, and the real editor painted offscreen at those settings after LEARN.
# Needs a configured tree (scripts/build.sh); builds the two programs it runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"

cmake --build "$build" --target calverin-render --target calverin-editor-picture -- -j2 > /dev/null
/usr/bin/python3 "$root/scripts/maintainer/starting_points.py" --render "$build/tools/calverin-render" --write \
    --pictures "$root/docs/pictures" --editor-picture "$build/tools/calverin-editor-picture"
