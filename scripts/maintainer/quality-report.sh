#!/usr/bin/env bash
# Regenerates docs/quality-report.md: synthetic rooms of known decay, processed by
# calverin-render --learn and measured against the dry material.
# Needs a configured tree (scripts/build.sh); builds calverin-render if it is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"

cmake --build "$build" --target calverin-render -- -j2 > /dev/null
/usr/bin/python3 "$root/scripts/maintainer/quality-report.py" --render "$build/tools/calverin-render" \
    --out "$root/docs/quality-report.md"
