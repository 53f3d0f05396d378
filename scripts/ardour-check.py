"""Helpers of scripts/ardour-check.sh: make the check's input files, read what Ardour must
show of the plug-in from calverin-render's report, put an audio file on a track of a saved
Ardour 7 session as Ardour's import does, and compare Ardour's export with calverin-render
of the same file.

  ardour-check.py prepare AUDIO_FILE MONO_OUT STEREO_OUT   (prints the rate and whole seconds)
  ardour-check.py expected REPORT                          (prints the latency and the number of parameters)
  ardour-check.py place SESSION_DIR NAME TRACK AUDIO_FILE
  ardour-check.py compare LABEL EXPORT RENDER               (exit status 1 on a mismatch)
"""

import json
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import numpy as np
import soundfile

# Ardour 7 keeps audio times in superclock ticks, written as "a<ticks>".
SUPERCLOCK_RATE = 282240000

# How close an export must be to the render: difference energy relative to the render's.
LIMIT_DB = -100.0


def prepare(audio_path, mono_path, stereo_path):
    """The mono track gets the file's first channel; the stereo track the file's two
    channels, or for a mono file the file on the left and a later, quieter copy on the
    right, so that the two channels differ as two microphones' would."""
    samples, rate = soundfile.read(audio_path, dtype="float32", always_2d=True)
    left = samples[:, 0]

    if samples.shape[1] > 1:
        right = samples[:, 1]
    else:
        delay = rate // 100
        right = np.concatenate([np.zeros(delay, np.float32), 0.7 * left[:-delay]])

    soundfile.write(mono_path, left, rate, subtype="FLOAT")
    soundfile.write(stereo_path, np.stack([left, right], axis=1), rate, subtype="FLOAT")
    print(rate, -(-len(left) // rate))


def expected(report_path):
    """The processor's latency at the file's rate, and its parameters: one per setting the
    renderer reports, each of which a host can automate."""
    with open(report_path) as f:
        report = json.load(f)[0]
    print(report["latencySamples"], len(report["settings"]))


def region_element(name, region_id, source_ids, ticks):
    """A region over the whole sources at the session start, without fades, so that the
    track plays the file's samples unchanged."""
    region = ElementTree.Element("Region", {
        "name": name, "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
        "automatic": "0", "whole-file": "0", "import": "1", "external": "0",
        "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
        "position-locked": "0", "valid-transients": "0", "start": "a0",
        "length": f"a{ticks}@a0", "sync-position": "a0", "ancestral-start": "a0",
        "ancestral-length": "a0@a0", "stretch": "1", "shift": "1", "layering-index": "0",
        "tags": "", "contents": "0", "envelope-active": "0", "default-fade-in": "0",
        "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
        "scale-amplitude": "1", "id": str(region_id), "type": "audio",
        "first-edit": "nothing", "channels": str(len(source_ids))})

    for channel, source_id in enumerate(source_ids):
        region.set(f"source-{channel}", str(source_id))
        region.set(f"master-source-{channel}", str(source_id))

    return region


def place(session_dir, name, track_name, audio_path):
    samples, rate = soundfile.read(audio_path, dtype="float32", always_2d=True)
    session_file = Path(session_dir) / f"{name}.ardour"
    tree = ElementTree.parse(session_file)
    session = tree.getroot()

    if int(session.get("sample-rate")) != rate:
        sys.exit(f"{audio_path}: {rate} Hz, the session runs at {session.get('sample-rate')} Hz")

    route = next(r for r in session.iter("Route") if r.get("name") == track_name)
    inputs = route.find("IO[@direction='Input']").findall("Port")

    if len(inputs) != samples.shape[1]:
        sys.exit(f"{audio_path}: {samples.shape[1]} channels for a track with {len(inputs)} inputs")

    # What the export's timing rests on: the master bus off the backend's playback ports.
    master = next(r for r in session.iter("Route") if r.get("name") == "Master")
    if master.find("IO[@direction='Output']").findall("Port/Connection"):
        sys.exit(f"{session_file}: the master bus is connected to the backend's outputs")

    # One mono file per channel, as Ardour's import writes them.
    audio_folder = next((Path(session_dir) / "interchange").glob("*/audiofiles"))
    next_id = int(session.get("id-counter"))
    source_ids = list(range(next_id, next_id + samples.shape[1]))
    whole_id, region_id, location_id = range(source_ids[-1] + 1, source_ids[-1] + 4)
    session.set("id-counter", str(location_id + 1))
    ticks = len(samples) * SUPERCLOCK_RATE // rate
    stem = Path(audio_path).stem

    for channel, source_id in enumerate(source_ids):
        source_name = f"{stem}-{channel + 1}.wav"
        soundfile.write(audio_folder / source_name, samples[:, channel], rate, subtype="FLOAT")
        session.find("Sources").append(ElementTree.Element("Source", {
            "name": source_name, "type": "audio", "flags": "", "id": str(source_id),
            "natural-position": "a0", "captured-for": "", "channel": "0", "origin": "", "gain": "1"}))

    whole = region_element(stem, whole_id, source_ids, ticks)
    whole.set("whole-file", "1")
    session.find("Regions").append(whole)
    playlist = next(p for p in session.iter("Playlist") if p.get("id") == route.get("audio-playlist"))
    playlist.append(region_element(stem + ".1", region_id, source_ids, ticks))
    session.find("Locations").append(ElementTree.Element("Location", {
        "id": str(location_id), "name": "session", "start": "a0", "end": f"a{ticks}",
        "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"}))

    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


def decibels(energy, reference):
    return 10.0 * np.log10(max(energy, 1e-300) / max(reference, 1e-300))


def best_lag(exported, rendered):
    """The lag at which the export best matches the render, from their cross-correlation."""
    size = 2 * len(rendered)
    correlation = np.fft.irfft(np.fft.rfft(exported, size) * np.conj(np.fft.rfft(rendered, size)), size)
    lag = int(np.argmax(correlation))
    return lag - size if lag > len(rendered) else lag


def compare(label, export_path, render_path):
    """Each channel of the render against the export's channel of the same number (a mono
    render against the left channel, the right one having to be silent), at lag 0."""
    exported, _ = soundfile.read(export_path, dtype="float64", always_2d=True)
    rendered, _ = soundfile.read(render_path, dtype="float64", always_2d=True)
    failures = []

    if len(exported) != len(rendered):
        failures.append(f"export has {len(exported)} samples, render {len(rendered)}")

    length = min(len(exported), len(rendered))
    exported, rendered = exported[:length], rendered[:length]
    render_energy = np.sum(rendered ** 2)
    lag = best_lag(exported[:, 0], rendered[:, 0])
    worst = decibels(np.sum((exported[:, :rendered.shape[1]] - rendered) ** 2), render_energy)
    difference = "bit-identical" if worst < -1000 else f"{worst:.1f} dB (difference energy relative to the render)"
    print(f"{label}: export - render {difference}, best-matching lag {lag} samples")

    if worst > LIMIT_DB:
        failures.append(f"difference {worst:.1f} dB, above {LIMIT_DB:.0f} dB")
    if lag != 0:
        failures.append(f"export matches the render best at lag {lag}, not 0")
    if rendered.shape[1] == 1:
        leak = decibels(np.sum(exported[:, 1:] ** 2), render_energy)
        if leak > LIMIT_DB:
            failures.append(f"the right channel of a track panned hard left carries {leak:.1f} dB")

    for failure in failures:
        print(f"{label}: FAILED: {failure}", file=sys.stderr)

    return 1 if failures else 0


if __name__ == "__main__":
    commands = {"prepare": (prepare, 3), "expected": (expected, 1), "place": (place, 4), "compare": (compare, 3)}

    if len(sys.argv) < 2 or sys.argv[1] not in commands or len(sys.argv) != 2 + commands[sys.argv[1]][1]:
        sys.exit(__doc__)

    function, _ = commands[sys.argv[1]]
    sys.exit(function(*sys.argv[2:]))
