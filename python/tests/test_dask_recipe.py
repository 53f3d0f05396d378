"""The Dask recipe of docs/python.md on a LocalCluster of 2 worker processes, against serial calverin-render."""

import importlib.util
import json
import os
import subprocess
import sys

import pytest
import soundfile as sf

from conftest import RATE, SOURCE_DIR, run_renderer

pytest.importorskip("distributed")

RECIPE = SOURCE_DIR / "python" / "examples" / "dask_batch.py"


def load_recipe():
    found = importlib.util.spec_from_file_location("dask_batch", RECIPE)
    recipe = importlib.util.module_from_spec(found)
    found.loader.exec_module(recipe)
    return recipe


def test_the_dask_recipe_matches_serial_renderer_and_its_warnings(tmp_path, speech, stereo):
    takes = tmp_path / "takes"
    takes.mkdir()
    # Integer files as recorders write them, two cut short in transfer (in the header, in
    # the audio), and one that is no audio file at all.
    sf.write(takes / "speech-24bit.flac", speech, RATE, subtype="PCM_24")
    sf.write(takes / "stereo-16bit.wav", stereo[: 5 * RATE], RATE, subtype="PCM_16")
    sf.write(takes / "speech-float.wav", speech[RATE:], RATE, subtype="FLOAT")
    for name, kept in [("cut-header.wav", lambda size: 40), ("cut-audio.wav", lambda size: size // 2 + 1)]:
        sf.write(takes / name, stereo, RATE, subtype="PCM_24")
        whole = (takes / name).read_bytes()
        (takes / name).write_bytes(whole[: kept(len(whole))])
    not_audio = takes / "notes.wav"
    not_audio.write_text("not audio\n")
    inputs = sorted(str(p) for p in takes.iterdir())

    recipe = subprocess.run(
        [sys.executable, RECIPE, "--workers", "2", "--reduction", "60", "-o", tmp_path / "dask", *inputs],
        capture_output=True, text=True, env=os.environ, timeout=240,
    )
    results = json.loads(recipe.stdout)
    audio_files = [i for i in inputs if i != str(not_audio)]
    report = tmp_path / "serial.json"
    run_renderer("-j", "1", "--learn", "--float", "--format", "wav", "--reduction", "60", "-o", tmp_path / "serial",
                 "--report", report, *audio_files)
    renderer_warnings = {r["input"]: r["warnings"] for r in json.loads(report.read_text())}

    assert recipe.returncode == 1, recipe.stderr  # one file failed
    assert [r["input"] for r in results] == inputs
    for result in results:
        if result["input"] == str(not_audio):
            assert result["output"] is None and result["error"].startswith("ValueError")
            continue
        assert result["error"] is None
        assert (result["warning"] is not None) == ("cut-" in result["input"])
        assert renderer_warnings[result["input"]] == ([result["warning"]] if result["warning"] else [])
        expected, _ = sf.read(tmp_path / "serial" / os.path.basename(result["output"]), dtype="float32")
        written, _ = sf.read(result["output"], dtype="float32")
        assert written.tobytes() == expected.tobytes(), result["input"]
    assert not any(p.name.startswith(".") for p in (tmp_path / "dask").iterdir())


@pytest.mark.parametrize("names, refusal", [
    (["a/x.wav", "b/x.wav"], "would both be written to"),
    (["take.wav", "take.flac"], "would both be written to"),
    (["out/take.wav"], "would overwrite the input"),
])
def test_the_dask_recipe_refuses_inputs_whose_outputs_collide(tmp_path, speech, names, refusal):
    for name in names:
        (tmp_path / name).parent.mkdir(exist_ok=True)
        sf.write(tmp_path / name, speech[:RATE], RATE)
    recipe = subprocess.run(
        [sys.executable, RECIPE, "-o", tmp_path / "out", *(tmp_path / name for name in names)],
        capture_output=True, text=True, env=os.environ, timeout=60,
    )
    assert recipe.returncode == 1 and recipe.stdout == ""
    assert refusal in recipe.stderr, recipe.stderr
    assert sorted(p.name for p in (tmp_path / "out").glob("*")) == (["take.wav"] if "out/take.wav" in names else [])


def test_a_failed_write_leaves_no_partial_file(tmp_path, speech):
    take = tmp_path / "take.wav"
    sf.write(take, speech[: 2 * RATE], RATE)
    dry = tmp_path / "dry"
    (dry / "take.wav").mkdir(parents=True)  # the rename into place fails
    (dry / "take.wav" / "kept").touch()

    result = load_recipe().dereverberate_file(str(take), str(dry / "take.wav"), {})

    assert result["output"] is None and "take.wav" in result["error"]
    assert sorted(p.name for p in dry.iterdir()) == ["take.wav"]
