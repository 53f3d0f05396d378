#!/usr/bin/python3
"""The Python module under threads for a given time.

Eight threads call calverin.process() and stream through calverin.Processor with random
shapes, dtypes, rates, block sizes and settings. Every job is described by its seed, so a
sample of them (drawn from every 101st) is run again afterwards on one thread: the
results must be the same to the bit. Resident memory is sampled as the threads run; its highest in the last quarter
against its highest in the second (a leak raises it, the allocator's own high-water mark
does not) must stay within the bound.

    PYTHONPATH=build/python scripts/maintainer/soak-python.py [--seconds 600] [--threads 8] [--checks 400]
"""

import argparse
import hashlib
import os
import sys
import threading
import time

import numpy as np

import calverin

RATES = (8000, 22050, 44100, 48000, 96000, 192000)
BOUND_MIB = 16.0
KEPT_EVERY = 101  # the digests of every 101st job are kept for the check: the soak itself must not grow


def settings_of(rng):
    chosen = {}
    for name, low, high in (("reduction", 0, 100), ("decay", 0.1, 3.0), ("sensitivity", 0, 100),
                            ("preserve", 0, 100), ("output", -12, 12)):
        if rng.random() < 0.6:
            chosen[name] = float(rng.uniform(low, high))
    if rng.random() < 0.1:
        chosen["bypass"] = bool(rng.random() < 0.5)
    if rng.random() < 0.1:
        chosen["listen_removed"] = True
    return chosen


def job(seed):
    """One job from its seed: its kind, its input and settings; returns a digest of the output."""
    rng = np.random.default_rng(seed)
    rate = int(rng.choice(RATES))
    channels = int(rng.integers(1, 3))
    frames = int(rng.integers(0, 40000))
    dtype = np.float32 if rng.random() < 0.5 else np.float64
    audio = (rng.standard_normal((frames, channels)) * 0.3).astype(dtype)
    if channels == 1 and rng.random() < 0.5:
        audio = audio[:, 0]
    settings = settings_of(rng)
    if rng.random() < 0.5:
        out = calverin.process(audio, rate, **settings)
    else:
        processor = calverin.Processor(rate, channels, **settings)
        blocks, at = [], 0
        while at < frames:
            size = int(rng.integers(1, 5000))
            blocks.append(processor.process(audio[at:at + size]))
            at += size
        out = np.concatenate(blocks) if blocks else audio[:0]
    return hashlib.sha256(np.ascontiguousarray(out).tobytes()).hexdigest()


def resident_mib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--checks", type=int, default=400, help="jobs run again on one thread")
    arguments = parser.parse_args()

    results, lock, done = {}, threading.Lock(), [0]
    next_seed = iter(range(1, 1 << 62))
    end = time.monotonic() + arguments.seconds
    errors = []

    def work():
        while time.monotonic() < end:
            with lock:
                seed = next(next_seed)
            try:
                digest = job(seed)
            except Exception as error:  # reported, not raised: the soak goes on
                errors.append(f"seed {seed}: {type(error).__name__}: {error}")
                continue
            if seed % KEPT_EVERY == 0:
                with lock:
                    results[seed] = digest
            with lock:
                done[0] += 1

    threads = [threading.Thread(target=work) for _ in range(arguments.threads)]
    start = time.monotonic()
    for thread in threads:
        thread.start()
    samples = []
    while any(thread.is_alive() for thread in threads):
        time.sleep(1.0)
        samples.append((time.monotonic() - start, resident_mib()))
        if len(samples) % 30 == 0:
            print(f"{samples[-1][0]:6.0f} s  {done[0]} jobs  resident {samples[-1][1]:.1f} MiB", flush=True)
    for thread in threads:
        thread.join()

    rng = np.random.default_rng(0)
    checked = rng.choice(sorted(results), size=min(arguments.checks, len(results)), replace=False)
    mismatches = [int(seed) for seed in checked if job(int(seed)) != results[int(seed)]]

    def highest(low, high):
        return max((mib for at, mib in samples if low * arguments.seconds <= at < high * arguments.seconds), default=0.0)

    growth = highest(0.75, 1.01) - highest(0.25, 0.5)
    print(f"{done[0]} jobs on {arguments.threads} threads in {arguments.seconds:.0f} s, {len(errors)} errors; "
          f"{len(checked)} run again on one thread, {len(mismatches)} differ")
    print(f"resident memory: highest {highest(0.25, 0.5):.1f} MiB in the second quarter, {highest(0.75, 1.01):.1f} MiB "
          f"in the last: growth {growth:.2f} MiB (bound {BOUND_MIB:.0f} MiB)")
    for line in errors[:10] + [f"seed {seed} differs" for seed in mismatches[:10]]:
        print("   ", line)
    passed = not errors and not mismatches and growth <= BOUND_MIB
    print("PASS" if passed else "FAIL")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
