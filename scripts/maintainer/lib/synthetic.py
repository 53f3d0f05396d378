"""Deterministic synthetic material and rooms for the bundled example and the quality report.

Everything here is generated from seeds, so the example and the report can be rebuilt
bit for bit. Material: speech-like syllables (voiced harmonics shaped by moving formants,
fricative noise, pauses between words and phrases), sung phrases (held vowels with
vibrato) and instrument-like phrases (sustained wind-like notes that stop abruptly, and
plucked notes). Rooms: an exponentially decaying noise tail of a given decay time, or a
shoebox room simulated with the image-source method, whose decay time is measured from
its impulse response.
"""

import numpy as np

SPEED_OF_SOUND = 343.0

# Formant frequencies and bandwidths in Hz of five vowels (adult voice).
VOWELS = {
    "a": ((730.0, 1090.0, 2440.0), (90.0, 110.0, 160.0)),
    "e": ((530.0, 1840.0, 2480.0), (70.0, 100.0, 160.0)),
    "i": ((300.0, 2290.0, 3010.0), (60.0, 100.0, 170.0)),
    "o": ((570.0, 840.0, 2410.0), (80.0, 90.0, 160.0)),
    "u": ((320.0, 870.0, 2240.0), (60.0, 90.0, 150.0)),
}


def _resonance(freqs, centre, bandwidth):
    """Magnitude of a two-pole resonance, 1 at DC and about centre/bandwidth at its peak."""
    return centre**2 / np.sqrt((centre**2 - freqs**2) ** 2 + (bandwidth * freqs) ** 2)


