#!/usr/bin/env bash
# Runs the engine benchmark and writes docs/performance.md.
#   scripts/bench.sh               the build's FFT back end only
#   scripts/bench.sh --with-fftw   also builds and measures a copy with JUCE's FFTW back end
#                                  (in BUILD-fftw, or $CALVERIN_FFTW_BUILD_DIR) and checks that
#                                  both give the same output
# Needs a built tree (scripts/build.sh); builds calverin_bench if it is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
repetitions="${CALVERIN_BENCH_REPETITIONS:-5}"

run_bench() { # build directory, JSON output
    cmake --build "$1" --target calverin_bench -- -j2 > /dev/null
    "$1/bench/calverin_bench" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
        --benchmark_out_format=json --benchmark_out="$2"
}

run_bench "$build" "$build/bench.json"
extra=()

if [ "${1:-}" = "--with-fftw" ]; then
    fftw="${CALVERIN_FFTW_BUILD_DIR:-$build-fftw}"
    cmake -S "$root" -B "$fftw" -DCMAKE_BUILD_TYPE=Release -DCALVERIN_BUILD_TESTS=OFF \
        -DCMAKE_CXX_FLAGS=-DJUCE_DSP_USE_STATIC_FFTW=1 -DCMAKE_CXX_STANDARD_LIBRARIES=-lfftw3f > /dev/null
    run_bench "$fftw" "$fftw/bench.json"

    cmake --build "$build" --target calverin-render -- -j2 > /dev/null
    cmake --build "$fftw" --target calverin-render -- -j2 > /dev/null
    example="$root/examples/reverberant-speech.flac"
    "$build/tools/calverin-render" -q --learn --float "$example" -o "$build/example-juce-fft.wav"
    "$fftw/tools/calverin-render" -q --learn --float "$example" -o "$fftw/example-fftw.wav"
    extra=(--fftw "$fftw/bench.json" --equal "$build/example-juce-fft.wav" "$fftw/example-fftw.wav")
fi

/usr/bin/python3 "$root/scripts/bench_report.py" "$build/bench.json" "${extra[@]}" --out "$root/docs/performance.md"
