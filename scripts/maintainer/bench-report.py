#!/usr/bin/python3
"""Turns calverin_bench and calverin_host_bench JSON output into docs/performance.md.

Usage: scripts/maintainer/bench-report.py RESULTS.json [--before EARLIER_RESULTS.json]
           [--host HOST.json ...] [--host-before HOST.json ...]
           [--host-windows HOST.json ... --host-linux HOST.json ...] --out docs/performance.md
(scripts/maintainer/bench.sh runs the benchmarks and this.)

Medians of the repetitions are used; the frame split comes from the frameSplit
benchmark's counters (see bench/EngineBench.cpp). Each host benchmark file is one run
(one process) of bench/host/HostBench.cpp; a figure is the median over the runs, with
the lowest and highest run beside it.
"""

import argparse
import json
import statistics


RATES = (44100, 48000, 96000, 192000)
CHANNELS = (1, 2)
BLOCKS = (32, 128, 512, 4096)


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

    def split(self, rate, channels):
        """The frame split's counters (medians of the per-iteration medians), in microseconds."""
        return self.get("frameSplit/rate:%d/channels:%d" % (rate, channels))

    def backend(self):
        """The engine's transform back end: the seam's own name where the run timed it."""
        plans = {"stored": "plans stored with the build (FFTW_PATIENT wisdom)",
                 "estimated": "FFTW_ESTIMATE plans"}.get(self.context.get("fft_plans"), "FFTW_ESTIMATE plans")
        names = {"fftw": "FFTW (linked statically, %s)" % plans, "juce": "JUCE built-in"}
        for name, row in self.rows.items():
            if name.startswith("transformFloor/") and row.get("label"):
                return names.get(row["label"], row["label"])
        name = self.context.get("fft_backend", "?")
        return names.get(name, name)

    def floor(self, rate, channels):
        """The bare FFTW transforms of one frame (planned with FFTW_MEASURE), or None."""
        row = self.rows.get("transformFloor/rate:%d/channels:%d" % (rate, channels))
        return row.get("floor_us") if row else None

    def realtime(self, rate, channels, analysis):
        row = self.get("realTime/rate:%d/channels:%d" % (rate, channels))
        return row["x_realtime_analysis" if analysis else "x_realtime"]


class HostRuns:
    """Runs of the host benchmark: per rate, channel count and block size, each run's
    medians of the plug-in, the plug-in with its editor open, the null plug-in and the floor."""

    def __init__(self, paths):
        self.runs = []
        for path in paths or []:
            with open(path) as f:
                self.runs.append({(c["rate"], c["channels"], c["block"]): c for c in json.load(f)})

    def __bool__(self):
        return bool(self.runs)

    def has(self, rate, channels, block):
        return all((rate, channels, block) in run for run in self.runs)

    def figure(self, rate, channels, block, name):
        """(median, lowest, highest) over the runs of one figure of a case."""
        values = [FIGURES[name](run[(rate, channels, block)]) for run in self.runs]
        return statistics.median(values), min(values), max(values)


# A case's figures: the plug-in's own cost is its time less the null plug-in's.
FIGURES = {
    "realtime": lambda c: c["audio_us"] / (c["plugin_us"] - c["null_us"]),
    "realtime_editor": lambda c: c["audio_us"] / (c["analysed_us"] - c["null_us"]),
    "realtime_gross": lambda c: c["audio_us"] / c["plugin_us"],
    "floor_ratio": lambda c: (c["plugin_us"] - c["null_us"]) / c["floor_us"],
    "editor_ratio": lambda c: (c["analysed_us"] - c["null_us"]) / (c["plugin_us"] - c["null_us"]),
    "null_share": lambda c: c["null_us"] / c["plugin_us"],
}


def spread(figure, digits):
    median, low, high = figure
    return "%.*f (%.*f-%.*f)" % (digits, median, digits, low, digits, high)


