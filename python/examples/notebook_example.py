#!/usr/bin/python3
"""The notebook example of docs/python.md, cell by cell: load, learn, process, plot.

    PYTHONPATH=build/python /usr/bin/python3 python/examples/notebook_example.py [docs/python-spectrogram.png]
"""

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # no display needed; in a notebook, leave this out
import matplotlib.pyplot as plt
import numpy as np
import soundfile as sf

import calverin

ROOT = Path(__file__).resolve().parents[2]
picture = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "docs" / "python-spectrogram.png"

# %% Load a take: float32, shape (frames,) for this mono file.
audio, rate = sf.read(ROOT / "examples" / "reverberant-speech.flac", dtype="float32")

# %% Learn the room's decay time from the whole take.
learned = calverin.learn(audio, rate)
print(learned.message)

# %% Process with the learned decay and a little more reduction than the default.
dry = calverin.process(audio, rate, decay=learned.decay, reduction=60.0)

# %% Before and after.
fig, axes = plt.subplots(2, 1, figsize=(9, 5.5), sharex=True, constrained_layout=True)
for ax, signal, title in [(axes[0], audio, "Before: reverberant speech"),
                          (axes[1], dry, f"After: calverin.process, decay {learned.decay:.2f} s, reduction 60 %")]:
    with np.errstate(divide="ignore"):  # the take starts in digital silence
        ax.specgram(signal, NFFT=1024, Fs=rate, noverlap=768, cmap="magma", vmin=-130, vmax=-30)
    ax.set(title=title, ylabel="Hz", ylim=(0, 8000))
axes[1].set_xlabel("seconds")
fig.savefig(picture, dpi=90)
print(f"wrote {picture}")
