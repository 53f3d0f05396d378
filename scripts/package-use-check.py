"""The Python use check of the installed python3-calverin (scripts/test-package.sh)."""

import numpy as np

import calverin

RATE = 48000
rng = np.random.default_rng(7)
# A second of noise in a room with a 0.8 s decay, then the room's tail alone.
room = np.exp(-6.9 * np.arange(RATE) / (0.8 * RATE)) * rng.standard_normal(RATE)
audio = np.convolve(rng.standard_normal(RATE), room)[: 2 * RATE].astype(np.float32)
audio /= np.abs(audio).max()

dry = calverin.process(audio, RATE, reduction=80.0, decay=0.8)
assert dry.shape == audio.shape and dry.dtype == np.float32 and np.isfinite(dry).all()
tail_before, tail_after = np.sum(audio[RATE + 4800 :] ** 2), np.sum(dry[RATE + 4800 :] ** 2)
assert tail_after < 0.5 * tail_before, f"the tail kept {tail_after / tail_before:.0%} of its energy"
print(f"calverin.process on numpy data ({calverin.__file__}): tail energy {tail_after / tail_before:.1%} of the input's")