def host_table(host, block):
    lines = ["| Rate | Channels | x real time | CPU of one core | x real time, editor open | editor open / closed"
             " | plug-in / FFTW floor | host's share |",
             "|---:|---|---:|---:|---:|---:|---:|---:|"]
    for rate in RATES:
        for channels in CHANNELS:
            if not host.has(rate, channels, block):
                continue
            realtime = host.figure(rate, channels, block, "realtime")
            lines.append("| %d Hz | %s | %s | %.2f %% | %s | %s | %s | %.0f %% |" % (
                rate, channel_name(channels), spread(realtime, 0), 100.0 / realtime[0],
                spread(host.figure(rate, channels, block, "realtime_editor"), 0),
                spread(host.figure(rate, channels, block, "editor_ratio"), 2),
                spread(host.figure(rate, channels, block, "floor_ratio"), 2),
                100 * host.figure(rate, channels, block, "null_share")[0]))
    return lines


def host_blocks_table(host, rate):
    lines = ["| Channels | Block | x real time | x real time, editor open | plug-in / FFTW floor | host's share |",
             "|---|---:|---:|---:|---:|---:|"]
    for channels in CHANNELS:
        for block in BLOCKS:
            if not host.has(rate, channels, block):
                continue
            lines.append("| %s | %d | %s | %s | %s | %.0f %% |" % (
                channel_name(channels), block, spread(host.figure(rate, channels, block, "realtime"), 0),
                spread(host.figure(rate, channels, block, "realtime_editor"), 0),
                spread(host.figure(rate, channels, block, "floor_ratio"), 2),
                100 * host.figure(rate, channels, block, "null_share")[0]))
    return lines


def host_comparison_table(first, second, figures, rates, blocks):
    """Rows of one figure of two sets of runs, side by side, as first / second."""
    lines = ["| Figure | %s | %s | Ratio |" % (first[0], second[0]), "|---|---:|---:|---:|"]
    for rate in rates:
        for channels in CHANNELS:
            for block in blocks:
                if not (first[1].has(rate, channels, block) and second[1].has(rate, channels, block)):
                    continue
                for label, name, digits in figures:
                    a = first[1].figure(rate, channels, block, name)
                    b = second[1].figure(rate, channels, block, name)
                    lines.append("| %s, %d Hz %s, %d-sample blocks | %s | %s | %.2f |" % (
                        label, rate, channel_name(channels), block, spread(a, digits), spread(b, digits), b[0] / a[0]))
    return lines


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
             " | Sample I/O per hop | Whole / FFTs alone |",
             "|---:|---|---:|---:|---:|---:|---:|---:|"]
    for rate in RATES:
        for channels in CHANNELS:
            f = results.split(rate, channels)
            whole = f["whole_us"]
            lines.append("| %d Hz | %s | %.1f us | %.1f us (%.0f %%) | %.1f us (%.0f %%) | %.1f us (%.0f %%) | %.1f us | %.2f |" % (
                rate, channel_name(channels), whole,
                f["forward_us"], 100 * f["forward_us"] / whole,
                f["estimate_us"], 100 * f["estimate_us"] / whole,
                f["inverse_us"], 100 * f["inverse_us"] / whole,
                f["sample_io_us"], whole / f["ffts_alone_us"]))
    return lines


def floor_table(results):
    lines = ["| Rate | Channels | Whole frame | FFTW floor | Whole / floor |", "|---:|---|---:|---:|---:|"]
    for rate in RATES:
        for channels in CHANNELS:
            whole, floor = results.split(rate, channels)["whole_us"], results.floor(rate, channels)
            lines.append("| %d Hz | %s | %.1f us | %.1f us | %.2f |" % (
                rate, channel_name(channels), whole, floor, whole / floor))
    return lines


