#!/usr/bin/python3
"""Quality report of the de-reverberation: synthetic rooms of known decay applied to
speech-like and instrument-like material, processed by calverin-render as a user would
(--learn, default settings), measured against the dry material.

For every room and material it reports:
- the decay learned from the first 8 s (what LEARN in the plug-in hears when pressed at
  the start: --learn-from 0:8) and from the whole take (--learn), against the room's
  true decay (error in percent);
- the tail energy removed: input energy over output energy, in dB, inside the exposed
  tails (where the dry material is silent and only the room is heard), once with the
  learned decay and once with the true decay given as --decay;
- the change of the direct sound's level: the output's projection onto the dry signal
  over the input's, in dB, where the dry material sounds.

It then repeats the learning on takes that open with 9 s of steady sound (a held chord:
no exposed tail in the first 8 s) before the same material, and measures the batch
throughput of -j 2 against -j 1.

Usage: scripts/maintainer/quality-report.py --render BUILD/tools/calverin-render [--out docs/quality-report.md]
(scripts/maintainer/quality-report.sh builds the renderer and runs this).
"""

import argparse
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np
import soundfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lib import synthetic as synth  # noqa: E402
from lib.quality import (MATERIALS, PEAK, SAMPLE_RATE, SECONDS, direct_mask, energy_ratio_db,  # noqa: E402
                         projection, rooms, tail_mask)


def render(binary, source, destination, arguments):
    """Runs the renderer; returns its standard output."""
    command = [binary, *arguments, "--float", source, "-o", destination]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("calverin-render failed: " + result.stderr.strip())
    return result.stdout


def learned_decay(report):
    """The decay from the renderer's learning line, or None with the reason."""
    match = re.search(r"learned decay ([0-9.]+) s", report)
    if match:
        return float(match.group(1)), ""
    reason = re.search(r"no decay learned: ([^;]+);", report)
    return None, reason.group(1) if reason else "no report"


def steady_opening(seconds, sr):
    """A held chord (three organ-like notes, constant level) that stops abruptly at the
    end: steady sound with no exposed tail until it stops."""
    t = np.arange(int(seconds * sr)) / sr
    chord = np.zeros(len(t))
    for root in (196.0, 246.9, 293.7):
        for k in range(1, 9):
            chord += np.sin(2 * np.pi * k * root * t + k) / k
    fade = np.minimum(1.0, t / 0.2)
    return 0.02 * chord * fade


def measure(binary, work, room, material):
    name, model, h, true_decay = room
    material_name, generate, seed = material
    dry = generate(SECONDS, SAMPLE_RATE, seed)
    wet = synth.convolve(dry, h)
    scale = PEAK / np.max(np.abs(wet))
    wet, dry = wet * scale, dry * scale

    source = os.path.join(work, "input.wav")
    soundfile.write(source, wet, SAMPLE_RATE, subtype="FLOAT")
    learned_path = os.path.join(work, "learned.wav")
    true_path = os.path.join(work, "true.wav")
    first, reason = learned_decay(render(binary, source, learned_path, ["--learn-from", "0:8"]))
    learned, whole_reason = learned_decay(render(binary, source, learned_path, ["--learn"]))
    render(binary, source, true_path, ["--decay", "%.2f" % min(max(true_decay, 0.1), 3.0)])

    wet = soundfile.read(source)[0]
    out_learned = soundfile.read(learned_path)[0]
    out_true = soundfile.read(true_path)[0]
    tails, direct = tail_mask(dry), direct_mask(dry)

    return {
        "room": name,
        "model": model,
        "true": true_decay,
        "material": material_name,
        "first": first,
        "reason": reason,
        "first_error": percent_error(first, true_decay),
        "learned": learned,
        "whole_reason": whole_reason,
        "error": percent_error(learned, true_decay),
        "tail_learned": energy_ratio_db(wet, out_learned, tails),
        "tail_true": energy_ratio_db(wet, out_true, tails),
        "direct": 20.0 * np.log10(projection(out_learned, dry, direct) / projection(wet, dry, direct)),
        "tail_seconds": np.sum(tails) / SAMPLE_RATE,
    }


def percent_error(learned, true_decay):
    return None if learned is None else 100.0 * (learned - true_decay) / true_decay


STEADY_SECONDS = 9.0


