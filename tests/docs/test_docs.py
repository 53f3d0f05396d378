"""The documentation against the product: the shell blocks a reader would run, the links
and pictures, and the manual's measured starting points.

A shell block runs when the line before its fence is the comment `<!-- doc-test -->`,
which Markdown renderers do not show. Each runs with bash -euo pipefail in a scratch
folder of its own that holds a few takes (take.wav, take1.wav, a.flac, b.flac, take.aiff,
preset.vstpreset; made with Debian's ffmpeg: interview.mp4 with a picture, phone/*.m4a and
corpus/*.opus) and a `build/` whose `tools/calverin-render` and `python/` are the
build's own; the build's calverin-render is also first on PATH.

Environment (set by CTest): CALVERIN_RENDER, CALVERIN_PYTHON_DIR, CALVERIN_SOURCE_DIR.
"""

import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest
import soundfile

SOURCE = os.environ.get("CALVERIN_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
RENDER = os.environ.get("CALVERIN_RENDER", os.path.join(SOURCE, "build", "tools", "calverin-render"))
PYTHON_DIR = os.environ.get("CALVERIN_PYTHON_DIR", os.path.join(SOURCE, "build", "python"))
MARK = "<!-- doc-test -->"


def documents():
    names = ["README.md"] + sorted(os.path.join("docs", n) for n in os.listdir(os.path.join(SOURCE, "docs")) if n.endswith(".md"))
    return [n for n in names if os.path.isfile(os.path.join(SOURCE, n))]


def marked_blocks():
    """(document, line number of the fence, text) of every block marked to run."""
    blocks = []
    for name in documents():
        lines = open(os.path.join(SOURCE, name), encoding="utf-8").read().splitlines()
        for i, line in enumerate(lines):
            if line.strip() == MARK:
                fence = lines[i + 1] if i + 1 < len(lines) else ""
                assert fence.strip() in ("```sh", "```bash"), "%s:%d: %s is not followed by a shell fence" % (name, i + 1, MARK)
                end = next(j for j in range(i + 2, len(lines)) if lines[j].strip() == "```")
                blocks.append((name, i + 2, "\n".join(lines[i + 2:end])))
    return blocks


BLOCKS = marked_blocks()


@pytest.fixture(scope="module")
def takes(tmp_path_factory):
    """The bundled example as WAV, FLAC and AIFF, and a preset: the files the blocks name."""
    folder = tmp_path_factory.mktemp("takes")
    audio, rate = soundfile.read(os.path.join(SOURCE, "examples", "reverberant-speech.flac"))
    short = audio[: int(12 * rate)]
    for name in ("take.wav", "take1.wav"):
        soundfile.write(str(folder / name), short, rate, subtype="PCM_24")
    for name, offset in (("a.flac", 0), ("b.flac", 3)):
        soundfile.write(str(folder / name), np.roll(short, int(offset * rate), axis=0), rate, subtype="PCM_24")
    soundfile.write(str(folder / "take.aiff"), short, rate, subtype="PCM_24", format="AIFF")
    ffmpeg = ["ffmpeg", "-v", "error", "-nostdin", "-y"]
    example = os.path.join(SOURCE, "examples", "reverberant-speech.flac")
    subprocess.run(ffmpeg + ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-i", example, "-t", "4", "-c:v", "libx264",
                             "-preset", "ultrafast", "-c:a", "aac", str(folder / "interview.mp4")], check=True)
    for kind, codec in (("phone", "aac"), ("corpus", "libopus")):
        (folder / kind).mkdir()
        for k, extension in enumerate(["m4a" if kind == "phone" else "opus"] * 2):
            subprocess.run(ffmpeg + ["-ss", str(3 * k), "-i", example, "-t", "3", "-c:a", codec, str(folder / kind / f"{k}.{extension}")],
                           check=True)
    (folder / "preset.vstpreset").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n<CalverinState>'
        '<PARAM id="reduction" value="70.0"/><PARAM id="decay" value="1.2"/><PARAM id="sensitivity" value="50.0"/>'
        '<PARAM id="preserve" value="75.0"/><PARAM id="output" value="0.0"/><PARAM id="bypass" value="0.0"/></CalverinState>\n')
    return folder


def scratch_folder(tmp_path, takes):
    for entry in takes.iterdir():
        (shutil.copytree if entry.is_dir() else shutil.copy)(entry, tmp_path / entry.name)
    tools = tmp_path / "build" / "tools"
    tools.mkdir(parents=True)
    os.symlink(RENDER, tools / "calverin-render")
    os.symlink(PYTHON_DIR, tmp_path / "build" / "python")
    return tmp_path


@pytest.mark.parametrize("document,line,text", BLOCKS, ids=["%s:%d" % (b[0], b[1]) for b in BLOCKS])
def test_shell_block_runs(document, line, text, tmp_path, takes):
    folder = scratch_folder(tmp_path, takes)
    environment = dict(os.environ, PATH=os.path.dirname(RENDER) + os.pathsep + os.environ.get("PATH", ""), HOME=str(folder))
    result = subprocess.run(["bash", "-euo", "pipefail", "-c", text], cwd=folder, env=environment,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, "%s:%d exited with %d\n%s\n--- stdout\n%s\n--- stderr\n%s" % (
        document, line, result.returncode, text, result.stdout[-3000:], result.stderr[-3000:])


def test_the_docs_hold_runnable_blocks():
    # The marker must not vanish unnoticed: the README's quick start always carries some.
    assert any(b[0] == "README.md" for b in BLOCKS)


def slug(heading):
    """The anchor a Markdown renderer gives a heading: lower case, punctuation dropped,
    spaces to hyphens."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    return {slug(m.group(1)) for m in re.finditer(r"^#{1,6} +(.+?) *#*$", text, flags=re.M)}


LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?: \"[^\"]*\")?\)")


def test_relative_links_and_pictures_resolve():
    broken = []
    for name in documents():
        path = os.path.join(SOURCE, name)
        text = re.sub(r"```.*?```", "", open(path, encoding="utf-8").read(), flags=re.S)
        text = re.sub(r"`[^`\n]*`", "", text)
        for target in LINK.findall(text):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue
            file_part, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(resolved):
                broken.append("%s: %s (no such file)" % (name, target))
            elif anchor and resolved.endswith(".md") and anchor not in anchors(resolved):
                broken.append("%s: %s (no such heading)" % (name, target))
    assert not broken, "\n".join(broken)


def test_starting_points_table_matches_the_product(tmp_path):
    sys.path.insert(0, os.path.join(SOURCE, "scripts", "maintainer"))
    from lib import startingpoints

    measured, _ = startingpoints.measure_all(RENDER, str(tmp_path))
    problems = startingpoints.drift(measured, startingpoints.published(os.path.join(SOURCE, "docs", "manual.md")))
    assert not problems, "the manual's starting points drifted from the product " \
        "(bash scripts/maintainer/manual-figures.sh regenerates them):\n" + "\n".join(problems)
