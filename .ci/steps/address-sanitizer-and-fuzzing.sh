#!/usr/bin/env bash
# AddressSanitizer + UndefinedBehaviorSanitizer over the unit, real-time and host tests,
# then a minute of fuzzing per target: one clang build serves both.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bash "$root/scripts/maintainer/sanitize.sh" address
bash "$root/scripts/maintainer/fuzz.sh" 60
