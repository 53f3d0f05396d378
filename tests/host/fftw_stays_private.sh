#!/usr/bin/env bash
# Every shared object we ship keeps its FFTW to itself: no fftwf_ symbol in its dynamic
# symbol table, defined or undefined. An exported one would let a host's own FFTW stand in
# for ours (the module's calls bind to the first copy loaded), and our fftwf_cleanup()
# would then reset the host's planner.
#   fftw_stays_private.sh MODULE.so...
set -euo pipefail
[ "$#" -gt 0 ] || { echo "usage: $0 MODULE.so..." >&2; exit 2; }

failed=0
for module in "$@"; do
    if [ ! -f "$module" ]; then
        echo "FAIL: $module does not exist"
        failed=1
        continue
    fi

    symbols="$(nm -D "$module")"
    exposed="$(grep -c ' fftwf_' <<< "$symbols" || true)"

    if [ "$exposed" -ne 0 ]; then
        echo "FAIL: $module has $exposed FFTW symbols in its dynamic symbol table, e.g.:"
        grep ' fftwf_' <<< "$symbols" | head -5
        failed=1
    else
        echo "ok: $module ($(wc -l <<< "$symbols") dynamic symbols, none of FFTW)"
    fi
done
exit "$failed"
