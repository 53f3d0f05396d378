#!/usr/bin/python3
"""Turns calverin_bench JSON output into docs/performance.md.

Usage: scripts/bench_report.py RESULTS.json [--fftw FFTW_RESULTS.json
           --equal REFERENCE.wav FFTW.wav] --out docs/performance.md
(scripts/bench.sh runs the benchmark and this.)

The frame split is derived: the inverse stage is bothFftStages minus forwardFfts, the
estimate and gains are frameWhole minus bothFftStages, and the display analysis is
frameWholeWithAnalysis minus frameWhole. Medians of the repetitions are used.
"""

import argparse
import json

import numpy as np
import soundfile

RATES = (44100, 48000, 96000, 192000)
CHANNELS = (1, 2)


class Results:
    def __init__(self, path):
        with open(path) as f:
            data = json.load(f)
        self.context = data["context"]
        self.rows = {}
        for b in data["benchmarks"]:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            name = b.get("run_name", b["name"])
            self.rows[name] = b

    def get(self, name):
        return self.rows[name]

    def micros(self, name):
        """CPU time of the benchmark thread: measured by the benchmark itself for the
        timed frame segments (manual time), by the library otherwise."""
        row = self.get(name)
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[row["time_unit"]]
        return row["real_time" if name.endswith("/manual_time") else "cpu_time"] * scale

    def frame(self, kind, rate, channels):
        suffix = "/manual_time" if kind.startswith("frameWhole") else ""
        return self.micros("%s/rate:%d/channels:%d%s" % (kind, rate, channels, suffix))

    def realtime(self, rate, channels, analysis):
        return self.get("realTime/rate:%d/channels:%d/analysis:%d" % (rate, channels, analysis))["x_realtime"]


def channel_name(channels):
    return "mono" if channels == 1 else "stereo"


def realtime_table(results):
    lines = ["| Rate | Channels | x real time | CPU of one core | x real time, analysis on | CPU, analysis on |",
             "|---:|---|---:|---:|---:|---:|"]
    for rate in RATES:
        for channels in CHANNELS:
            off, on = results.realtime(rate, channels, 0), results.realtime(rate, channels, 1)
            lines.append("| %d Hz | %s | %.0f | %.2f %% | %.0f | %.2f %% |" % (
                rate, channel_name(channels), off, 100.0 / off, on, 100.0 / on))
    return lines


def frame_table(results):
    lines = ["| Rate | Channels | Whole frame | Forward FFTs | Estimate and gains | Inverse FFTs and overlap-add"
             " | Display analysis (editor open) | Sample I/O per hop | Whole / FFTs alone |",
             "|---:|---|---:|---:|---:|---:|---:|---:|---:|"]
    for rate in RATES:
        for channels in CHANNELS:
            whole = results.frame("frameWhole", rate, channels)
            forward = results.frame("forwardFfts", rate, channels)
            both = results.frame("bothFftStages", rate, channels)
            alone = results.frame("fftsAlone", rate, channels)
            analysis = results.frame("frameWholeWithAnalysis", rate, channels) - whole
            io = results.frame("wholeHop", rate, channels) - whole
            lines.append("| %d Hz | %s | %.1f us | %.1f us (%.0f %%) | %.1f us (%.0f %%) | %.1f us (%.0f %%) | %+.1f us | %.1f us | %.2f |" % (
                rate, channel_name(channels), whole, forward, 100 * forward / whole,
                whole - both, 100 * (whole - both) / whole, both - forward, 100 * (both - forward) / whole,
                analysis, io, whole / alone))
    return lines


def memory_lines(results):
    lines = ["| Rate | Heap held by one prepared instance | of which the processor object |", "|---:|---:|---:|"]
    for rate in (48000, 384000):
        row = results.get("memoryPerInstance/rate:%d/iterations:1" % rate)
        lines.append("| %d Hz | %.0f KiB | %.1f KiB |" % (rate, row["heap_bytes"] / 1024, row["object_bytes"] / 1024))
    return lines


