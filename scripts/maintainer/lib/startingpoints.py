"""The manual's starting points, measured: each starting point's settings applied by
calverin-render to reverberant material of its kind, against the defaults on the same
material.

The material is synthetic and seeded (lib/synthetic.py): dry speech-like, sung and
instrument-like takes of 10 s at 48 kHz, played in the image-source shoebox room of the
quality report (7 x 5.2 x 3.1 m, T30 0.77 s). Every take is processed with --learn, so the
decay is what the renderer learns from the whole take.

For each row it reports:
- tail removed: input over output energy where the dry take is silent and only the room
  is heard (from 20 ms after each stop), in dB;
- direct change: the output's component along the dry take over the input's, where the
  dry take sounds, in dB (0 dB: the direct sound kept as it was);
- spectral distance: the log-spectral distance to the dry take, in dB (the RMS over
  frequency of the difference of the two log spectra, averaged over the frames where the
  dry take sounds), of the input and of the output: lower is closer to the dry take.

scripts/maintainer/starting-points.py writes or checks the manual's table with these;
the docs test (tests/docs/test_docs.py) checks it too.
"""

import json
import os
import re
import subprocess
import sys

import numpy as np
import soundfile

from . import synthetic as synth
from .quality import PEAK, SAMPLE_RATE, SECONDS, direct_mask, energy_ratio_db, projection, tail_mask

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
MANUAL = os.path.join(ROOT, "docs", "manual.md")
BEGIN, END = "<!-- starting-points table: begin -->", "<!-- starting-points table: end -->"

DEFAULTS = {"reduction": 45.0, "sensitivity": 50.0, "preserve": 75.0}

# (key, name in the manual, material, material seed, settings, largest direct-sound change
# in dB). Each row's settings remove the most tail energy, in a sweep of Reduction 40 to 75,
# Sensitivity 35 to 55 and Preserve 80 to 100, for which the direct sound changes by no
# more than the row's budget (rounded to a setting nearby where the sweep was flat).
STARTING_POINTS = (
    ("dialogue", "Dialogue", "speech-like", 11, {"reduction": 70.0, "sensitivity": 35.0, "preserve": 90.0}, -1.5),
    ("vocals", "Sung vocals", "sung", 21, {"reduction": 50.0, "sensitivity": 35.0, "preserve": 100.0}, -2.0),
    ("instruments", "Acoustic instruments", "instrument-like", 12, {"reduction": 65.0, "sensitivity": 35.0, "preserve": 100.0}, -2.0),
    ("corpus", "Speech corpora for machine learning", "speech-like", 13, {"reduction": 65.0, "sensitivity": 45.0, "preserve": 90.0}, -1.0),
)

GENERATORS = {"speech-like": synth.speech_like, "sung": synth.sung_like, "instrument-like": synth.instrument_like}

# How far the product may drift from the published table before the docs test fails:
# a tenth of a decibel more than the table's rounding, and one step of the decay.
TOLERANCES = {"decay": 0.011, "tail": 0.15, "direct": 0.06, "distance_in": 0.15, "distance_out": 0.15}


def reverberant_take(material, seed):
    """(dry, wet) at the same scale, the wet take peaking at -1 dBFS."""
    dry = GENERATORS[material](SECONDS, SAMPLE_RATE, seed)
    wet = synth.convolve(dry, synth.image_source_room(SAMPLE_RATE))
    scale = PEAK / np.max(np.abs(wet))
    return dry * scale, wet * scale


