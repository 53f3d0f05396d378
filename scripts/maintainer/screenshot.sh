#!/usr/bin/env bash
# Regenerates docs/editor.png, the README's picture of the editor: the editor render
# tests paint the real editor on a running processor offscreen, and this copies one of
# their images.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --parallel "$(nproc)" --target calverin_tests
source "$root/scripts/maintainer/test-filters.sh"
require_filter_matches "$build/tests/unit/calverin_tests" 'EditorRender*'
"$build/tests/unit/calverin_tests" --gtest_filter='EditorRender*'
cp "$build/tests/unit/editor-renders/editor-busy-960x620.png" "$root/docs/editor.png"
echo "wrote docs/editor.png"
