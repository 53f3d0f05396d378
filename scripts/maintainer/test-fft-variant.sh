#!/usr/bin/env bash
# Builds the unit tests and the real-time safety tests with JUCE's own transform instead of
# FFTW (-DCALVERIN_FFT=juce) in build-fft-juce/ (or $CALVERIN_FFT_VARIANT_BUILD_DIR) and runs
# them, the golden renders included: the other back end must keep building and sounding the same.
# Built by scripts/build.sh, with its flags: every file but the transform's comes from the
# compiler cache the Release build filled.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_FFT_VARIANT_BUILD_DIR:-$root/build-fft-juce}"

CALVERIN_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DCALVERIN_FFT=juce -DCALVERIN_BUILD_BENCHMARKS=OFF \
    --target calverin_tests --target calverin_realtime_tests

xvfb-run -a -s "-screen 0 1600x1200x24" "$build/tests/unit/calverin_tests" --gtest_brief=1
"$build/tests/unit/realtime/calverin_realtime_tests" --gtest_brief=1
