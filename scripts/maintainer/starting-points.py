#!/usr/bin/python3
"""Writes or checks the manual's starting points (the table in docs/manual.md, measured by
lib/startingpoints.py) and draws their pictures.

Usage:
  starting-points.py --render BIN --write [--pictures DIR --editor-picture BIN]
      rewrites the table in docs/manual.md (and draws the pictures)
  starting-points.py --render BIN --check
      exits 1 when the product's figures differ from the table by more than the tolerances
      of lib/startingpoints.py
(scripts/maintainer/manual-figures.sh builds the programs and runs the first form.)
"""

import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
import soundfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lib.quality import SAMPLE_RATE  # noqa: E402
from lib.startingpoints import MANUAL, STARTING_POINTS, drift, measure_all, published, table, write_table  # noqa: E402


def spectrogram_picture(before, after, title, path):
    """Before and after, one above the other, 0 to 8 kHz, 70 dB of range: a small PNG."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from PIL import Image

    figure, axes = plt.subplots(2, 1, figsize=(7.2, 3.8), dpi=100, sharex=True)
    top = None
    for axis, signal, label in ((axes[0], before, "before"), (axes[1], after, "after")):
        spectrum, freqs, times, image = axis.specgram(signal, NFFT=1024, Fs=SAMPLE_RATE, noverlap=768, cmap="magma",
                                                      scale="dB", mode="psd")
        top = top if top is not None else 10.0 * np.log10(spectrum.max())
        image.set_clim(top - 70.0, top)
        axis.set_ylim(0, 8000)
        axis.set_yticks([0, 2000, 4000, 6000, 8000], ["0", "2", "4", "6", "8"])
        axis.set_ylabel("kHz")
        axis.text(0.01, 0.85, label, transform=axis.transAxes, color="white", fontsize=9)
    axes[0].set_title(title, fontsize=10)
    axes[1].set_xlabel("seconds")
    figure.tight_layout()
    figure.savefig(path)
    plt.close(figure)
    Image.open(path).convert("RGB").quantize(colors=64).save(path, optimize=True)


def editor_picture(binary, source, settings, path):
    """The real editor painted offscreen after LEARN on the take and 4.5 s of it played
    at these settings."""
    command = [binary, source, path, "--at", "4.5", "--learn"]
    for name, value in settings.items():
        command += ["--" + name, "%g" % value]
    if not os.environ.get("DISPLAY"):
        command = ["xvfb-run", "-a"] + command
    subprocess.run(command, check=True)
    from PIL import Image
    Image.open(path).convert("RGB").quantize(colors=128).save(path, optimize=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--render", required=True, help="path of calverin-render")
    parser.add_argument("--write", action="store_true", help="rewrite the table in docs/manual.md")
    parser.add_argument("--check", action="store_true", help="compare the product with the table")
    parser.add_argument("--pictures", help="folder for the spectrograms (and the editor pictures)")
    parser.add_argument("--editor-picture", help="path of calverin-editor-picture")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="calverin-starting-points-") as work:
        figures, inputs = measure_all(args.render, work)
        print(table(figures))

        if args.check:
            problems = drift(figures, published())
            for problem in problems:
                print(problem, file=sys.stderr)
            return 1 if problems else 0

        if args.write:
            write_table(figures)
            print("wrote the table into", MANUAL)

        if args.pictures:
            os.makedirs(args.pictures, exist_ok=True)
            for key, name, _, _, settings, _ in STARTING_POINTS:
                before = soundfile.read(inputs[key])[0]
                after = soundfile.read(os.path.join(work, key + "-point.wav"))[0]
                title = "%s: Reduction %g %%, Sensitivity %g %%, Preserve %g %%, Decay %.2f s (learned)" % (
                    name, settings["reduction"], settings["sensitivity"], settings["preserve"], figures[key]["point"]["decay"])
                spectrogram_picture(before, after, title, os.path.join(args.pictures, "spectrogram-%s.png" % key))
                if args.editor_picture:
                    editor_picture(args.editor_picture, inputs[key], settings, os.path.join(args.pictures, "editor-%s.png" % key))
            print("wrote the pictures into", args.pictures)
    return 0


if __name__ == "__main__":
    sys.exit(main())