def backend_lines(reference, fftw, equal):
    lines = ["| Figure | JUCE built-in FFT | FFTW | FFTW speed-up |", "|---|---:|---:|---:|"]
    for rate in RATES:
        for channels in CHANNELS:
            a, b = reference.realtime(rate, channels, 0), fftw.realtime(rate, channels, 0)
            lines.append("| x real time, %d Hz %s | %.0f | %.0f | %.2f |" % (rate, channel_name(channels), a, b, b / a))
    for rate in RATES:
        a, b = reference.frame("frameWhole", rate, 2), fftw.frame("frameWhole", rate, 2)
        lines.append("| whole frame, %d Hz stereo | %.1f us | %.1f us | %.2f |" % (rate, a, b, a / b))
        a, b = reference.frame("fftsAlone", rate, 2), fftw.frame("fftsAlone", rate, 2)
        lines.append("| FFTs alone, %d Hz stereo | %.1f us | %.1f us | %.2f |" % (rate, a, b, a / b))

    if equal:
        x, _ = soundfile.read(equal[0])
        y, _ = soundfile.read(equal[1])
        difference = np.max(np.abs(x - y))
        relative = 20 * np.log10(np.sqrt(np.mean((x - y) ** 2)) / np.sqrt(np.mean(x ** 2)))
        lines += ["", "Same output? The bundled example rendered with `--learn --float` by both builds differs by at most"
                  " %.2g (full scale 1); the difference is %.0f dB below the signal, the level of single-precision"
                  " rounding." % (difference, relative)]
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("results")
    parser.add_argument("--fftw")
    parser.add_argument("--equal", nargs=2)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    results = Results(args.results)
    context = results.context
    lines = [
        "# Performance",
        "",
        "Generated by `scripts/bench.sh` from `calverin_bench` (Google Benchmark, medians of the repetitions)"
        " on %d x %.0f MHz CPU, FFT back end: %s." % (context["num_cpus"], context["mhz_per_cpu"], context.get("fft_backend", "?")),
        "All times are CPU time of the benchmarking thread, so other work on a shared machine is left out"
        " (caches and memory bandwidth are still shared).",
        "",
        "## Real time",
        "",
        "The processor as a host runs it: 512-sample blocks of float noise, default settings; *analysis on* adds the"
        " display analysis an open editor asks for. *x real time* is audio seconds processed per second on one core;"
        " *CPU of one core* is its inverse.",
        "",
    ]
    lines += realtime_table(results)
    lines += [
        "",
        "## One frame",
        "",
        "Time of one analysis frame (every hop: 512 samples at 44.1 and 48 kHz, 1024 at 96 kHz, 2048 at 192 kHz) and"
        " its stages. *Whole frame* is the engine's own frame; the forward stage (window and forward transform per"
        " channel) and the inverse stage (gains, inverse transform, windowed overlap-add per channel) are timed"
        " separately with the same transform and buffers; *estimate and gains* (power spectrum, band powers,"
        " late-reverberation estimate, suppression gains and their smoothing) is the rest. *Sample I/O per hop*"
        " is the per-sample work between frames (delay lines, output mix). *Whole / FFTs alone* divides the"
        " whole frame by the bare forward and inverse transforms.",
        "",
    ]
    lines += frame_table(results)
    lines += ["", "## Memory", "",
              "Heap allocated by constructing and preparing one processor (mono or stereo alike: the engine always"
              " holds two channels). The learning thread's stack comes on top, as a mapping of its own.",
              ""]
    lines += memory_lines(results)

    if args.fftw:
        lines += ["", "## FFT back ends", "",
                  "The same benchmark with JUCE's FFTW back end (`JUCE_DSP_USE_STATIC_FFTW=1`, linked with the"
                  " system's libfftw3f) against JUCE's built-in FFT.", ""]
        lines += backend_lines(results, Results(args.fftw), args.equal)

    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote", args.out)


if __name__ == "__main__":
    main()
