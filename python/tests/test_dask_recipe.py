"""The Dask recipe of docs/python.md on a LocalCluster of 2 worker processes, against serial calverin-render."""

import json
import os
import subprocess
import sys

import pytest
import soundfile as sf

from conftest import RATE, SOURCE_DIR, run_renderer

pytest.importorskip("distributed")

RECIPE = SOURCE_DIR / "python" / "examples" / "dask_batch.py"


def test_the_dask_recipe_matches_serial_renderer_and_reports_a_damaged_file(tmp_path, speech, stereo):
    takes = tmp_path / "takes"
    takes.mkdir()
    # Integer files as recorders write them, and one cut short in transfer.
    sf.write(takes / "speech-24bit.flac", speech, RATE, subtype="PCM_24")
    sf.write(takes / "stereo-16bit.wav", stereo[: 5 * RATE], RATE, subtype="PCM_16")
    sf.write(takes / "speech-float.wav", speech[RATE:], RATE, subtype="FLOAT")
    damaged = takes / "damaged.wav"
    sf.write(damaged, speech, RATE, subtype="PCM_24")
    damaged.write_bytes(damaged.read_bytes()[:40])
    inputs = sorted(str(p) for p in takes.iterdir())

    recipe = subprocess.run(
        [sys.executable, RECIPE, "--workers", "2", "--reduction", "60", "-o", tmp_path / "dask", *inputs],
        capture_output=True, text=True, env=os.environ, timeout=240,
    )
    results = json.loads(recipe.stdout)
    good = [i for i in inputs if i != str(damaged)]
    run_renderer("-j", "1", "--learn", "--float", "--format", "wav", "--reduction", "60", "-o", tmp_path / "serial", *good)

    assert recipe.returncode == 1, recipe.stderr  # one file failed
    assert [r["input"] for r in results] == inputs
    for result in results:
        if result["input"] == str(damaged):
            assert result["output"] is None and "Error" in result["error"]
            continue
        assert result["error"] is None
        expected, _ = sf.read(tmp_path / "serial" / os.path.basename(result["output"]), dtype="float32")
        written, _ = sf.read(result["output"], dtype="float32")
        assert written.tobytes() == expected.tobytes(), result["input"]
    assert not any(p.name.startswith(".") for p in (tmp_path / "dask").iterdir())
