"""Media files through calverin-render and calverin.read, against Debian's ffmpeg.

The fixtures are made here with ffmpeg from the bundled example and a generated picture,
3 s each. The reference for every decode is calverin-render on the 32-bit float WAV that
ffmpeg decodes from the same file: the renderer must give the same bits.
"""

import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
import soundfile as sf

import calverin

RENDER = os.environ["CALVERIN_RENDER"]
SOURCE = Path(os.environ["CALVERIN_SOURCE_DIR"])
RATE = 48000
FRAMES = 3 * RATE

# name: ffmpeg's options after the inputs (0: the picture, 1 and 2: sound, 3: subtitles)
FIXTURES = {
    "speech.mp3": ["-map", "1:a", "-c:a", "libmp3lame", "-b:a", "128k"],
    "speech.m4a": ["-map", "1:a", "-c:a", "aac", "-b:a", "96k"],
    "speech.opus": ["-map", "1:a", "-c:a", "libopus", "-b:a", "48k"],
    "speech.ogg": ["-map", "1:a", "-c:a", "libvorbis", "-q:a", "3"],
    "speech-flac.mka": ["-map", "1:a", "-c:a", "flac"],
    "speech-flac.oga": ["-map", "1:a", "-c:a", "flac"],
    "cover.mp3": ["-map", "1:a", "-map", "0:v", "-frames:v", 1, "-c:a", "libmp3lame", "-b:a", "64k", "-c:v", "mjpeg",
                  "-disposition:v", "attached_pic"],
    "cover.m4a": ["-map", "1:a", "-map", "0:v", "-frames:v", 1, "-c:a", "aac", "-b:a", "64k", "-c:v", "png",
                  "-disposition:v", "attached_pic"],
    "interview.mp4": ["-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "96k"],
    "lecture.mkv": ["-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3", "-c:v", "libx264", "-preset", "ultrafast",
                    "-c:a", "libopus", "-b:a", "48k", "-c:s", "srt", "-metadata:s:a:1", "language=fra", "-disposition:a:1", "0"],
}
AUDIO = ["speech.mp3", "speech.m4a", "speech.opus", "speech.ogg", "speech-flac.mka", "speech-flac.oga"]
VIDEO = ["interview.mp4", "lecture.mkv"]


def ffmpeg(*arguments):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *map(str, arguments)], check=True)


def render(*arguments, cwd=None):
    return subprocess.run([RENDER, *map(str, arguments)], capture_output=True, text=True, cwd=cwd)


def probe(path, entries):
    result = subprocess.run(["ffprobe", "-v", "error", "-of", "json", "-show_entries", entries, str(path)],
                            capture_output=True, text=True, check=True)
    return json.loads(result.stdout)


def video_md5(path):
    result = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-map", "0:v", "-c", "copy", "-f", "md5", "-"],
                            capture_output=True, text=True, check=True)
    return result.stdout.strip()


def stream_timeline(path):
    """Each stream's codec, first time and end (last packet's time plus its duration), in its time base."""
    streams = probe(path, "stream=index,codec_type,codec_name,time_base")["streams"]
    packets = probe(path, "packet=stream_index,pts,duration")["packets"]
    timeline = []
    for stream in streams:
        own = [p for p in packets if p["stream_index"] == stream["index"] and "pts" in p]
        timeline.append((stream["codec_type"], stream["codec_name"], own[0]["pts"], own[-1]["pts"] + own[-1].get("duration", 0)))
    return timeline


@pytest.fixture(scope="module")
def media(tmp_path_factory):
    folder = tmp_path_factory.mktemp("media")
    speech = folder / "source.wav"
    ffmpeg("-i", SOURCE / "examples/reverberant-speech.flac", "-t", 3, "-c:a", "pcm_f32le", speech)
    ffmpeg("-i", SOURCE / "examples/reverberant-speech.flac", "-ss", 3, "-t", 3, "-c:a", "pcm_f32le", folder / "other.wav")
    ffmpeg("-i", speech, "-ar", 44100, folder / "speech-44k.wav")
    subtitles = folder / "lines.srt"
    subtitles.write_text("1\n00:00:00,500 --> 00:00:02,000\nHello\n")
    for name, options in FIXTURES.items():
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-i", speech, "-i", folder / "other.wav", "-i", subtitles,
               "-t", 3, *options, folder / name)
    return folder


