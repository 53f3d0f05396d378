#!/usr/bin/python3
"""Figures for the Python module (reported, never asserted): medians of a few runs each.

    PYTHONPATH=build/python /usr/bin/python3 python/bench.py [--runs 3] [--render build/tools/calverin-render]

1. process() on 120 s of stereo 48 kHz against calverin-render's CPU time for the same
   audio (a 32-bit float WAV; the renderer's start-up, measured on a 0.1 s file, is
   taken off, its reading and writing of the file is not: the ratio errs against us);
2. 4 takes of 120 s on 2 threads of a thread pool against one thread (wall-clock);
3. the Dask recipe on a LocalCluster of 2 worker processes against the same function
   called in a loop, 8 files of 60 s (wall-clock; the cluster's start-up apart).
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import soundfile as sf

import calverin

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python" / "examples"))
import dask_batch  # noqa: E402

RATE = 48000


def take(seconds, seed):
    """Reverberant-sounding stereo noise bursts: enough for the engine to do its full work."""
    rng = np.random.default_rng(seed)
    frames = int(seconds * RATE)
    envelope = np.exp(-np.arange(frames) % RATE / (0.3 * RATE))
    return (0.2 * rng.standard_normal((frames, 2)) * envelope[:, None]).astype(np.float32)


def median_of(runs, measure):
    return statistics.median(measure() for _ in range(runs))


def child_cpu(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, capture_output=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def against_renderer(runs, renderer, folder):
    audio = take(120.0, 1)
    long_file, short_file = folder / "long.wav", folder / "short.wav"
    sf.write(long_file, audio, RATE, subtype="FLOAT")
    sf.write(short_file, audio[: RATE // 10], RATE, subtype="FLOAT")

    def python_cpu():
        start = time.process_time()
        calverin.process(audio, RATE)
        return time.process_time() - start

    def renderer_cpu(source):
        return child_cpu([renderer, "-q", "-j", "1", "--float", "-o", folder / "out.wav", source])

    module = median_of(runs, python_cpu)
    startup = median_of(runs, lambda: renderer_cpu(short_file))
    render = median_of(runs, lambda: renderer_cpu(long_file)) - startup
    print(f"process() 120 s stereo 48 kHz: {module:.3f} s CPU; calverin-render {render:.3f} s CPU "
          f"(start-up {startup:.3f} s taken off); ratio {module / render:.2f}x")


def thread_pool(runs):
    takes = [take(120.0, seed) for seed in range(4)]

    def timed(workers):
        start, cpu = time.perf_counter(), time.process_time()
        with ThreadPoolExecutor(workers) as pool:
            list(pool.map(lambda a: calverin.process(a, RATE), takes))
        return time.perf_counter() - start, time.process_time() - cpu

    def median_run(workers):
        return sorted(timed(workers) for _ in range(runs))[runs // 2]

    (one, cpu_one), (two, cpu_two) = median_run(1), median_run(2)
    # CPU seconds per wall-clock second: 1 and 2 on an idle machine. Below that, the cores
    # were taken by other work, and the speed-up says more about the machine than the module.
    print(f"4 takes of 120 s: 1 thread {one:.3f} s, 2 threads {two:.3f} s; speed-up {one / two:.2f}x "
          f"(CPU seconds per second: {cpu_one / one:.2f} on 1 thread, {cpu_two / two:.2f} on 2)")


def dask_cluster(runs, folder):
    from distributed import Client, LocalCluster

    files = []
    for seed in range(8):
        files.append(str(folder / f"take{seed}.wav"))
        sf.write(files[-1], take(60.0, seed), RATE, subtype="FLOAT")

    def serial():
        start = time.perf_counter()
        for f in files:
            dask_batch.dereverberate_file(f, str(folder / "serial"), {})
        return time.perf_counter() - start

    (folder / "serial").mkdir()
    started = time.perf_counter()
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        startup = time.perf_counter() - started
        client.run(lambda: __import__("calverin"))

        def clustered():
            start = time.perf_counter()
            dask_batch.run_batch(client, files, folder / "dask")
            return time.perf_counter() - start

        on_cluster = median_of(runs, clustered)
    alone = median_of(runs, serial)
    print(f"Dask, 8 files of 60 s: serial {alone:.3f} s, LocalCluster of 2 workers {on_cluster:.3f} s "
          f"(start-up {startup:.1f} s apart); speed-up {alone / on_cluster:.2f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--render", default=str(ROOT / "build" / "tools" / "calverin-render"))
    options = parser.parse_args()
    print(f"load average before: {os.getloadavg()[0]:.2f}; medians of {options.runs} runs")

    with tempfile.TemporaryDirectory() as folder:
        against_renderer(options.runs, options.render, Path(folder))
        thread_pool(options.runs)
        dask_cluster(options.runs, Path(folder))
    print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