def _envelope(n, sr, attack, release):
    """Raised-cosine attack and release over n samples."""
    env = np.ones(n)
    a = min(n // 2, max(1, int(attack * sr)))
    r = min(n - a, max(1, int(release * sr)))
    env[:a] = 0.5 - 0.5 * np.cos(np.pi * np.arange(a) / a)
    env[n - r:] = 0.5 + 0.5 * np.cos(np.pi * np.arange(r) / r)
    return env


def _shaped_noise(n, sr, low, high, rng):
    """White noise band-limited to [low, high] Hz, unit RMS."""
    spectrum = np.fft.rfft(rng.standard_normal(n))
    freqs = np.fft.rfftfreq(n, 1.0 / sr)
    spectrum[(freqs < low) | (freqs > high)] = 0.0
    noise = np.fft.irfft(spectrum, n)
    return noise / (np.sqrt(np.mean(noise**2)) + 1e-12)


def _voiced_syllable(duration, sr, f0, vowel_from, vowel_to, rng):
    """Harmonics of a gliding F0 under formants that move from one vowel to the next."""
    n = int(duration * sr)
    t = np.arange(n) / sr
    contour = f0 * (1.0 + 0.06 * np.sin(2 * np.pi * rng.uniform(2.0, 4.0) * t + rng.uniform(0, 6.3)) - 0.08 * t / duration)
    phase = 2 * np.pi * np.cumsum(contour) / sr
    mix = t / duration
    (formants_a, bandwidths_a), (formants_b, bandwidths_b) = VOWELS[vowel_from], VOWELS[vowel_to]
    out = np.zeros(n)

    for k in range(1, int(5000.0 / f0) + 1):
        freqs = k * contour
        gain = np.ones(n)
        for fa, fb, ba, bb in zip(formants_a, formants_b, bandwidths_a, bandwidths_b):
            gain *= _resonance(freqs, fa + (fb - fa) * mix, ba + (bb - ba) * mix)
        out += gain / k * np.sin(k * phase)

    return out * _envelope(n, sr, 0.02, rng.uniform(0.03, 0.06))


def speech_like(seconds, sr, seed):
    """Words of one to four syllables, short gaps between words and longer pauses between
    phrases, so that the room is heard ringing on its own several times a second."""
    rng = np.random.default_rng(seed)
    out = np.zeros(int(seconds * sr))
    position = 0.15
    f0 = rng.uniform(105.0, 135.0)
    vowels = list(VOWELS)

    while position < seconds - 0.6:
        for _ in range(rng.integers(1, 5)):
            duration = rng.uniform(0.12, 0.26)
            syllable = _voiced_syllable(duration, sr, f0 * rng.uniform(0.9, 1.25),
                                        rng.choice(vowels), rng.choice(vowels), rng) * rng.uniform(0.5, 1.0)
            start = int(position * sr)

            if rng.random() < 0.3:  # a fricative before the vowel
                hiss_length = int(rng.uniform(0.04, 0.09) * sr)
                hiss = _shaped_noise(hiss_length, sr, 3000.0, 8000.0, rng) * _envelope(hiss_length, sr, 0.015, 0.015)
                end = min(len(out), start + hiss_length)
                out[start:end] += 0.012 * hiss[: end - start]
                start = end

            end = min(len(out), start + len(syllable))
            out[start:end] += 0.05 * syllable[: end - start]
            position = end / sr + rng.uniform(0.01, 0.05)

        position += rng.uniform(0.35, 0.9) if rng.random() < 0.35 else rng.uniform(0.08, 0.25)

    return out


def _sung_note(duration, sr, f0, vowel, rng):
    """A held vowel on one pitch: harmonics under fixed formants, with a vibrato that
    grows in after the attack, as a singer holds a note."""
    n = int(duration * sr)
    t = np.arange(n) / sr
    vibrato = 1.0 + 0.012 * np.sin(2 * np.pi * rng.uniform(5.0, 6.0) * t) * np.clip((t - 0.15) / 0.3, 0.0, 1.0)
    phase = 2 * np.pi * f0 * np.cumsum(vibrato) / sr
    formants, bandwidths = VOWELS[vowel]
    out = np.zeros(n)

    for k in range(1, int(6000.0 / f0) + 1):
        gain = np.ones(n)
        for centre, bandwidth in zip(formants, bandwidths):
            gain *= _resonance(k * f0 * vibrato, centre, bandwidth)
        out += gain / k * np.sin(k * phase)

    return out * _envelope(n, sr, 0.05, rng.uniform(0.06, 0.12))


def sung_like(seconds, sr, seed):
    """Sung phrases: held vowels of 0.3 to 1.2 s on a scale, joined within a phrase,
    with breaths between phrases in which the room is heard alone."""
    rng = np.random.default_rng(seed)
    out = np.zeros(int(seconds * sr))
    scale = 196.0 * 2.0 ** (np.array([0, 2, 4, 5, 7, 9, 11, 12]) / 12.0)
    vowels = list(VOWELS)
    position = 0.2

    while position < seconds - 1.4:
        for _ in range(rng.integers(2, 5)):
            note = _sung_note(rng.uniform(0.3, 1.2), sr, rng.choice(scale), rng.choice(vowels), rng) * rng.uniform(0.6, 1.0)
            start = int(position * sr)
            end = min(len(out), start + len(note))
            out[start:end] += 0.05 * note[: end - start]
            position = end / sr + rng.uniform(0.0, 0.03)
        position += rng.uniform(0.5, 1.1)

    return out


def _note(duration, sr, freq, kind, rng):
    """One instrument-like note: 'wind' (odd-heavy harmonics, vibrato, abrupt stop) or
    'pluck' (bright attack whose partials die away, the higher ones faster)."""
    n = int(duration * sr)
    t = np.arange(n) / sr
    out = np.zeros(n)

    if kind == "wind":
        vibrato = 1.0 + 0.004 * np.sin(2 * np.pi * 5.2 * t) * np.clip(t / 0.3, 0.0, 1.0)
        phase = 2 * np.pi * freq * np.cumsum(vibrato) / sr
        for k in range(1, int(8000.0 / freq) + 1):
            out += (1.0 if k % 2 else 0.35) / k * np.sin(k * phase)
        return out * _envelope(n, sr, 0.04, 0.012)

    for k in range(1, int(8000.0 / freq) + 1):
        out += np.exp(-t * (1.2 + 0.9 * k)) / k * np.sin(2 * np.pi * k * freq * t + rng.uniform(0, 6.3))
    return out * _envelope(n, sr, 0.002, 0.02)


def instrument_like(seconds, sr, seed):
    """Phrases of wind-like and plucked notes on a pentatonic scale with rests between them."""
    rng = np.random.default_rng(seed)
    out = np.zeros(int(seconds * sr))
    scale = 220.0 * 2.0 ** (np.array([0, 3, 5, 7, 10, 12, 15, 17, 19]) / 12.0)
    position = 0.1

    while position < seconds - 1.0:
        kind = "wind" if rng.random() < 0.5 else "pluck"
        for _ in range(rng.integers(2, 6)):
            duration = rng.uniform(0.25, 0.7) if kind == "wind" else rng.uniform(0.2, 0.5)
            note = _note(duration, sr, rng.choice(scale), kind, rng) * rng.uniform(0.6, 1.0)
            start = int(position * sr)
            end = min(len(out), start + len(note))
            out[start:end] += 0.12 * note[: end - start]
            position = end / sr + (rng.uniform(0.0, 0.04) if kind == "wind" else 0.0)
        position += rng.uniform(0.4, 1.0)

    return out


def exponential_room(t60, sr, seed, direct_to_reverberant_db=0.0, predelay=0.005):
    """Impulse response of the statistical room model: a unit direct sound and Gaussian
    noise whose level falls by 60 dB in t60 seconds, scaled to the given ratio of direct
    to reverberant energy. Runs until the tail is 80 dB down."""
    rng = np.random.default_rng(seed)
    n = int(sr * t60 * 80.0 / 60.0) + 1
    t = np.arange(n) / sr
    tail = rng.standard_normal(n) * 10.0 ** (-3.0 * t / t60)
    tail[: int(predelay * sr)] = 0.0
    tail *= np.sqrt(10.0 ** (-direct_to_reverberant_db / 10.0) / np.sum(tail**2))
    tail[0] += 1.0
    return tail


def image_source_room(sr, size=(7.0, 5.2, 3.1), source=(2.1, 3.4, 1.6), microphone=(4.9, 1.7, 1.3),
                      reflection=0.9, length=1.2, highpass_hz=80.0):
    """Impulse response of a rectangular room by the image-source method (Allen and
    Berkley) with one frequency-independent reflection coefficient on all six walls.
    Every image source within `length` seconds of travel is summed, each delayed by its
    distance with linear interpolation between samples and scaled by the reflection
    coefficient per bounce and 1/distance; the result is high-passed (a frequency-
    independent coefficient would otherwise pile up energy at DC) and normalised to a
    unit direct sound."""
    size, source, microphone = (np.asarray(v, dtype=float) for v in (size, source, microphone))
    n = int(length * sr)
    h = np.zeros(n + 2)
    reach = SPEED_OF_SOUND * length
    limits = [int(np.ceil(reach / (2.0 * side))) + 1 for side in size]
    axes = []

    for axis in range(3):
        # Positions and bounce counts of the images along one axis.
        indices = np.arange(-limits[axis], limits[axis] + 1)
        entries = []
        for parity in (0, 1):
            position = (1 - 2 * parity) * source[axis] + 2.0 * indices * size[axis]
            bounces = np.abs(indices - parity) + np.abs(indices)
            entries.append((position - microphone[axis], bounces))
        axes.append((np.concatenate([e[0] for e in entries]), np.concatenate([e[1] for e in entries])))

    (dx, bx), (dy, by), (dz, bz) = axes
    direct = np.linalg.norm(source - microphone)

    for i in range(len(dx)):  # one slab of images per x position keeps the arrays small
        distance = np.sqrt(dx[i] ** 2 + dy[:, None] ** 2 + dz[None, :] ** 2)
        bounces = bx[i] + by[:, None] + bz[None, :]
        keep = distance < reach
        if not np.any(keep):
            continue
        d, b = distance[keep], bounces[keep]
        delay = d / SPEED_OF_SOUND * sr
        amplitude = reflection**b * direct / d
        whole = np.floor(delay).astype(int)
        fraction = delay - whole
        np.add.at(h, whole, amplitude * (1.0 - fraction))
        np.add.at(h, whole + 1, amplitude * fraction)

    first = int(np.floor(direct / SPEED_OF_SOUND * sr))
    h = h[first:first + n]
    spectrum = np.fft.rfft(h, 2 * n)
    freqs = np.fft.rfftfreq(2 * n, 1.0 / sr)
    spectrum *= 1.0 / np.sqrt(1.0 + (highpass_hz / np.maximum(freqs, 1e-3)) ** 4)
    h = np.fft.irfft(spectrum, 2 * n)[:n]
    return h / np.max(np.abs(h[:4]))


def measured_decay(h, sr, top_db=-5.0, bottom_db=-35.0):
    """Decay time (60 dB) of an impulse response from a line fitted to its Schroeder
    backward-integrated energy between top_db and bottom_db (T30 by default)."""
    energy = np.cumsum((h**2)[::-1])[::-1]
    curve = 10.0 * np.log10(energy / energy[0] + 1e-30)
    span = np.where((curve <= top_db) & (curve >= bottom_db))[0]
    t = span / sr
    slope = np.polyfit(t, curve[span], 1)[0]
    return -60.0 / slope


def convolve(signal, h):
    """Linear convolution by FFT, cut to the length of the signal."""
    n = len(signal) + len(h) - 1
    size = 1 << int(np.ceil(np.log2(n)))
    return np.fft.irfft(np.fft.rfft(signal, size) * np.fft.rfft(h, size), size)[: len(signal)]


def activity(dry, sr, frame_seconds=0.01, floor_db=-50.0):
    """Per-frame flags: the dry material is sounding (within floor_db of its loudest frame)."""
    hop = int(frame_seconds * sr)
    frames = len(dry) // hop
    power = np.mean(dry[: frames * hop].reshape(frames, hop) ** 2, axis=1)
    level = 10.0 * np.log10(power + 1e-30)
    return level > level.max() + floor_db, hop


def exposed_tails(dry, sr, guard_seconds=0.02, frame_seconds=0.01):
    """Sample ranges [(start, end)] where the dry material is silent and only the room
    is heard, starting guard_seconds after each stop."""
    active, hop = activity(dry, sr, frame_seconds)
    guard = int(round(guard_seconds / frame_seconds))
    tails = []
    i = 0
    while i < len(active):
        if active[i]:
            i += 1
            continue
        start = i
        while i < len(active) and not active[i]:
            i += 1
        if start > 0 and i - start > guard:
            tails.append(((start + guard) * hop, i * hop))
    return tails
