"""Shared material for the module's tests: the built renderer and short test takes."""

import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
import soundfile as sf

SOURCE_DIR = Path(os.environ.get("CALVERIN_SOURCE_DIR", Path(__file__).resolve().parents[2]))
RENDERER = os.environ.get("CALVERIN_RENDER", str(SOURCE_DIR / "build" / "tools" / "calverin-render"))
RATE = 48000


def run_renderer(*arguments, check=True):
    """Runs calverin-render quietly and returns the finished process."""
    return subprocess.run([RENDERER, "-q", *map(str, arguments)], check=check, capture_output=True, text=True)


def render(tmp_path, audio, rate, *arguments, name="take"):
    """calverin-render --float on audio written as a 32-bit float WAV; returns its output and report."""
    source = tmp_path / f"{name}.wav"
    target = tmp_path / f"{name}-out.wav"
    report = tmp_path / f"{name}.json"
    sf.write(source, audio, rate, subtype="FLOAT")
    run_renderer("--float", "-o", target, "--report", report, *arguments, source)
    rendered, _ = sf.read(target, dtype="float32", always_2d=audio.ndim == 2)
    return rendered, json.loads(report.read_text())[0]


@pytest.fixture(scope="session")
def speech():
    """The bundled 9 s reverberant speech example, mono float32 (exact: it is 24-bit)."""
    audio, rate = sf.read(SOURCE_DIR / "examples" / "reverberant-speech.flac", dtype="float32")
    assert rate == RATE
    return audio


@pytest.fixture(scope="session")
def stereo(speech):
    """A stereo take: the example on the left, a quieter and later copy on the right."""
    return np.stack([speech, 0.5 * np.roll(speech, 480)], axis=1).astype(np.float32)
