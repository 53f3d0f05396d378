"""The virtual microphone (packaging/linux/calverin-microphone.conf.in, as the build writes
it) in a PipeWire daemon of its own, with a null sink for the microphone and no sound card:

    pipewire_check.py MICROPHONE DAEMON BUNDLE RENDER EXAMPLE SCRATCH

MICROPHONE is the generated filter-chain configuration, DAEMON the daemon's configuration
(pipewire-daemon.conf), BUNDLE the built Calverin.lv2, RENDER calverin-render, EXAMPLE a
48 kHz mono take and SCRATCH a folder of the build tree that holds the daemon's sockets,
configuration and recordings. pw-cat plays the take into the microphone and then, with the
plug-in switched off through its "enabled" control, an excerpt of it; one pw-cat records the
microphone and "Calverin microphone" side by side. The processed sound must equal
calverin-render --raw's within -100 dB, one frame plus PipeWire's own buffering late, and
the excerpt must come through unchanged, as late. Exits 77 (skipped) when PipeWire is not
installed. Nothing of the machine's own audio is touched: the daemon has its own runtime,
configuration and state folders, and reads no session bus.
"""
import ctypes
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import time

import numpy
import soundfile

RATE = 48000
QUANTUM = 1024          # pipewire-daemon.conf's fixed quantum
PLUGIN_LATENCY = 2048   # one frame at 48 kHz, as the plug-in's latency port reports it
THRESHOLD_DB = -100.0
PR_SET_PDEATHSIG = 1
TOOLS = ("pipewire", "pw-cat", "pw-cli", "pw-dump", "pw-link")
MICROPHONE_NODE = "calverin-test-microphone"
FILTER_INPUT_NODE = "calverin_microphone.input"
FILTER_OUTPUT_NODE = "calverin_microphone"
RECORDER_NODE = "calverin-test-recorder"
# The streams' ports as a session manager would lay them out: one port a channel.
DSP_PORTS = "adapter.auto-port-config = { mode = dsp monitor = false position = preserve }"


class Failure(Exception):
    pass


class FilterNotLoaded(Failure):
    """The daemon came up without the filter: a fault of the configuration, not worth a retry."""


def end_with_parent():
    # Every process started here ends when this script does, even when it is killed.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Session:
    """The daemon and the clients started for it; stop_all() ends every one of them."""

    def __init__(self, scratch, bundle):
        self.scratch = scratch
        self.processes = []
        runtime = scratch / "runtime"
        for folder in (runtime, scratch / "state", scratch / "home", scratch / "xdg-config"):
            folder.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        self.environment = {name: value for name, value in os.environ.items()
                            if not name.startswith(("PIPEWIRE_", "DBUS_", "XDG_", "LV2_", "WAYLAND_", "XAUTHORITY"))}
        self.environment.update({
            # The plug-in's message thread opens the X display, ":0.0" when DISPLAY is
            # unset, and Xlib ends the process when that server goes away: a name that
            # names no display keeps the daemon off every X server of the machine.
            "DISPLAY": "none",
            "XDG_RUNTIME_DIR": str(runtime),
            "PIPEWIRE_RUNTIME_DIR": str(runtime),
            "XDG_CONFIG_HOME": str(scratch / "xdg-config"),
            "XDG_STATE_HOME": str(scratch / "state"),
            "HOME": str(scratch / "home"),
            "LV2_PATH": str(bundle.parent),
            "PIPEWIRE_LOG_SYSTEMD": "false",
        })

    def start(self, name, command, extra=None):
        environment = dict(self.environment, **(extra or {}))
        with open(self.scratch / f"{name}.log", "w") as log:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                       env=environment, start_new_session=True, preexec_fn=end_with_parent)
        process.log_name = name
        self.processes.append(process)
        return process

    def log_tail(self, process, lines=20):
        text = (self.scratch / f"{process.log_name}.log").read_text(errors="replace")
        return "\n".join(text.splitlines()[-lines:])

    def stop(self, process, first=signal.SIGTERM, wait=3.0):
        if process.poll() is None:
            try:
                os.killpg(process.pid, first)
                process.wait(timeout=wait)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            except ProcessLookupError:
                pass

    def stop_all(self):
        for process in reversed(self.processes):
            self.stop(process)

    def run(self, *command, timeout=10):
        result = subprocess.run(command, capture_output=True, text=True, env=self.environment, timeout=timeout)
        if result.returncode != 0:
            raise Failure(f"{' '.join(command)} failed with status {result.returncode}: {result.stderr.strip()}")
        return result.stdout

    def objects(self):
        return json.loads(self.run("pw-dump"))

    def nodes(self):
        return {o["info"]["props"].get("node.name"): o for o in self.objects() if o["type"] == "PipeWire:Interface:Node"}

    def port(self, node, direction, monitor=False, channel=None):
        """The full name (node:port) of a port of the named node, or None."""
        objects = self.objects()
        ids = {o["id"] for o in objects if o["type"] == "PipeWire:Interface:Node" and o["info"]["props"].get("node.name") == node}
        for o in objects:
            if o["type"] != "PipeWire:Interface:Port":
                continue
            props = o["info"]["props"]
            if (props.get("node.id") in ids and o["info"]["direction"] == direction
                    and bool(props.get("port.monitor", False)) == monitor
                    and channel in (None, props.get("audio.channel"))):
                return f"{node}:{props['port.name']}"
        return None


