#!/usr/bin/env bash
# Runs the benchmarks and writes docs/performance.md.
#   scripts/maintainer/bench.sh                this build only
#   scripts/maintainer/bench.sh --before REV   also builds an earlier commit (in a worktree under
#                                              BUILD-before) and runs its engine benchmark and its
#                                              VST3 module in this build's host benchmark, in turn
#                                              with this build's, so that the report compares them
#                                              on the same machine
#   scripts/maintainer/bench.sh --windows      also runs the Windows cross build's host benchmark
#                                              (scripts/maintainer/windows-build.sh made it) under wine
# Needs a built tree (scripts/build.sh); builds calverin_bench, the host benchmark and the
# null module if they are missing. CALVERIN_BENCH_CPU pins every run to that processor
# (taskset); CALVERIN_BENCH_REPETITIONS (5) is the engine benchmark's repetitions and the
# host benchmark's runs, each a process of its own, taken in turn with the other build's.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CALVERIN_BUILD_DIR:-$root/build}"
windows_build="${CALVERIN_WINDOWS_BUILD_DIR:-$root/build-win}"
repetitions="${CALVERIN_BENCH_REPETITIONS:-5}"
pin=()
[ -z "${CALVERIN_BENCH_CPU:-}" ] || pin=(taskset -c "$CALVERIN_BENCH_CPU")

before_rev=""
windows=0
while [ $# -gt 0 ]; do
    case "$1" in
        --before) before_rev="$2"; shift 2 ;;
        --windows) windows=1; shift ;;
        *) echo "usage: bench.sh [--before REV] [--windows]" >&2; exit 2 ;;
    esac
done

run_bench() { # build directory, JSON output
    cmake --build "$1" --target calverin_bench -- -j2 > /dev/null
    "${pin[@]}" "$1/bench/calverin_bench" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
        --benchmark_out_format=json --benchmark_out="$2"
}

module_of() { # build directory, bundle name: the module's binary inside its bundle
    find "$1" -path "*/$2.vst3/Contents/x86_64-linux/$2.so" -print -quit
}

# The host benchmark of this build, with the modules given; the editor view needs a display.
host_bench() { # module, JSON output
    xvfb-run -a "${pin[@]}" "$build/bench/host/calverin_host_bench" "$1" "$null_module" --out "$2" > /dev/null
}

cmake --build "$build" --target calverin_host_bench -- -j2 > /dev/null
module="$(module_of "$build" Calverin)"
null_module="$(module_of "$build/bench" "Calverin null")"
extra=()
before_modules=()

if [ -n "$before_rev" ]; then
    before="$build-before"
    rm -rf "$before/source"
    git -C "$root" worktree prune
    git -C "$root" worktree add --detach "$before/source" "$before_rev" > /dev/null
    # Built as this tree is built (scripts/build.sh: the package's flags and the compiler cache).
    CALVERIN_BUILD_DIR="$before/build" bash "$before/source/scripts/build.sh" --target calverin_bench --target Calverin_VST3 > /dev/null
    run_bench "$before/build" "$before/bench.json"
    before_modules=("$(module_of "$before/build" Calverin)")
    extra=(--before "$before/bench.json")
fi

run_bench "$build" "$build/bench.json"
rm -f "$build"/host-bench-*.json

for run in $(seq "$repetitions"); do
    host_bench "$module" "$build/host-bench-$run.json"
    extra+=(--host "$build/host-bench-$run.json")

    if [ ${#before_modules[@]} -gt 0 ]; then
        host_bench "${before_modules[0]}" "$build/host-bench-before-$run.json"
        extra+=(--host-before "$build/host-bench-before-$run.json")
    fi
done

if [ "$windows" = 1 ]; then
    cmake --build "$windows_build" --target calverin_host_bench -- -j2 > /dev/null
    export WINEPREFIX="$windows_build/wine-prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    [ -f "$WINEPREFIX/system.reg" ] || wine wineboot --init > /dev/null 2>&1 < /dev/null
    windows_path() { printf 'Z:%s' "${1//\//\\}"; }
    windows_module="$windows_build/Calverin_artefacts/Release/VST3/Calverin.vst3/Contents/x86_64-win/Calverin.vst3"
    windows_null="$(find "$windows_build/bench" -path "*/Calverin null.vst3/Contents/x86_64-win/Calverin null.vst3" -print -quit)"

    # In turn with the Linux module, at 48 kHz, so that both see the same machine.
    for run in $(seq "$repetitions"); do
        xvfb-run -a "${pin[@]}" wine "$windows_build/bench/host/calverin_host_bench.exe" "$(windows_path "$windows_module")" \
            "$(windows_path "$windows_null")" --rates 48000 --out "$(windows_path "$build/host-bench-windows-$run.json")" \
            > /dev/null 2>&1 < /dev/null
        xvfb-run -a "${pin[@]}" "$build/bench/host/calverin_host_bench" "$module" "$null_module" --rates 48000 \
            --out "$build/host-bench-linux-$run.json" > /dev/null
        extra+=(--host-windows "$build/host-bench-windows-$run.json" --host-linux "$build/host-bench-linux-$run.json")
    done

    wineserver -k > /dev/null 2>&1 || true
fi

/usr/bin/python3 "$root/scripts/maintainer/bench-report.py" "$build/bench.json" "${extra[@]}" --out "$root/docs/performance.md"