def ffmpeg_decode(path, track=0):
    """ffmpeg's decode as 32-bit float, cut to the source's length: its MP4 reader leaves the end padding."""
    wav = path.with_name(f"{path.name}.{track}.ffmpeg.wav")
    ffmpeg("-i", path, "-map", f"0:a:{track}", "-c:a", "pcm_f32le", "-af", f"atrim=end_sample={FRAMES}", wav)
    return wav


def read_wav(path):
    return sf.read(str(path), dtype="float32", always_2d=True)[0]


@pytest.mark.parametrize("name,track", [(n, None) for n in AUDIO + VIDEO] + [("lecture.mkv", 2)])
def test_decode_is_exact_and_renders_as_the_decoded_wav(media, name, track):
    source = media / name
    track_option = ["--track", track] if track else []
    out = media / f"{name}.{track}.float.wav"
    result = render("-q", "--float", *track_option, source, "-o", out)
    assert result.returncode == 0, result.stderr
    reference = media / f"{name}.{track}.reference.wav"
    assert render("-q", "--float", ffmpeg_decode(source, (track or 1) - 1), "-o", reference).returncode == 0

    rendered = read_wav(out)
    assert rendered.shape[0] == FRAMES  # priming and padding gone: the source's length exactly
    assert np.array_equal(rendered, read_wav(reference))

    audio, rate, damage = calverin.read(source, track=track)
    assert (rate, damage) == (RATE, None)
    assert np.array_equal(audio, read_wav(ffmpeg_decode(source, (track or 1) - 1)))


