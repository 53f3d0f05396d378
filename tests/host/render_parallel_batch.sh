#!/usr/bin/env bash
# The README's command for spreading a folder over several machines with GNU parallel,
# run in its local form (--sshlogin : is this machine, where the transfers are no-ops):
# every file is rendered, and the per-file reports merge into one.
# Usage: tests/host/render_parallel_batch.sh BUILD/tools/calverin-render
set -euo pipefail
render="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"

if ! command -v parallel > /dev/null; then
    echo "GNU parallel is not installed (scripts/setup.sh installs it)"
    exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/takes"
ln -s "$render" "$work/bin/calverin-render"
export PATH="$work/bin:$PATH"
cd "$work/takes"

# Three tiny takes: noise bursts that stop and ring on in a decaying tail.
/usr/bin/python3 - <<'PY'
import math, random, struct, wave
for n, name in enumerate(("one.wav", "two.wav", "three.wav")):
    rng = random.Random(n)
    rate = 16000
    samples = []
    for i in range(rate + 4000 * n):
        t = (i % 8000) / rate
        level = 0.3 if t < 0.2 else 0.3 * math.exp(-6.9 * (t - 0.2) / 0.5)
        samples.append(int(32767 * level * rng.uniform(-1.0, 1.0)))
    with wave.open(name, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(struct.pack("<%dh" % len(samples), *samples))
PY

# The README's commands, with --sshlogin : instead of a list of machines.
ls *.wav | parallel --will-cite --sshlogin : --transferfile {} --return dry/{.}.wav --return reports/{.}.json --cleanup \
    calverin-render -q -j 1 --reduction 60 {} -o dry/{.}.wav --report reports/{.}.json 2> /dev/null
/usr/bin/python3 -c 'import json, sys; json.dump([o for f in sys.argv[1:] for o in json.load(open(f))], sys.stdout, indent=2)' \
    reports/*.json > report.json

/usr/bin/python3 - <<'PY'
import json, os, sys
import soundfile
report = json.load(open("report.json"))
problems = []
if sorted(o["input"] for o in report) != ["one.wav", "three.wav", "two.wav"]:
    problems.append("report inputs: %s" % [o["input"] for o in report])
for o in report:
    name = o["input"][:-4]
    expected = os.path.abspath(os.path.join("dry", name + ".wav"))
    if o["error"] is not None or o["output"] != expected or o["settings"]["reduction"] != 60:
        problems.append("report entry: %s" % o)
    out, take = soundfile.info(os.path.join("dry", name + ".wav")), soundfile.info(name + ".wav")
    if (out.frames, out.samplerate) != (take.frames, take.samplerate):
        problems.append("%s: %d frames at %d Hz" % (name, out.frames, out.samplerate))
if problems:
    sys.exit("\n".join(problems))
print("3 takes rendered through GNU parallel; merged report has %d entries" % len(report))
PY