def before_after_table(before, after):
    lines = ["| Figure | Before | After | Speed-up |", "|---|---:|---:|---:|"]
    for rate in RATES:
        for channels in CHANNELS:
            a, b = before.realtime(rate, channels, 0), after.realtime(rate, channels, 0)
            lines.append("| x real time, %d Hz %s | %.0f | %.0f | %.1f |" % (rate, channel_name(channels), a, b, b / a))
    for rate in RATES:
        for channels in CHANNELS:
            name = channel_name(channels)
            for counter, label in (("whole_us", "whole frame"), ("forward_us", "forward FFTs"),
                                   ("estimate_us", "estimate and gains"), ("inverse_us", "inverse FFTs and overlap-add"),
                                   ("sample_io_us", "sample I/O per hop")):
                a, b = before.split(rate, channels)[counter], after.split(rate, channels)[counter]
                lines.append("| %s, %d Hz %s | %.1f us | %.1f us | %.1f |" % (label, rate, name, a, b, a / b))
            floor = after.floor(rate, channels)
            if floor:
                lines.append("| whole frame / FFTW floor, %d Hz %s | %.2f | %.2f | |" % (
                    rate, name, before.split(rate, channels)["whole_us"] / floor,
                    after.split(rate, channels)["whole_us"] / floor))
    for rate in (48000, 384000):
        name = "memoryPerInstance/rate:%d/iterations:1" % rate
        a, b = before.get(name)["heap_bytes"] / 1024, after.get(name)["heap_bytes"] / 1024
        lines.append("| heap per instance, %d Hz | %.0f KiB | %.0f KiB | |" % (rate, a, b))
    return lines


