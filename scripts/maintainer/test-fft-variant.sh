#!/usr/bin/env bash
# Builds the unit tests and the real-time safety tests with JUCE's own transform instead of
# FFTW (-DCALVERIN_FFT=juce) in build-fft-juce/ (or $CALVERIN_FFT_VARIANT_BUILD_DIR) and runs
# them, the golden renders included: the other back end must keep building and sounding the same.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_FFT_VARIANT_BUILD_DIR:-$root/build-fft-juce}"
launcher=()

if command -v ccache > /dev/null; then
    export CCACHE_BASEDIR="$root"
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCALVERIN_FFT=juce -DCALVERIN_BUILD_BENCHMARKS=OFF \
    "${launcher[@]}" > /dev/null
cmake --build "$build" --parallel 2 --target calverin_tests calverin_realtime_tests

xvfb-run -a -s "-screen 0 1600x1200x24" "$build/tests/unit/calverin_tests" --gtest_brief=1
"$build/tests/unit/realtime/calverin_realtime_tests" --gtest_brief=1