def measure_steady_opening(binary, work, room, material):
    """A take that opens with steady sound: the first 8 s against the whole take."""
    name, model, h, true_decay = room
    material_name, generate, seed = material
    dry = np.concatenate([steady_opening(STEADY_SECONDS, SAMPLE_RATE), generate(SECONDS, SAMPLE_RATE, seed)])
    wet = synth.convolve(dry, h)
    wet *= PEAK / np.max(np.abs(wet))

    source = os.path.join(work, "steady.wav")
    soundfile.write(source, wet, SAMPLE_RATE, subtype="FLOAT")
    output = os.path.join(work, "steady-out.wav")
    first, reason = learned_decay(render(binary, source, output, ["--learn-from", "0:8"]))
    learned, whole_reason = learned_decay(render(binary, source, output, ["--learn"]))
    return {
        "room": name,
        "true": true_decay,
        "material": material_name,
        "first": first,
        "reason": reason,
        "learned": learned,
        "whole_reason": whole_reason,
        "error": percent_error(learned, true_decay),
    }


def measure_throughput(binary, work, files=4, seconds=20.0):
    """Wall-clock and CPU time of one batch rendered with -j 1 and with -j 2."""
    rng = np.random.default_rng(5)
    room = synth.exponential_room(0.8, SAMPLE_RATE, seed=7)
    inputs = []
    phrase = synth.speech_like(SECONDS, SAMPLE_RATE, 11)
    for i in range(files):
        dry = np.concatenate([np.roll(phrase, 4801 * (i + k)) for k in range(int(seconds / SECONDS))])
        wet = np.stack([synth.convolve(dry, room), synth.convolve(np.roll(dry, 17), room)], axis=1)
        wet *= PEAK / np.max(np.abs(wet)) * rng.uniform(0.7, 1.0)
        path = os.path.join(work, "batch-%d.wav" % i)
        soundfile.write(path, wet, SAMPLE_RATE, subtype="PCM_24")
        inputs.append(path)

    results = {}
    for jobs in (1, 2):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        command = [binary, "-q", "-j", str(jobs), "--learn", *inputs, "-o", os.path.join(work, "batch-out-%d" % jobs)]
        if subprocess.run(command).returncode != 0:
            sys.exit("calverin-render failed in the throughput batch")
        wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        results[jobs] = {"wall": wall, "cpu": cpu}

    load = os.getloadavg()[0]
    return {"files": files, "seconds": seconds, "results": results, "cores": os.cpu_count(), "load": load}


def error_summary(rows, key):
    errors = [abs(r[key]) for r in rows if r[key] is not None]
    if not errors:
        return "learned no decay in %d cases" % len(rows)
    return "learned a decay in %d of %d cases, mean absolute error %.1f %% (largest %.1f %%)" % (
        len(errors), len(rows), np.mean(errors), max(errors))


def version(binary):
    return subprocess.run([binary, "--version"], capture_output=True, text=True).stdout.strip()


def decay_text(value, reason):
    return "%.2f s" % value if value is not None else "none (%s)" % reason


def error_text(value):
    return "%+.1f %%" % value if value is not None else "-"