def memory_lines(results):
    lines = ["| Rate | Heap held by one prepared instance | of which the processor object |", "|---:|---:|---:|"]
    for rate in (48000, 384000):
        row = results.get("memoryPerInstance/rate:%d/iterations:1" % rate)
        lines.append("| %d Hz | %.0f KiB | %.1f KiB |" % (rate, row["heap_bytes"] / 1024, row["object_bytes"] / 1024))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("results")
    parser.add_argument("--before")
    parser.add_argument("--host", action="append")
    parser.add_argument("--host-before", action="append")
    parser.add_argument("--host-windows", action="append")
    parser.add_argument("--host-linux", action="append")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    results = Results(args.results)
    host = HostRuns(args.host)
    context = results.context
    lines = [
        "# Performance",
        "",
        "Generated by `scripts/maintainer/bench.sh` from `calverin_host_bench` (the whole plug-in in a host) and"
        " `calverin_bench` (Google Benchmark, medians of the repetitions)"
        " on %d x %.0f MHz CPU, FFT back end: %s." % (context["num_cpus"], context["mhz_per_cpu"], results.backend()),
        "Every time is a median of many timed runs taken in one loop, so work of others on a shared machine"
        " shows as outliers rather than as a shift (caches are still shared).",
        "",
    ]
    if host:
        lines += current_figures(host, results)
    lines += [
        "## Real time",
        "",
        "The processor as a host runs it: 512-sample blocks of float noise, default settings, timed in runs of"
        " 8 blocks; *analysis on* adds the display analysis an open editor asks for, timed in turn with the"
        " plain runs. *x real time* is audio seconds processed per second on one core; *CPU of one core* is its"
        " inverse.",
        "",
    ]
    lines += realtime_table(results)
    lines += [
        "",
        "## One frame",
        "",
        "Time of one analysis frame (every hop: 512 samples at 44.1 and 48 kHz, 1024 at 96 kHz, 2048 at 192 kHz) and"
        " its stages, medians of per-frame timings taken in one loop. The engine is fed float noise a hop at a time"
        " through its block path (processRun), as the processor feeds it. *Whole frame* is the engine's own frame"
        " (the one-sample run that completes it, display analysis off); the forward stage (window and forward"
        " transform per channel) and the inverse stage (gains, inverse transform, windowed overlap-add per channel)"
        " are timed with the same transform and buffers; *estimate and gains* (power spectrum, band powers,"
        " late-reverberation estimate, suppression gains and their smoothing) is the engine's own estimate stage"
        " timed on one frame of noise spectra. *Sample I/O per hop*"
        " is the engine's work on the hop's other samples (hop - 1 per channel, in one run: sanitising, dry delay,"
        " ring exchange, output mix, clip check, conversion from and to float). The processor's own"
        " per-block work is in the real-time figures only. *Whole / FFTs alone* divides the"
        " whole frame by the bare forward and inverse transforms.",
        "",
    ]
    lines += frame_table(results)
    lines += ["", "## Memory", "",
              "Heap allocated by constructing and preparing one processor (mono or stereo alike: the engine always"
              " holds two channels). The learning thread's stack comes on top, as a mapping of its own.",
              ""]
    lines += memory_lines(results)

    if results.floor(48000, 2):
        lines += ["", "## Against the transform floor", "",
                  "The whole frame against one real forward and one real inverse FFTW transform per channel, planned"
                  " with FFTW_MEASURE on aligned buffers and timed in the same run. The engine itself does not time"
                  " its plans, which would make them, and the last bits of a render, differ from process to process:"
                  " it takes the plans stored with the build (FFTW_PATIENT wisdom measured once for every size it"
                  " uses, scripts/maintainer/make-fft-wisdom.sh), or FFTW_ESTIMATE's on a machine they do not fit."
                  " Two channels go through one complex transform of their pair per direction, which costs less"
                  " than the floor's two real ones.", ""]
        lines += floor_table(results)

    host_before = HostRuns(args.host_before)
    if host and host_before:
        lines += ["", "## Before and after, in a host", "",
                  "The earlier commit's VST3 module in the same host benchmark, each run a process of its own taken"
                  " in turn with this build's (%d runs each)." % len(host.runs), ""]
        lines += host_comparison_table(("Before", host_before), ("After", host), (
            ("x real time", "realtime", 0), ("x real time, editor open", "realtime_editor", 0),
            ("plug-in / FFTW floor", "floor_ratio", 2), ("editor open / closed", "editor_ratio", 2)),
            RATES, (512,))
        lines += ["", "Other block sizes at 48 kHz:", ""]
        lines += host_comparison_table(("Before", host_before), ("After", host), (
            ("x real time", "realtime", 0),), (48000,), (32, 128, 4096))

    windows, linux = HostRuns(args.host_windows), HostRuns(args.host_linux)
    if windows and linux:
        lines += ["", "## The Windows module", "",
                  "The Windows cross build's host benchmark and module (its FFTW built with the code paths of"
                  " Debian's, so that the stored plans fit it) under wine, each run in turn with the Linux module in"
                  " the Linux build's host benchmark on the same processor, at 48 kHz (%d runs each)."
                  " *Ratio* is Windows / Linux." % len(windows.runs), ""]
        lines += host_comparison_table(("Linux", linux), ("Windows under wine", windows), (
            ("x real time", "realtime", 0), ("x real time, editor open", "realtime_editor", 0),
            ("plug-in / FFTW floor", "floor_ratio", 2)), (48000,), BLOCKS)

    if args.before:
        before = Results(args.before)
        lines += ["", "## Before and after", "",
                  "The same benchmark built from an earlier commit (%s FFT back end) and run on the same machine in"
                  " the same session, against this build." % before.backend(), ""]
        lines += before_after_table(before, results)

    lines += kept_editor_section(args.out)

    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote", args.out)