def wait_for(what, probe, timeout=10.0, process=None, session=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            raise Failure(f"{process.log_name} exited with status {process.returncode} while waiting for {what}:\n"
                          + session.log_tail(process))
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")


def start_daemon(session, attempts=3):
    """The daemon, retried when it does not come up with the filter's and the microphone's nodes."""
    wanted = {MICROPHONE_NODE, FILTER_INPUT_NODE, FILTER_OUTPUT_NODE}
    for attempt in range(1, attempts + 1):
        daemon = session.start(f"pipewire-{attempt}", ["pipewire"],
                               {"PIPEWIRE_CONFIG_DIR": str(session.scratch / "config"), "PIPEWIRE_DEBUG": "2"})

        def ready():
            # The configuration lets PipeWire start without the filter, which says why in the log.
            if "can't load graph" in session.log_tail(daemon):
                raise FilterNotLoaded("the filter-chain did not load:\n" + session.log_tail(daemon))
            try:
                return wanted <= set(session.nodes())
            except (Failure, subprocess.TimeoutExpired, json.JSONDecodeError):
                return False

        try:
            wait_for("the daemon's nodes", ready, timeout=10, process=daemon, session=session)
            return daemon
        except FilterNotLoaded:
            raise
        except Failure as failure:
            session.stop(daemon)
            print(f"attempt {attempt}: {failure}\n{session.log_tail(daemon)}")
    raise Failure(f"the daemon did not come up in {attempts} attempts")


def configure_filter_ports(session):
    # Without a session manager the filter's streams get their ports from the test.
    nodes = session.nodes()
    for name, direction in ((FILTER_INPUT_NODE, "Input"), (FILTER_OUTPUT_NODE, "Output")):
        config = {"direction": direction, "mode": "dsp", "monitor": False,
                  "format": {"mediaType": "audio", "mediaSubtype": "raw", "format": "F32P",
                             "rate": RATE, "channels": 1, "position": ["MONO"]}}
        session.run("pw-cli", "set-param", str(nodes[name]["id"]), "PortConfig", json.dumps(config))


def link(session, output, input_port):
    session.run("pw-link", output, input_port)


def play(session, name, path, timeout):
    """Plays a file into the microphone and waits until pw-cat has played all of it."""
    player = session.start(name, ["pw-cat", "--playback", "--target", "0", "--latency", str(QUANTUM),
                                  "-P", f"{{ node.name = {name} {DSP_PORTS} }}", str(path)])
    output = wait_for(f"{name}'s port", lambda: session.port(name, "output"), process=player, session=session)
    link(session, output, session.port(MICROPHONE_NODE, "input"))
    try:
        player.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"{name} did not finish in {timeout} s")
    if player.returncode != 0:
        raise Failure(f"{name} exited with status {player.returncode}:\n" + session.log_tail(player))


def cpu_seconds(pid):
    """CPU time of each of the daemon's threads, by thread ID; the filter runs in its data loop."""
    times = {}
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        try:
            times[task.name] = int((task / "schedstat").read_text().split()[0]) / 1e9
        except (FileNotFoundError, ProcessLookupError):
            pass
    return times


def switch_off(session):
    # The command the manual gives.
    session.run("pw-cli", "set-param", FILTER_OUTPUT_NODE, "Props", '{ params = [ "calverin:enabled" 0 ] }')


