#!/usr/bin/python3
"""calverin-render on a large batch, stopped by signals at random points.

Makes a batch of takes (the golden set, the bundled example and synthetic rooms at
several rates, layouts and formats) with about a tenth damaged (cut short, a broken
chunk, garbage, zero length) and renders each alone once for reference. A batch that
holds an input the renderer cannot open is refused before anything is written: that is
checked once with the whole batch. The inputs it opens are then rendered as one batch
with one job per core, again and again, each run stopped by SIGINT or SIGTERM at a random
moment (and the first run left to finish). After every run: each output is whole (byte
for byte the input's render alone) or absent, no temporary file is left, and the JSON
report names every input once, with an error for every input without output.

    scripts/maintainer/soak-render.py [--runs 20] [--files 1000] [--seed 1] [--renderer PATH]
"""

import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import soundfile as sf

ROOT = Path(__file__).resolve().parents[2]
FORMATS = (("wav", "PCM_24"), ("wav", "FLOAT"), ("aiff", "PCM_16"), ("flac", "PCM_24"))
RATES = (22050, 44100, 48000, 96000)


def synthetic_take(rng, rate, channels, seconds):
    """Decaying noise bursts in a room: a take with tails the processor acts on."""
    n = int(rate * seconds)
    t = np.arange(n) / rate
    bursts = rng.standard_normal((n, channels)) * (np.mod(t, 0.7) < 0.06)[:, None]
    room = rng.standard_normal(int(rate * 0.5)) * np.exp(-np.arange(int(rate * 0.5)) / (rate * rng.uniform(0.05, 0.3)))
    size = 1 << int(np.ceil(np.log2(n + len(room))))
    wet = np.fft.irfft(np.fft.rfft(bursts, size, axis=0) * np.fft.rfft(room, size)[:, None], size, axis=0)[:n]
    return np.clip(0.3 * bursts + 0.02 * wet, -1.0, 1.0)


def damage(rng, source, target):
    """A damaged copy: cut short, a broken chunk, garbage or nothing at all."""
    data = source.read_bytes()
    kind = rng.integers(4)
    if kind == 0:
        data = data[: int(len(data) * rng.uniform(0.2, 0.9))]
    elif kind == 1:
        at = int(rng.integers(12, min(64, len(data))))
        data = data[:at] + bytes(rng.integers(0, 256, 8, dtype=np.uint8)) + data[at + 8:]
    elif kind == 2:
        data = bytes(rng.integers(0, 256, int(rng.integers(1, 5000)), dtype=np.uint8))
    else:
        data = b""
    target.write_bytes(data)