def current_figures(host, results):
    return [
        "## Current figures: the whole plug-in in a host",
        "",
        "`scripts/maintainer/bench.sh` (`CALVERIN_BENCH_CPU=N` pins it to a quiet processor) runs"
        " `build/bench/host/calverin_host_bench build/Calverin_artefacts/Release/VST3/Calverin.vst3/Contents/"
        "x86_64-linux/Calverin.so build/bench/null-plugin/CalverinNull_artefacts/Release/VST3/Calverin\\ null.vst3/"
        "Contents/x86_64-linux/Calverin\\ null.so` under `xvfb-run`, %d times, each a process of its own." % len(host.runs),
        "It loads the built VST3 module as a host does and drives it through the bare VST3 interfaces (the"
        " host tests' core, tests/host/core), in float blocks of noise at default settings, timed in runs of 16"
        " hops: a plain instance, an instance whose editor view is open (the controller's createView, which"
        " builds the editor and so turns the display analysis on), a pass-through module built the same way"
        " (bench/null-plugin), and the FFTW floor (one real forward and one real inverse FFTW_MEASURE transform"
        " of the frame per channel and hop, the fastest of three plannings), all four in turn in one loop."
        " The plug-in's cost is its time less the null module's: what is left is the plug-in's own work,"
        " the framework's wrapper around an empty processor and the host's calls being the null module's."
        " *host's share* is that null module's time against the plug-in's. Each figure is the median of the"
        " runs, with the lowest and highest run in brackets.",
        "",
        "512-sample blocks:",
        "",
    ] + host_table(host, 512) + [
        "",
        "Block sizes at 48 kHz:",
        "",
    ] + host_blocks_table(host, 48000) + [
        "",
    ] + gap_table(host, results) + [
        "",
        "*Engine, frame table* is the engine's own frame and the samples of its hop as the frame table below"
        " times them, back to back on warm caches. The plug-in in the host has around that engine the"
        " processor's work per block (the parameters, the reset and LEARN flags, the output stage's targets,"
        " the clip flags, LEARN's capture of the band energies every frame) and the framework's VST3 wrapper"
        " as far as the null module's subtraction leaves it, and it takes turns in the caches with the other"
        " instances, the null module and the floor, as plug-ins in a host do; at 512-sample blocks the two"
        " columns come within the runs' spread of each other, and the work around the engine shows with small"
        " blocks, where it comes more often per sample. The floor takes the same turns, so *FFTW floor in the"
        " host's loop* is slower than the frame table's, which repeats one transform pair on warm caches: the"
        " plug-in against the first is the *plug-in / FFTW floor* column above, against the second the last"
        " column here.",
        "",
    ]


def gap_table(host, results):
    """Per hop at 48 kHz in 512-sample blocks: the plug-in in the host against the engine's own figures."""
    lines = ["Per hop at 48 kHz, 512-sample blocks:", "",
             "| Channels | Plug-in in the host | Engine, frame table (frame + sample I/O) | FFTW floor in the host's loop"
             " | FFTW floor, frame table | Plug-in / frame table's floor |",
             "|---|---:|---:|---:|---:|---:|"]
    for channels in CHANNELS:
        if not host.has(48000, channels, 512):
            continue
        hops = lambda c: c["audio_us"] * 48000 / 1.0e6 / 512
        net = statistics.median((run[(48000, channels, 512)]["plugin_us"] - run[(48000, channels, 512)]["null_us"])
                                / hops(run[(48000, channels, 512)]) for run in host.runs)
        floor = statistics.median(run[(48000, channels, 512)]["floor_us"] / hops(run[(48000, channels, 512)])
                                  for run in host.runs)
        split = results.split(48000, channels)
        engine = split["whole_us"] + split["sample_io_us"]
        warm = results.floor(48000, channels)
        lines.append("| %s | %.2f us | %.2f us | %.2f us | %.2f us | %.2f |" % (
            channel_name(channels), net, engine, floor, warm, net / warm))
    return lines


def kept_editor_section(path):
    """The "## Editor" section of the existing report: its figures need a display and
    come from scripts/maintainer/editor-bench.sh, so a run of this report keeps them as they are."""
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return []
    start = text.find("\n## Editor\n")
    if start < 0:
        return []
    end = text.find("\n## ", start + 1)
    section = text[start + 1:] if end < 0 else text[start + 1:end + 1]
    return [""] + section.rstrip("\n").split("\n")


if __name__ == "__main__":
    main()
