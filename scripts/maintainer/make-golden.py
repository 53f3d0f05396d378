#!/usr/bin/python3
"""Writes tests/golden: the renderer's output for the bundled example and for every room
and material of the quality report, learned as the plug-in's LEARN learns (the first 8 s,
--learn-from 0:8) and with the room's true decay, as the
reference that GoldenRenderTests holds every later build to.

Inputs are the quality report's reverberant material quantised to 24 bits and stored as
FLAC, so the test reads exactly the samples that were rendered. Outputs are the renderer's
float samples, stored as their four byte planes (lowest byte first) one after the other,
gzip-compressed: the sign-and-exponent plane compresses well, which plain float data does
not. Float samples hardly compress otherwise, so the fixed-decay renders keep only their
first FIXED_DECAY_SECONDS (the whole file is still rendered and its length checked); the
learned renders are kept whole. golden.json lists every case with its arguments, the
frames kept and rendered, and the decay learned.

Usage: scripts/maintainer/make-golden.py --render BUILD/tools/calverin-render
Run it only to re-base the reference, on a build whose sound is known to be right.
"""

import argparse
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import soundfile

# The plug-in's own LEARN: one capture from the start of the take.
LEARN_AS_THE_PLUGIN = ["--learn-from", "0:8"]

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lib import quality as report  # noqa: E402
from lib import synthetic as synth  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GOLDEN = os.path.join(ROOT, "tests", "golden")
EXAMPLE = "examples/reverberant-speech.flac"
EXAMPLE_DECAY = 1.2
FIXED_DECAY_SECONDS = 2.0


def slug(text):
    return re.sub(r"[^a-z0-9.]+", "-", text.lower()).strip("-")


def write_input(room, material):
    """The reverberant material as 24-bit FLAC; returns its path relative to the root."""
    _, _, h, _ = room
    _, generate, seed = material
    dry = generate(report.SECONDS, report.SAMPLE_RATE, seed)
    wet = synth.convolve(dry, h)
    wet = wet * report.PEAK / np.max(np.abs(wet))
    quantised = np.round(wet * 2.0**23) / 2.0**23
    relative = os.path.join("tests", "golden", "%s-%s.flac" % (slug(room[0]), slug(material[0])))
    soundfile.write(os.path.join(ROOT, relative), quantised, report.SAMPLE_RATE, subtype="PCM_24")
    return relative


def write_planes(samples, path):
    """Float samples (frames x channels, interleaved) as four gzipped byte planes."""
    data = np.ascontiguousarray(samples, dtype="<f4").view(np.uint8).reshape(-1, 4)
    with gzip.open(path, "wb", compresslevel=9) as f:
        for plane in range(4):
            f.write(data[:, plane].tobytes())


def render_case(binary, work, name, source, arguments):
    destination = os.path.join(work, name + ".wav")
    command = [binary, *arguments, "--float", os.path.join(ROOT, source), "-o", destination]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("calverin-render failed: " + result.stderr.strip())

    samples, sample_rate = soundfile.read(destination, dtype="float32", always_2d=True)
    kept = samples if "--learn-from" in arguments else samples[: int(FIXED_DECAY_SECONDS * sample_rate)]
    output = name + ".f32.gz"
    write_planes(kept, os.path.join(GOLDEN, output))
    learned = re.search(r"learned decay ([0-9.]+) s", result.stdout)
    case = {"name": name, "input": source, "arguments": arguments, "output": output,
            "channels": samples.shape[1], "frames": kept.shape[0], "renderedFrames": samples.shape[0],
            "sampleRate": sample_rate}
    if "--learn-from" in arguments:
        case["learnedDecay"] = float(learned.group(1)) if learned else None
    print("%-44s %s" % (name, result.stdout.strip().splitlines()[0]))
    return case


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--render", required=True, help="path of the calverin-render binary")
    args = parser.parse_args()

    shutil.rmtree(GOLDEN, ignore_errors=True)
    os.makedirs(GOLDEN)
    sources = [("example", EXAMPLE, EXAMPLE_DECAY)]

    for room in report.rooms():
        for material in report.MATERIALS:
            true_decay = min(max(room[3], 0.1), 3.0)
            sources.append(("%s-%s" % (slug(room[0]), slug(material[0])), write_input(room, material), true_decay))

    cases = []
    with tempfile.TemporaryDirectory(prefix="calverin-golden-") as work:
        for name, source, true_decay in sources:
            cases.append(render_case(args.render, work, name + "-learn", source, LEARN_AS_THE_PLUGIN))
            cases.append(render_case(args.render, work, name + "-decay", source, ["--decay", "%.2f" % true_decay]))

    with open(os.path.join(GOLDEN, "golden.json"), "w") as f:
        json.dump({"cases": cases}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
