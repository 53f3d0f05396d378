"""The built LV2 bundle in lilv's command-line hosts and the LV2 validator.

    lv2_tools_check.py BUNDLE URI validate        lv2_validate on every Turtle file of the bundle
    lv2_tools_check.py BUNDLE URI list            lv2ls lists the plug-in; lv2info shows its ports
    lv2_tools_check.py BUNDLE URI apply RENDER DIR
                                                  lv2apply's rendering equals calverin-render --raw

The caller points LV2_PATH at the bundle's folder and the installed LV2 schemas.
"""
import pathlib
import re
import subprocess
import sys

import numpy
import soundfile


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    output = result.stdout + result.stderr
    print("$ " + " ".join(str(part) for part in command))
    print(output.rstrip())
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed with status {result.returncode}")
    return output


def validate(bundle, uri):
    files = sorted(bundle.glob("*.ttl"))
    names = [path.name for path in files]
    if names != ["dsp.ttl", "manifest.ttl", "ui.ttl"]:
        sys.exit(f"unexpected Turtle files: {names}")
    output = run("lv2_validate", *files)
    if re.search(r"\berror\b|\bwarning\b", output, re.IGNORECASE):
        sys.exit("lv2_validate reported problems")
    if f"<{uri}>" not in (bundle / "manifest.ttl").read_text():
        sys.exit(f"manifest.ttl does not name <{uri}>")


# The ports in index order as lv2info shows them: symbol and the classes each must have.
EXPECTED_PORTS = [
    ("audio_in_1", ["Input", "Audio"]),
    ("audio_in_2", ["Input", "Audio"]),
    ("audio_out_1", ["Output", "Audio"]),
    ("audio_out_2", ["Output", "Audio"]),
    ("in", ["Input", "Atom"]),
    ("out", ["Output", "Atom"]),
    ("latency", ["Output", "Control"]),
    ("freeWheeling", ["Input", "Control"]),
    ("enabled", ["Input", "Control"]),
]


def lv2info_ports(text):
    ports = {}
    for block in re.split(r"\n\s*Port ", text)[1:]:
        index = int(block.split(":", 1)[0])
        symbol = re.search(r"Symbol:\s+(\S+)", block).group(1)
        types = re.search(r"Type:\s+(.*?)\n\s*Symbol:", block, re.S).group(1)
        ports[index] = (symbol, types)
    return ports


def list_plugin(uri):
    if uri not in run("lv2ls").split():
        sys.exit("lv2ls does not list the plug-in")
    info = run("lv2info", uri)
    for line in ("Name:              Calverin", "Class:             Plugin"):
        if line not in info:
            sys.exit(f"lv2info lacks '{line}'")
    ports = lv2info_ports(info)
    if sorted(ports) != list(range(len(EXPECTED_PORTS))):
        sys.exit(f"lv2info shows ports {sorted(ports)}")
    for index, (symbol, classes) in enumerate(EXPECTED_PORTS):
        shown_symbol, shown_types = ports[index]
        if shown_symbol != symbol or not all(f"#{kind}Port" in shown_types for kind in classes):
            sys.exit(f"port {index}: expected {symbol} {classes}, lv2info shows {shown_symbol} {shown_types!r}")
    latency = re.search(r"Has latency:\s+yes, reported by port (\d+)", info)
    if latency is None or int(latency.group(1)) != 6:
        sys.exit("lv2info does not show the latency port")


def apply(uri, render, directory):
    directory.mkdir(parents=True, exist_ok=True)
    rate = 48000
    generator = numpy.random.default_rng(14)
    length = 2 * rate
    time = numpy.arange(length) / rate
    envelope = numpy.where((time % 0.5) < 0.1, 0.4, 0.4 * numpy.exp(-(time % 0.5 - 0.1) * 20.0))
    signal = (envelope[:, None] * generator.uniform(-1.0, 1.0, (length, 2))).astype(numpy.float32)
    source = directory / "input.wav"
    soundfile.write(source, signal, rate, subtype="FLOAT")

    cases = [("default settings", [], []), ("host bypass", ["-c", "enabled", "0"], ["--bypass", "on"])]
    for title, controls, options in cases:
        through_lv2 = directory / "lv2apply.wav"
        direct = directory / "direct.wav"
        run("lv2apply", *controls, "-i", source, "-o", through_lv2, uri)
        run(render, "--raw", "--float", "--quiet", *options, "-o", direct, source)
        produced, produced_rate = soundfile.read(through_lv2, dtype="float32", always_2d=True)
        expected, _ = soundfile.read(direct, dtype="float32", always_2d=True)
        if produced_rate != rate or produced.shape != signal.shape:
            sys.exit(f"{title}: lv2apply wrote {produced.shape} at {produced_rate} Hz")
        # lv2apply keeps the input's length; the raw render is one frame longer.
        difference = float(numpy.max(numpy.abs(produced - expected[:length])))
        peak = float(numpy.max(numpy.abs(expected[:length])))
        print(f"{title}: largest difference {difference:.3g} (peak {peak:.3f}) over {length} frames")
        if peak < 0.01 or difference > 1.0e-6:
            sys.exit(f"{title}: lv2apply's output differs from calverin-render --raw")


def main():
    bundle, uri, mode = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
    if mode == "validate":
        validate(bundle, uri)
    elif mode == "list":
        list_plugin(uri)
    elif mode == "apply":
        apply(uri, sys.argv[4], pathlib.Path(sys.argv[5]))
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main()