def reported_latency(session):
    """The latency that the source's port reports downstream, for the record."""
    for o in session.objects():
        if o["type"] == "PipeWire:Interface:Port" and o["info"]["direction"] == "output" \
                and o["info"]["props"].get("node.id") == session.nodes()[FILTER_OUTPUT_NODE]["id"]:
            for latency in o["info"].get("params", {}).get("Latency", []):
                if latency.get("direction") == "Output":
                    return ", ".join(f"{key} {latency.get(key)}" for key in ("minQuantum", "minRate", "minNs"))
    return "none"


def offered_controls(session):
    """The plug-in's controls as the filter offers them in its Props."""
    for props in session.nodes()[FILTER_INPUT_NODE]["info"].get("params", {}).get("Props", []):
        names = props.get("params", [])[0::2]
        if any(str(name).startswith("calverin:") for name in names):
            return ", ".join(names)
    return "none"


def offset_of(part, recording, after=0):
    """Where part starts in recording (at or after frame after), by cross-correlation."""
    searched = recording[after:]
    size = 1 << int(numpy.ceil(numpy.log2(len(part) + len(searched))))
    spectrum = numpy.fft.rfft(searched, size) * numpy.conj(numpy.fft.rfft(part, size))
    correlation = numpy.fft.irfft(spectrum, size)[: max(len(searched) - len(part) + 1, 1)]
    return after + int(numpy.argmax(correlation))


def difference_db(recording, start, expected, what):
    """The largest difference of the recording from start on from expected, in dB below
    expected's peak."""
    produced = recording[start: start + len(expected)]
    if len(produced) < len(expected):
        raise Failure(f"the recording ends before {what} does")
    largest = float(numpy.max(numpy.abs(produced - expected)))
    return 20.0 * numpy.log10(max(largest, 1e-30) / float(numpy.max(numpy.abs(expected))))


def measure(session, daemon, take, excerpt, recording):
    configure_filter_ports(session)
    recorder = session.start(RECORDER_NODE, ["pw-cat", "--record", "--target", "0", "--rate", str(RATE),
                                             "--channels", "2", "--channel-map", "FL,FR", "--format", "f32",
                                             "--latency", str(QUANTUM),
                                             "-P", f"{{ node.name = {RECORDER_NODE} {DSP_PORTS} }}", str(recording)])
    wait_for("the recorder's ports", lambda: session.port(RECORDER_NODE, "input", channel="FR"), process=recorder, session=session)
    wait_for("the filter's ports", lambda: session.port(FILTER_INPUT_NODE, "input") and session.port(FILTER_OUTPUT_NODE, "output"))
    microphone = session.port(MICROPHONE_NODE, "output", monitor=True)
    link(session, microphone, session.port(FILTER_INPUT_NODE, "input"))
    link(session, microphone, session.port(RECORDER_NODE, "input", channel="FL"))
    link(session, session.port(FILTER_OUTPUT_NODE, "output"), session.port(RECORDER_NODE, "input", channel="FR"))

    started, before = time.monotonic(), cpu_seconds(daemon.pid)
    play(session, "calverin-test-player", take, timeout=30)
    elapsed, after = time.monotonic() - started, cpu_seconds(daemon.pid)
    used = {tid: seconds - before.get(tid, 0.0) for tid, seconds in after.items()}
    reported, controls = reported_latency(session), offered_controls(session)

    switch_off(session)
    time.sleep(0.3)
    play(session, "calverin-test-player-off", excerpt, timeout=15)
    time.sleep(0.3)
    session.stop(recorder, first=signal.SIGINT, wait=5.0)
    if not recording.exists():
        raise Failure("the recorder wrote nothing:\n" + session.log_tail(recorder))
    return {"seconds": elapsed, "busiest_thread_cpu": max(used.values()) / elapsed,
            "daemon_cpu": sum(used.values()) / elapsed, "reported_latency": reported, "controls": controls}