def click_positions(audio):
    """The sample of each click: the largest magnitude in each quarter second."""
    mono = np.abs(audio[:, 0])
    return [start + int(np.argmax(mono[start:start + RATE // 4])) for start in range(0, len(mono) - RATE // 4 + 1, RATE // 4)]


@pytest.mark.parametrize("extension,options", [
    ("mp3", ["-c:a", "libmp3lame", "-b:a", "192k"]),
    ("m4a", ["-c:a", "aac", "-b:a", "192k"]),
    ("opus", ["-c:a", "libopus", "-b:a", "128k"]),
    ("ogg", ["-c:a", "libvorbis", "-q:a", "6"]),
    ("mkv", ["-c:a", "libopus", "-b:a", "128k"]),
])
def test_clicks_stay_at_their_samples_through_decode_and_encode(tmp_path, extension, options):
    clicks = np.zeros((FRAMES, 1), np.float32)
    positions = [RATE // 4 * k + 1000 + 37 * k for k in range(12)]
    clicks[positions, 0] = 0.9
    sf.write(str(tmp_path / "clicks.wav"), clicks, RATE, subtype="FLOAT")
    encoded = tmp_path / f"clicks.{extension}"
    ffmpeg("-i", tmp_path / "clicks.wav", *options, encoded)

    # A codec smears a click over a few samples; its peak stays within one of them.
    decoded, _, _ = calverin.read(encoded)
    assert decoded.shape[0] == FRAMES
    assert np.abs(np.array(click_positions(decoded)) - positions).max() <= 1

    passed = tmp_path / f"passed.{extension}"
    result = render("-q", "--bypass", "on", encoded, "-o", passed)
    assert result.returncode == 0, result.stderr
    again, _, _ = calverin.read(passed)
    assert again.shape[0] == FRAMES
    assert np.abs(np.array(click_positions(again)) - positions).max() <= 1


@pytest.mark.parametrize("name", VIDEO)
def test_a_video_keeps_its_picture_and_streams(media, name):
    out = media / f"dry-{name}"
    result = render("-q", "--learn", media / name, "-o", out)
    assert result.returncode == 0, result.stderr
    assert video_md5(out) == video_md5(media / name)
    assert stream_timeline(out) == stream_timeline(media / name)

    before, after = (probe(p, "stream=index,codec_name,start_time,duration:stream_tags=language") for p in (media / name, out))
    assert before["streams"] == after["streams"]


def cover_pictures(path):
    streams = probe(path, "stream=codec_type:stream_disposition=attached_pic")["streams"]
    return [s for s in streams if s["codec_type"] == "video" and s["disposition"]["attached_pic"] == 1]


@pytest.mark.parametrize("source,output,kept", [
    ("cover.mp3", "covered.mp3", True),
    ("cover.m4a", "covered.m4a", True),
    ("cover.mp3", "covered-from-mp3.m4a", True),
    ("cover.m4a", "covered-from-m4a.mp4", True),
    ("cover.m4a", "uncovered.mov", False),  # MOV has no place for one: said, not dropped in silence
])
def test_a_cover_picture_is_kept_where_the_format_holds_one(media, source, output, kept):
    result = render("--bypass", "on", media / source, "-o", media / output)
    assert result.returncode == 0, result.stderr
    assert len(cover_pictures(media / output)) == (1 if kept else 0)
    if kept:
        assert video_md5(media / output) == video_md5(media / source)
    else:
        assert "is left out: MOV cannot hold a cover picture" in result.stderr


def test_a_batch_keeps_each_format(media):
    result = render("-q", "-o", media / "dry", *(media / n for n in ["interview.mp4", "speech.m4a", "speech.opus"]))
    assert result.returncode == 0, result.stderr
    assert sorted(p.name for p in (media / "dry").iterdir()) == ["interview.mp4", "speech.m4a", "speech.opus"]
    codecs = [probe(media / "dry" / n, "stream=codec_name")["streams"][-1]["codec_name"] for n in ["speech.m4a", "speech.opus"]]
    assert codecs == ["aac", "opus"]

    flac = render("-q", "--format", "flac", "-o", f"{media}/corpus/", media / "speech.opus")
    assert flac.returncode == 0, flac.stderr
    assert (media / "corpus" / "speech.flac").exists()


def test_standard_input_is_recognised_from_its_bytes(media):
    source = media / "speech.m4a"
    with open(source, "rb") as stream:
        result = subprocess.run([RENDER, "-q", "--float", "-", "-o", "-"], stdin=stream, capture_output=True)
    assert result.returncode == 0, result.stderr
    (media / "stdin.wav").write_bytes(result.stdout)
    assert render("-q", "--float", source, "-o", media / "file.wav").returncode == 0
    assert np.array_equal(read_wav(media / "stdin.wav"), read_wav(media / "file.wav"))


def damage(media, name, cut):
    data = bytearray((media / name).read_bytes())
    cut(data)
    damaged = media / f"damaged-{name}"
    damaged.write_bytes(bytes(data))
    return damaged


def cut_in_mdat(data):
    mdat = data.find(b"mdat")
    del data[mdat + (len(data) - mdat) // 2:]


def corrupt_a_page(data):
    for k in range(40):
        data[len(data) // 2 + k] ^= 0x5A


@pytest.mark.parametrize("name,cut,expected", [
    ("speech.mp3", lambda d: d.__delitem__(slice(len(d) * 2 // 3, None)), "frames (3.00 s) its container announces"),
    ("interview-faststart.mp4", cut_in_mdat, "of the 144000 frames (3.00 s) its container announces"),
    ("speech.opus", corrupt_a_page, "error in the stream; holds"),
    # Ogg announces no length: its demuxer takes the last page's, which a cut file has too.
    ("speech.ogg", lambda d: d.__delitem__(slice(len(d) // 2, None)), "the stream is cut short; holds"),
    ("speech-flac.oga", lambda d: d.__delitem__(slice(len(d) // 2, None)), "the stream is cut short; holds"),
])
def test_damaged_media_warn_and_fail_with_strict(media, name, cut, expected):
    if name == "interview-faststart.mp4":
        ffmpeg("-i", media / "interview.mp4", "-c", "copy", "-movflags", "+faststart", media / name)
    damaged = damage(media, name, cut)
    out = media / "damaged-out" / f"dry{damaged.suffix}"

    result = render(damaged, "-o", out)
    assert result.returncode == 0, result.stderr
    assert f"warning: {damaged}: damaged: " in result.stderr and expected in result.stderr
    assert "; rendered what is there" in result.stderr

    out.unlink()
    strict = render("--strict", damaged, "-o", out)
    assert strict.returncode == 1
    assert f"{damaged}: damaged: " in strict.stderr and expected in strict.stderr
    assert list(out.parent.iterdir()) == []

    audio, _, found = calverin.read(damaged)
    assert expected in found and 0 < audio.shape[0] < FRAMES


def test_undecodable_and_foreign_files_are_refused(media):
    cut = damage(media, "interview.mp4", cut_in_mdat)  # its index comes last: gone
    text = media / "notes.mp3"
    text.write_text("not media at all\n" * 100)
    for path, message in [(cut, "cannot be decoded (moov atom not found)"), (text, "not a WAV, AIFF or FLAC file, or damaged")]:
        out = media / "refused" / "out.wav"
        result = render(path, "-o", out)
        assert (result.returncode, result.stderr.strip()) == (1, f"calverin-render: {path}: {message}")
        assert not out.parent.exists()
        with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
            calverin.read(path)


@pytest.mark.parametrize("arguments,message", [
    (["--track", "3", "lecture.mkv", "-o", "x.wav"], "lecture.mkv: has 2 sound tracks: there is no track 3"),
    (["--bitrate", "64k", "speech.opus", "-o", "x.wav"], "--bitrate is for compressed outputs (MP3, M4A, Opus, ...), not WAV"),
    (["speech.mp3", "-o", "-", "--format", "mp4"], "MP4 cannot be written to standard output"),
    (["speech-44k.wav", "-o", "x.opus"], "the opus encoder does not take 44100 Hz (it takes 48000, 24000, 16000, 12000, 8000 Hz"),
])
def test_media_refusals_say_why(media, arguments, message):
    result = render(*arguments, cwd=media)
    assert result.returncode in (1, 2) and message in result.stderr, result.stderr


@pytest.mark.parametrize("source,output,options,codec,kilobits", [
    ("source.wav", "from-wav.m4a", [], "aac", 64),               # WAV: the container's codec, 64 kb/s a channel
    ("speech.ogg", "from-vorbis.mp3", [], "mp3", None),           # the container cannot hold Vorbis: its usual codec
    ("speech.opus", "kept.ogg", [], "opus", None),                # Ogg holds Opus: kept
    ("speech-flac.mka", "kept.mka", [], "flac", None),            # FLAC in Matroska is media, not a FLAC file
    ("interview.mp4", "lower.mp4", ["--bitrate", "48k"], "aac", 48),
])
def test_an_output_gets_the_inputs_codec_where_it_can(media, source, output, options, codec, kilobits):
    result = render("-q", *options, media / source, "-o", media / output)
    assert result.returncode == 0, result.stderr
    sound = [s for s in probe(media / output, "stream=codec_type,codec_name,bit_rate")["streams"] if s["codec_type"] == "audio"][0]
    assert sound["codec_name"] == codec
    if kilobits is not None:
        assert abs(int(sound["bit_rate"]) / 1000 - kilobits) < kilobits * 0.15


def test_a_file_that_announces_no_length_is_measured_before_the_batch(media):
    """A WebM written to a pipe (as a browser records one) gives no duration: the plan decodes it."""
    live = media / "live.webm"
    with open(live, "wb") as out:
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", str(media / "source.wav"), "-c:a", "libopus", "-f", "webm", "-"],
                       stdout=out, check=True)
    result = render("-q", "--learn-from", 2, live, "-o", media / "live-dry.webm")
    assert result.returncode == 0, result.stderr
    assert calverin.read(media / "live-dry.webm")[0].shape[0] == calverin.read(live)[0].shape[0]
