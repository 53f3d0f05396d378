#!/usr/bin/env bash
# The LV2 plug-in soaked in the tests' lilv host (tests/host/lv2/LV2Soak.cpp): instances
# made and freed at 8 to 384 kHz, random blocks of 1 to 8192 samples, parameter changes,
# states saved and restored with damaged ones among them, abnormal input. Prints its
# figures every 30 s and a summary; exit status 0 when every output sample was finite,
# the latency stayed one frame and resident memory stayed flat.
#   scripts/maintainer/soak-lv2.sh [SECONDS [SEED]]     (default 600 s, seed 1)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh" --target calverin_lv2_soak
"$build/tests/host/lv2/calverin_lv2_soak" "${1:-600}" "${2:-1}"