def make_batch(folder, count, rng):
    folder.mkdir(parents=True)
    own = sorted((ROOT / "tests" / "golden").glob("*.flac")) + [ROOT / "examples" / "reverberant-speech.flac"]
    files = []
    for i, path in enumerate(own[:count]):
        files.append(folder / f"{i:04d}-{path.name}")
        shutil.copyfile(path, files[-1])
    while len(files) < count:
        i = len(files)
        extension, subtype = FORMATS[rng.integers(len(FORMATS))]
        rate, channels = RATES[rng.integers(len(RATES))], int(rng.integers(1, 3))
        path = folder / f"{i:04d}-synthetic.{extension}"
        sf.write(path, synthetic_take(rng, rate, channels, rng.uniform(0.5, 6.0)), rate, subtype=subtype)
        files.append(path)
    for path in rng.choice(files, size=count // 10, replace=False):
        damage(rng, path, path)
    return files


def render_alone(renderer, files, folder):
    """The reference: each input rendered on its own, absent where that fails; returns
    the inputs the renderer opens (the others are refused before anything is rendered)."""
    folder.mkdir()
    opened = []
    for path in files:
        report = folder / ".report.json"
        subprocess.run([renderer, "-q", "-j", "1", "--report", str(report), "-o", str(folder / path.name), str(path)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        if json.loads(report.read_text())[0]["sampleRate"] is not None:
            opened.append(path)
        report.unlink()
    return opened


def check_refused_batch(renderer, files, work):
    """A batch with an input that cannot be opened writes nothing and reports every input."""
    out, report = work / "refused", work / "refused.json"
    status = subprocess.run([renderer, "-q", "--report", str(report), "-o", str(out)] + [str(p) for p in files],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False).returncode
    entries = json.loads(report.read_text())
    problems = []
    if status != 1 or (out.exists() and any(out.iterdir())):
        problems.append(f"a batch with an input it cannot open: status {status}, outputs written")
    if len(entries) != len(files) or any(not entry["error"] for entry in entries):
        problems.append("its report does not give every input an error")
    return problems


def check_run(files, out, reference, report_path):
    problems = []
    written = {p.name for p in out.iterdir()} if out.exists() else set()
    hidden = sorted(name for name in written if name.startswith("."))
    if hidden:
        problems.append(f"temporary files left: {hidden[:5]}")
    whole = 0
    for path in files:
        if path.name not in written:
            continue
        expected = reference / path.name
        if not expected.exists() or expected.read_bytes() != (out / path.name).read_bytes():
            problems.append(f"{path.name}: output differs from its render alone")
        else:
            whole += 1
    try:
        report = json.loads(report_path.read_text())
    except (OSError, ValueError) as error:
        return whole, problems + [f"report unreadable: {error}"]
    named = [Path(entry["input"]).name for entry in report]
    if sorted(named) != sorted(p.name for p in files):
        problems.append(f"report names {len(named)} inputs, not the batch's {len(files)}")
    for entry in report:
        if entry["output"] is None and not entry["error"]:
            problems.append(f"{entry['input']}: no output and no error in the report")
    return whole, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--renderer", default=str(ROOT / "build" / "tools" / "calverin-render"))
    parser.add_argument("--work", default=str(ROOT / "build" / "soak-render"))
    arguments = parser.parse_args()

    rng = np.random.default_rng(arguments.seed)
    chooser = random.Random(arguments.seed)
    work = Path(arguments.work)
    shutil.rmtree(work, ignore_errors=True)
    made = make_batch(work / "inputs", arguments.files, rng)
    files = render_alone(arguments.renderer, made, work / "reference")
    references = sum(1 for _ in (work / "reference").iterdir())
    refused = check_refused_batch(arguments.renderer, made, work)
    print(f"{len(made)} inputs: {len(files)} open, {references} render alone; the batch with all of them "
          + ("is refused whole, as it must be" if not refused else "FAILS: " + "; ".join(refused)), flush=True)

    start = time.monotonic()
    finished = subprocess.run([arguments.renderer, "-q", "--report", str(work / "report.json"), "-o", str(work / "out")]
                              + [str(p) for p in files], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    full = time.monotonic() - start
    whole, problems = check_run(files, work / "out", work / "reference", work / "report.json")
    print(f"run 0: finished with status {finished.returncode} in {full:.1f} s, {whole} outputs whole"
          + ("" if not problems else f", {len(problems)} problems"), flush=True)
    failures = len(problems) + len(refused)

    for run in range(1, arguments.runs):
        shutil.rmtree(work / "out", ignore_errors=True)
        (work / "report.json").unlink(missing_ok=True)
        stop = signal.SIGINT if run % 2 else signal.SIGTERM
        delay = chooser.uniform(0.05, full)
        process = subprocess.Popen([arguments.renderer, "-q", "--report", str(work / "report.json"), "-o", str(work / "out")]
                                   + [str(p) for p in files], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        process.send_signal(stop)
        status = process.wait()
        whole, problems = check_run(files, work / "out", work / "reference", work / "report.json")
        failures += len(problems)
        print(f"run {run}: {stop.name} after {delay:.2f} s, status {status}, {whole} outputs whole, "
              f"{len(problems)} problems", flush=True)
        for problem in problems[:10]:
            print("   ", problem)

    print("PASS" if failures == 0 else f"FAIL: {failures} problems")
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