def write_report(rows, steady_rows, throughput, binary, path):
    lines = [
        "# De-reverberation quality report",
        "",
        "Generated by `scripts/maintainer/quality-report.sh` with %s (default settings: reduction 45 %%, sensitivity 50 %%,"
        " preserve 75 %%, output 0 dB). Every signal is synthetic and seeded, so the report is reproducible." % version(binary),
        "",
        "Rooms: five exponentially decaying noise tails (the statistical room model: a unit direct sound plus",
        "Gaussian noise falling 60 dB in the stated time, direct-to-reverberant energy ratio 0 dB) and one",
        "rectangular room simulated with the image-source method (7 x 5.2 x 3.1 m, reflection coefficient 0.9",
        "on every wall, 80 Hz high-pass), whose true decay is its T30 measured by Schroeder integration.",
        "Material: %.0f s at 48 kHz mono of speech-like syllables (moving formants over a gliding voice, fricatives," % SECONDS,
        "pauses between words and phrases) and of instrument-like phrases (wind-like notes that stop abruptly,",
        "plucked notes, rests).",
        "",
        "- First 8 s: the decay learned from the first 8 s (`calverin-render --learn-from 0:8`, what LEARN in the",
        "  plug-in hears when pressed at the start), and its error against the true decay.",
        "- Whole take: the decay learned from the whole take (`calverin-render --learn`: the median of successive",
        "  8 s captures), and its error.",
        "- Tail removed: input over output energy in the exposed tails (the dry material silent, from 20 ms after",
        "  each stop), processed with the whole take's learned decay, and with the true decay given as `--decay`.",
        "- Direct change: the level of the output's component along the dry signal, relative to the input's,",
        "  where the dry material sounds (0 dB: the direct sound is kept as it was).",
        "",
        "| Room | Model | True decay | Material | First 8 s | Error | Whole take | Error | Tail removed (learned) | Tail removed (true decay) | Direct change |",
        "|---|---|---:|---|---:|---:|---:|---:|---:|---:|---:|",
    ]

    for r in rows:
        lines.append("| %s | %s | %.2f s | %s | %s | %s | %s | %s | %.1f dB | %.1f dB | %+.2f dB |" % (
            r["room"], r["model"], r["true"], r["material"], decay_text(r["first"], r["reason"]), error_text(r["first_error"]),
            decay_text(r["learned"], r["whole_reason"]), error_text(r["error"]),
            r["tail_learned"], r["tail_true"], r["direct"]))

    lines += [
        "",
        "Summary: first 8 s %s; whole take %s;" % (error_summary(rows, "first_error"), error_summary(rows, "error")),
        "tail energy removed %.1f to %.1f dB with the learned decay; direct sound changed by %+.2f to %+.2f dB."
        % (min(r["tail_learned"] for r in rows), max(r["tail_learned"] for r in rows),
           min(r["direct"] for r in rows), max(r["direct"] for r in rows)),
        "",
        "## Takes that open with steady sound",
        "",
        "The same rooms and material, after %.0f s of a held chord (three organ-like notes at a constant level," % STEADY_SECONDS,
        "stopping abruptly): the first 8 s hold no exposed tail, so learning from them finds no room.",
        "",
        "| Room | True decay | Material | First 8 s | Whole take | Error |",
        "|---|---:|---|---:|---:|---:|",
    ]

    for r in steady_rows:
        lines.append("| %s | %.2f s | %s | %s | %s | %s |" % (
            r["room"], r["true"], r["material"], decay_text(r["first"], r["reason"]),
            decay_text(r["learned"], r["whole_reason"]), error_text(r["error"])))

    within = [r for r in steady_rows if r["error"] is not None and abs(r["error"]) <= 15.0]
    lines += [
        "",
        "Summary: the whole take %s; within 15 %% of the room in %d of %d takes."
        % (error_summary(steady_rows, "error"), len(within), len(steady_rows)),
        "Over both tables the whole take %s." % error_summary(rows + steady_rows, "error"),
        "",
        "## Batch throughput",
        "",
        "%d stereo files of %.0f s at 48 kHz, `calverin-render -q --learn -j N` into a folder, on %d cores:"
        % (throughput["files"], throughput["seconds"], throughput["cores"]),
        "",
        "| Jobs | Wall clock | CPU time | Audio per wall-clock second |",
        "|---:|---:|---:|---:|",
    ]

    audio = throughput["files"] * throughput["seconds"]
    for jobs, r in sorted(throughput["results"].items()):
        lines.append("| %d | %.1f s | %.1f s | %.0f s |" % (jobs, r["wall"], r["cpu"], audio / r["wall"]))

    one, two = throughput["results"][1], throughput["results"][2]
    lines += [
        "",
        "`-j 2` renders the batch %.2f times as fast as `-j 1` (load average %.1f when the measurement ended:"
        % (one["wall"] / two["wall"], throughput["load"]),
        "on a machine shared with other work the ratio is lower than on an idle one).",
        "",
    ]

    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--render", required=True, help="path of the calverin-render binary")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                                      "docs", "quality-report.md"))
    args = parser.parse_args()

    rows, steady_rows = [], []
    with tempfile.TemporaryDirectory(prefix="calverin-quality-") as work:
        for room in rooms():
            for material in MATERIALS:
                row = measure(args.render, work, room, material)
                rows.append(row)
                print("%-20s %-16s true %.2f s  first 8 s %-5s  whole %-5s  tail %5.1f dB (true decay %5.1f dB)  direct %+.2f dB" % (
                    row["room"], row["material"], row["true"],
                    "%.2f" % row["first"] if row["first"] is not None else "none",
                    "%.2f" % row["learned"] if row["learned"] is not None else "none",
                    row["tail_learned"], row["tail_true"], row["direct"]))
                row = measure_steady_opening(args.render, work, room, material)
                steady_rows.append(row)
                print("%-20s %-16s steady opening: first 8 s %-5s  whole %-5s" % (
                    row["room"], row["material"],
                    "%.2f" % row["first"] if row["first"] is not None else "none",
                    "%.2f" % row["learned"] if row["learned"] is not None else "none"))

        throughput = measure_throughput(args.render, work)
        print("throughput: -j 1 %.1f s, -j 2 %.1f s" % (throughput["results"][1]["wall"], throughput["results"][2]["wall"]))

    write_report(rows, steady_rows, throughput, args.render, args.out)
    print("wrote", args.out)


if __name__ == "__main__":
    main()