def analyse(recording, take, excerpt, expected):
    """The figures of the recording: the microphone on its left, Calverin microphone on its right."""
    recorded, recorded_rate = soundfile.read(recording, dtype="float32", always_2d=True)
    if recorded_rate != RATE or recorded.shape[1] != 2:
        raise Failure(f"the recording is {recorded.shape[1]} channels at {recorded_rate} Hz")
    dry, wet = recorded[:, 0], recorded[:, 1]
    start = offset_of(take, dry)
    processed_start = offset_of(expected, wet)
    latency = processed_start + PLUGIN_LATENCY - start
    excerpt_start = offset_of(excerpt, dry, after=start + len(take))
    return {
        "start": start,
        "dry_db": difference_db(dry, start, take, "the take"),
        "processed_db": difference_db(wet, processed_start, expected, "the processed take"),
        "latency": latency,
        "off_db": difference_db(wet, excerpt_start + latency, excerpt, "the excerpt"),
    }


def report(figures):
    latency, buffering = figures["latency"], figures["latency"] - PLUGIN_LATENCY
    print(f"microphone path: the take from frame {figures['start']} of the recording on, "
          f"{figures['dry_db']:.1f} dB from the file")
    print(f"Calverin microphone: {figures['processed_db']:.1f} dB from calverin-render --raw")
    print(f"latency: {latency} frames ({1000 * latency / RATE:.1f} ms) = {PLUGIN_LATENCY} (the plug-in) "
          f"+ {buffering} (PipeWire); reported to readers: {figures['reported_latency']}")
    print(f"controls that PipeWire offers: {figures['controls']}")
    print(f"switched off (enabled = 0): {figures['off_db']:.1f} dB from the microphone, as late")
    print(f"CPU over the {figures['seconds']:.1f} s take: the daemon {100 * figures['daemon_cpu']:.1f} % of a core, "
          f"its busiest thread (the data loop, which runs the filter) {100 * figures['busiest_thread_cpu']:.1f} %")

    problems = []
    if figures["dry_db"] > THRESHOLD_DB:
        problems.append("the microphone path changed the take")
    if figures["processed_db"] > THRESHOLD_DB:
        problems.append("Calverin microphone's sound differs from calverin-render --raw")
    if buffering < 0 or buffering % QUANTUM != 0:
        problems.append("the latency is not the plug-in's plus whole quanta of PipeWire's buffering")
    if figures["off_db"] > THRESHOLD_DB:
        problems.append("with enabled = 0 the microphone does not come through unchanged")
    return problems


def main():
    microphone, daemon_conf, bundle, render, example, scratch = (pathlib.Path(a).resolve() for a in sys.argv[1:7])
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print(f"PipeWire is not installed (no {', '.join(missing)}): skipped")
        sys.exit(77)
    # A CTest time-out ends the script through its finally clauses.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAILED: stopped"))

    shutil.rmtree(scratch, ignore_errors=True)
    (scratch / "config" / "pipewire.conf.d").mkdir(parents=True)
    shutil.copy(daemon_conf, scratch / "config" / "pipewire.conf")
    shutil.copy(microphone, scratch / "config" / "pipewire.conf.d" / microphone.name)

    take, rate = soundfile.read(example, dtype="float32")
    if rate != RATE or take.ndim != 1:
        sys.exit(f"{example} is not 48 kHz mono")
    # pw-cat leaves out a file's last partial quantum: each file played ends in a second of
    # silence, which is all it leaves out.
    silence = numpy.zeros(RATE, numpy.float32)
    take_path, excerpt_path = scratch / "take.wav", scratch / "excerpt.wav"
    excerpt = take[RATE: 3 * RATE]
    soundfile.write(take_path, numpy.concatenate([take, silence]), RATE, subtype="FLOAT")
    soundfile.write(excerpt_path, numpy.concatenate([excerpt, silence]), RATE, subtype="FLOAT")
    expected_path = scratch / "expected.wav"
    subprocess.run([str(render), "--raw", "--float", "--quiet", "-o", str(expected_path), str(example)], check=True)
    expected, _ = soundfile.read(expected_path, dtype="float32")

    session = Session(scratch, bundle)
    recording = scratch / "recorded.wav"
    try:
        daemon = start_daemon(session)
        figures = measure(session, daemon, take_path, excerpt_path, recording)
    except (Failure, subprocess.TimeoutExpired) as failure:
        sys.exit(f"FAILED: {failure}")
    finally:
        session.stop_all()
    try:
        figures.update(analyse(recording, take, excerpt, expected))
    except Failure as failure:
        sys.exit(f"FAILED: {failure}")

    problems = report(figures)
    if problems:
        sys.exit("FAILED: " + "; ".join(problems))


if __name__ == "__main__":
    main()
