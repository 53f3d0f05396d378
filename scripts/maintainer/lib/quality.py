"""The quality report's takes and measures, shared by the report, the golden renders and
the manual's starting points: the rooms and materials, and where and how a render is
measured against the dry material."""

import numpy as np

from . import synthetic as synth

SAMPLE_RATE = 48000
SECONDS = 10.0
PEAK = 10.0 ** (-1.0 / 20.0)

EXPONENTIAL_DECAYS = (0.3, 0.6, 1.0, 1.6, 2.5)
MATERIALS = (("speech-like", synth.speech_like, 11), ("instrument-like", synth.instrument_like, 12))


def rooms():
    """(name, model, impulse response, true decay in seconds)."""
    for i, decay in enumerate(EXPONENTIAL_DECAYS):
        yield ("exp-%.1fs" % decay, "exponential noise", synth.exponential_room(decay, SAMPLE_RATE, seed=100 + i), decay)
    h = synth.image_source_room(SAMPLE_RATE)
    yield ("shoebox 7x5.2x3.1 m", "image source", h, synth.measured_decay(h, SAMPLE_RATE))


def tail_mask(dry):
    mask = np.zeros(len(dry), dtype=bool)
    for start, end in synth.exposed_tails(dry, SAMPLE_RATE):
        mask[start:end] = True
    return mask


def direct_mask(dry):
    active, hop = synth.activity(dry, SAMPLE_RATE)
    mask = np.zeros(len(dry), dtype=bool)
    mask[: len(active) * hop] = np.repeat(active, hop)
    return mask


def energy_ratio_db(a, b, mask):
    return 10.0 * np.log10(np.sum(a[mask] ** 2) / np.sum(b[mask] ** 2))


def projection(x, dry, mask):
    return np.dot(x[mask], dry[mask]) / np.dot(dry[mask], dry[mask])