def render(binary, source, destination, settings, extra=()):
    """Runs calverin-render with --learn and the settings; returns the learned decay."""
    report = destination + ".json"
    command = [binary, "-q", "--learn", "--float", "--report", report, "-o", destination, *extra]
    for name, value in settings.items():
        command += ["--" + name, "%g" % value]
    result = subprocess.run(command + [source], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("calverin-render failed: " + result.stderr.strip())
    with open(report) as f:
        return json.load(f)[0]["learnedDecay"]


def log_spectral_distance(x, reference, mask, size=2048, hop=512):
    """Mean over the frames where mask holds of the RMS over frequency of the difference
    of the two spectra in dB; each spectrum floored 80 dB below the reference's loudest bin."""
    window = np.hanning(size)
    frames = [i for i in range(0, len(x) - size, hop) if mask[i + size // 2]]
    spectrum = lambda s: np.array([np.abs(np.fft.rfft(window * s[i:i + size])) ** 2 for i in frames])
    ref, out = spectrum(reference), spectrum(x)
    floor = ref.max() * 1e-8
    difference = 10.0 * np.log10(np.maximum(out, floor)) - 10.0 * np.log10(np.maximum(ref, floor))
    return float(np.mean(np.sqrt(np.mean(difference**2, axis=1))))


def measure_row(binary, work, key, material, seed, settings):
    """The figures of one starting point and of the defaults on the same take."""
    dry, wet = reverberant_take(material, seed)
    source = os.path.join(work, key + "-input.wav")
    soundfile.write(source, wet, SAMPLE_RATE, subtype="FLOAT")
    tails, direct = tail_mask(dry), direct_mask(dry)
    distance_in = log_spectral_distance(wet, dry, direct)
    rows = {}

    for label, values in (("defaults", DEFAULTS), ("point", settings)):
        output = os.path.join(work, "%s-%s.wav" % (key, label))
        decay = render(binary, source, output, values)
        out = soundfile.read(output)[0]
        rows[label] = {
            "decay": decay,
            "tail": energy_ratio_db(wet, out, tails),
            "direct": 20.0 * np.log10(projection(out, dry, direct) / projection(wet, dry, direct)),
            "distance_in": distance_in,
            "distance_out": log_spectral_distance(out, dry, direct),
        }
    return rows, source


def measure_all(binary, work):
    """{key: {"defaults": figures, "point": figures}} and {key: input path}."""
    figures, inputs = {}, {}
    for key, _, material, seed, settings, _ in STARTING_POINTS:
        figures[key], inputs[key] = measure_row(binary, work, key, material, seed, settings)
    return figures, inputs


def settings_text(values):
    return "%g / %g / %g" % (values["reduction"], values["sensitivity"], values["preserve"])


def table(figures):
    lines = [
        BEGIN,
        "| Starting point | Material | Reduction / Sensitivity / Preserve (%) | Learned decay | Tail removed | Direct change | Spectral distance: input → output |",
        "|---|---|---|---:|---:|---:|---:|",
    ]
    for key, name, material, _, settings, _ in STARTING_POINTS:
        for label, values, title in (("point", settings, "**%s**" % name), ("defaults", DEFAULTS, "defaults, same take")):
            f = figures[key][label]
            lines.append("| %s | %s | %s | %.2f s | %.1f dB | %+.2f dB | %.1f → %.1f dB |" % (
                title, material, settings_text(values), f["decay"], f["tail"], f["direct"], f["distance_in"], f["distance_out"]))
    lines.append(END)
    return "\n".join(lines)


ROW = re.compile(r"^\| (.+?) \| (.+?) \| ([0-9.]+) / ([0-9.]+) / ([0-9.]+) \| ([0-9.]+) s \| ([0-9.]+) dB \| ([+-][0-9.]+) dB \| ([0-9.]+) → ([0-9.]+) dB \|$")


def published(path=MANUAL):
    """The table in the manual as {key: {label: figures}}, in the order of STARTING_POINTS."""
    text = open(path).read()
    body = text[text.index(BEGIN):text.index(END)]
    rows = [ROW.match(line) for line in body.splitlines()]
    rows = [m for m in rows if m]
    figures = {}
    for i, (key, *_) in enumerate(STARTING_POINTS):
        for label, m in (("point", rows[2 * i]), ("defaults", rows[2 * i + 1])):
            figures.setdefault(key, {})[label] = {
                "settings": tuple(float(m.group(k)) for k in (3, 4, 5)),
                "decay": float(m.group(6)), "tail": float(m.group(7)), "direct": float(m.group(8)),
                "distance_in": float(m.group(9)), "distance_out": float(m.group(10)),
            }
    return figures


def drift(measured, table_figures):
    """Texts naming every published figure that the product no longer gives."""
    problems = []
    for key, _, _, _, settings, _ in STARTING_POINTS:
        for label, values in (("point", settings), ("defaults", DEFAULTS)):
            row = table_figures[key][label]
            expected_settings = (values["reduction"], values["sensitivity"], values["preserve"])
            if row["settings"] != expected_settings:
                problems.append("%s %s: the table's settings %s are not the script's %s" % (key, label, row["settings"], expected_settings))
            for name, tolerance in TOLERANCES.items():
                if abs(measured[key][label][name] - row[name]) > tolerance:
                    problems.append("%s %s: %s is %.3f, the table says %.3f (tolerance %.3f)" % (
                        key, label, name, measured[key][label][name], row[name], tolerance))
    return problems


def write_table(figures, path=MANUAL):
    text = open(path).read()
    start, end = text.index(BEGIN), text.index(END) + len(END)
    with open(path, "w") as f:
        f.write(text[:start] + table(figures) + text[end:])
