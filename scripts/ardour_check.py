"""Helpers of scripts/ardour-check.sh: put an audio file on a track of a saved Ardour 7
session, as Ardour's import does, and compare Ardour's export with calverin-render.

  ardour_check.py place SESSION_DIR NAME TRACK AUDIO_FILE
  ardour_check.py compare EXPORT RENDER INPUT
"""

import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import numpy as np
import soundfile

# Ardour 7 keeps audio times in superclock ticks, written as "a<ticks>".
SUPERCLOCK_RATE = 282240000


def region_element(name, region_id, source_id, ticks):
    """A region over the whole source at the session start, without fades, so that the
    track plays the file's samples unchanged."""
    return ElementTree.Element("Region", {
        "name": name, "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
        "automatic": "0", "whole-file": "0", "import": "1", "external": "0",
        "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
        "position-locked": "0", "valid-transients": "0", "start": "a0",
        "length": f"a{ticks}@a0", "sync-position": "a0", "ancestral-start": "a0",
        "ancestral-length": "a0@a0", "stretch": "1", "shift": "1", "layering-index": "0",
        "tags": "", "contents": "0", "envelope-active": "0", "default-fade-in": "0",
        "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
        "scale-amplitude": "1", "id": str(region_id), "type": "audio",
        "first-edit": "nothing", "source-0": str(source_id),
        "master-source-0": str(source_id), "channels": "1"})


def place(session_dir, name, track_name, audio_path):
    samples, rate = soundfile.read(audio_path, dtype="float32", always_2d=True)
    session_file = Path(session_dir) / f"{name}.ardour"
    tree = ElementTree.parse(session_file)
    session = tree.getroot()

    if int(session.get("sample-rate")) != rate:
        sys.exit(f"{audio_path}: {rate} Hz, the session runs at {session.get('sample-rate')} Hz")

    # A mono track gets the file's first channel, as a mono import of one channel would.
    source_name = Path(audio_path).stem + ".wav"
    audio_folder = next((Path(session_dir) / "interchange").glob("*/audiofiles"))
    soundfile.write(audio_folder / source_name, samples[:, 0], rate, subtype="FLOAT")

    next_id = int(session.get("id-counter"))
    source_id, whole_id, region_id, location_id = range(next_id, next_id + 4)
    session.set("id-counter", str(next_id + 4))
    ticks = len(samples) * SUPERCLOCK_RATE // rate

    route = next(r for r in session.iter("Route") if r.get("name") == track_name)
    playlist = next(p for p in session.iter("Playlist") if p.get("id") == route.get("audio-playlist"))

    session.find("Sources").append(ElementTree.Element("Source", {
        "name": source_name, "type": "audio", "flags": "", "id": str(source_id),
        "natural-position": "a0", "captured-for": "", "channel": "0", "origin": "", "gain": "1"}))
    whole = region_element(Path(audio_path).stem, whole_id, source_id, ticks)
    whole.set("whole-file", "1")
    session.find("Regions").append(whole)
    playlist.append(region_element(Path(audio_path).stem + ".1", region_id, source_id, ticks))
    session.find("Locations").append(ElementTree.Element("Location", {
        "id": str(location_id), "name": "session", "start": "a0", "end": f"a{ticks}",
        "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"}))

    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


def decibels(energy, reference):
    return 10.0 * np.log10(max(energy, 1e-300) / max(reference, 1e-300))


def compare(export_path, render_path, input_path):
    """Prints how far the export's first channel is from the render, and from the input."""
    exported, _ = soundfile.read(export_path, dtype="float64", always_2d=True)
    rendered, rate = soundfile.read(render_path, dtype="float64", always_2d=True)
    source, _ = soundfile.read(input_path, dtype="float64", always_2d=True)
    length = min(len(exported), len(rendered))
    export_left, render = exported[:length, 0], rendered[:length, 0]
    unprocessed = source[:length, 0]

    # The lag at which the export best matches the render, from their cross-correlation.
    size = 2 * length
    correlation = np.fft.irfft(np.fft.rfft(export_left, size) * np.conj(np.fft.rfft(render, size)), size)
    best_lag = int(np.argmax(correlation))
    best_lag = best_lag - size if best_lag > length else best_lag

    render_energy = np.sum(render ** 2)
    print(f"samples: export {len(exported)}, render {len(rendered)}, rate {rate} Hz")
    print(f"export RMS left {np.sqrt(np.mean(export_left ** 2)):.6f}, "
          f"right {np.sqrt(np.mean(exported[:length, -1] ** 2)):.6f}; "
          f"render RMS {np.sqrt(np.mean(render ** 2)):.6f}; input RMS {np.sqrt(np.mean(unprocessed ** 2)):.6f}")
    print(f"best-matching lag of the export against the render: {best_lag} samples")
    print(f"export - render: max |difference| {np.max(np.abs(export_left - render)):.3g}, "
          f"difference energy {decibels(np.sum((export_left - render) ** 2), render_energy):.1f} dB "
          f"relative to the render")
    print(f"render - input: difference energy "
          f"{decibels(np.sum((render - unprocessed) ** 2), render_energy):.1f} dB relative to the render "
          f"(what the processing changes)")


if __name__ == "__main__":
    commands = {"place": (place, 4), "compare": (compare, 3)}

    if len(sys.argv) < 2 or sys.argv[1] not in commands or len(sys.argv) != 2 + commands[sys.argv[1]][1]:
        sys.exit(__doc__)

    function, _ = commands[sys.argv[1]]
    function(*sys.argv[2:])
