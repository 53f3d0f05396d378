#!/usr/bin/python3
"""Writes the bundled example: nine seconds of speech-like material in a room with a
decay time of 1.2 s, 48 kHz mono 24-bit FLAC, and beside it a JSON file with the room's
true decay and the exposed tails (where only the room is heard) used to measure what
the renderer removes. Deterministic: running it again gives the same files."""

import json
import os
import sys

import numpy as np
import soundfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lib import synthetic as synth  # noqa: E402

SAMPLE_RATE = 48000
SECONDS = 9.0
ROOM_DECAY = 1.2
PEAK = 10.0 ** (-1.0 / 20.0)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    stem = os.path.join(root, "examples", "reverberant-speech")
    dry = synth.speech_like(SECONDS, SAMPLE_RATE, seed=7)
    wet = synth.convolve(dry, synth.exponential_room(ROOM_DECAY, SAMPLE_RATE, seed=8))
    wet *= PEAK / np.max(np.abs(wet))
    soundfile.write(stem + ".flac", wet, SAMPLE_RATE, subtype="PCM_24")

    description = {
        "sample_rate": SAMPLE_RATE,
        "room_model": "exponential noise, direct-to-reverberant ratio 0 dB",
        "room_decay_seconds": ROOM_DECAY,
        "exposed_tails_seconds": [[round(a / SAMPLE_RATE, 3), round(b / SAMPLE_RATE, 3)]
                                  for a, b in synth.exposed_tails(dry, SAMPLE_RATE)],
    }
    with open(stem + ".json", "w") as f:
        f.write(json.dumps(description, indent=1).replace("[\n   ", "[").replace(",\n   ", ", ").replace("\n  ]", "]") + "\n")
    print("wrote", stem + ".flac", "and", stem + ".json")


if __name__ == "__main__":
    main()
