#!/usr/bin/python3
"""What the renderer did to the bundled example: the decay it learned against the
room's true decay, the energy it removed from the exposed tails (listed in the JSON file
beside the example), and a before/after spectrogram as a PNG image.

Usage: scripts/example-report.py --input examples/reverberant-speech.flac
           --output OUT.flac --render-log LOG --png SPECTROGRAM.png
(scripts/main.sh runs it after calverin-render --learn, and
scripts/maintainer/manual-figures.sh for docs/example-spectrogram.png.)
"""

import argparse
import json
import os
import re

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import soundfile  # noqa: E402

FFT_SIZE = 1024
HOP = 256
TOP_HZ = 10000.0
RANGE_DB = 80.0


def spectrogram_db(x):
    """Short-time power in dB, scaled so that a full-scale sine on a bin reads 0 dB."""
    window = np.hanning(FFT_SIZE)
    frames = 1 + (len(x) - FFT_SIZE) // HOP
    index = np.arange(FFT_SIZE)[None, :] + HOP * np.arange(frames)[:, None]
    power = np.abs(np.fft.rfft(x[index] * window, axis=1)) ** 2 / (np.sum(window) / 2.0) ** 2
    return 10.0 * np.log10(power.T + 1e-20)


def tail_reduction_db(before, after, tails, sample_rate):
    mask = np.zeros(len(before), dtype=bool)
    for start, end in tails:
        mask[int(start * sample_rate):int(end * sample_rate)] = True
    return 10.0 * np.log10(np.sum(before[mask] ** 2) / np.sum(after[mask] ** 2)), np.sum(mask) / sample_rate


def plot(before, after, sample_rate, title, path):
    panels = [("Before: reverberant input", spectrogram_db(before)), ("After: " + title, spectrogram_db(after))]
    top = np.ceil(max(p[1].max() for p in panels) / 10.0) * 10.0
    extent = [0.0, len(before) / sample_rate, 0.0, sample_rate / 2000.0]
    figure, axes = plt.subplots(2, 1, figsize=(10, 6.4), sharex=True, sharey=True)

    for axis, (label, image) in zip(axes, panels):
        shown = axis.imshow(image, origin="lower", aspect="auto", extent=extent, cmap="magma",
                            vmin=top - RANGE_DB, vmax=top, interpolation="nearest")
        axis.set_ylim(0.0, TOP_HZ / 1000.0)
        axis.set_ylabel("kHz")
        axis.set_title(label, loc="left", fontsize=11)

    axes[-1].set_xlabel("seconds")
    figure.colorbar(shown, ax=axes, label="dB (full-scale sine = 0)", shrink=0.9)
    figure.savefig(path, dpi=100, metadata={"Software": None})
    plt.close(figure)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--input", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--render-log", required=True)
    parser.add_argument("--png", required=True)
    args = parser.parse_args()

    with open(os.path.splitext(args.input)[0] + ".json") as f:
        truth = json.load(f)
    with open(args.render_log) as f:
        log = f.read()

    before, sample_rate = soundfile.read(args.input)
    after, _ = soundfile.read(args.output)
    reduction, seconds = tail_reduction_db(before, after, truth["exposed_tails_seconds"], sample_rate)
    learned = re.search(r"learned decay ([0-9.]+) s", log)
    decay = learned.group(1) + " s" if learned else "none (" + log.strip().splitlines()[0] + ")"

    plot(before, after, sample_rate, "calverin-render --learn (decay %s, tails %.1f dB lower)" % (decay, reduction), args.png)
    print("Learned decay:  %s (the room's true decay: %.2f s)" % (decay, truth["room_decay_seconds"]))
    print("Tail reduction: %.1f dB in the exposed tails (%.1f s of them)" % (reduction, seconds))
    print("Spectrogram:    %s" % args.png)


if __name__ == "__main__":
    main()
