"""The calverin module against the built calverin-render, and its contract with callers."""

import threading

import numpy as np
import pytest

import calverin
from conftest import RATE, SOURCE_DIR, render

STATE_FIXTURE = SOURCE_DIR / "python" / "tests" / "fixtures" / "vst3-state.bin"
# What the fixture was saved with (see fixtures/README.md).
STATE_SETTINGS = dict(reduction=72.5, decay=1.35, sensitivity=61.0, preserve=40.0, output=-2.5)


def with_bursts(audio):
    """NaN and infinities in the middle of a take, as a damaged source delivers them."""
    damaged = audio.copy()
    damaged[RATE : RATE + 64] = np.nan
    damaged[2 * RATE : 2 * RATE + 3] = np.inf
    damaged[3 * RATE] = -np.inf
    return damaged


# take, dtype, keywords, the same as renderer options
RENDER_CASES = [
    ("speech", np.float32, {}, []),
    ("speech", np.float64, dict(reduction=80.3, decay=1.2, output=-3.0), ["--reduction", "80.3", "--decay", "1.2", "--output", "-3"]),
    ("stereo", np.float32, dict(sensitivity=20.0, preserve=90.0), ["--sensitivity", "20", "--preserve", "90"]),
    ("stereo", np.float64, dict(listen_removed=True), ["--listen-removed"]),
    ("stereo", np.float32, dict(bypass=True), ["--bypass", "on"]),
    ("damaged", np.float32, {}, []),
]


@pytest.mark.parametrize("take, dtype, keywords, options", RENDER_CASES)
def test_process_equals_the_renderer_bit_for_bit(tmp_path, request, take, dtype, keywords, options):
    audio = with_bursts(request.getfixturevalue("speech")) if take == "damaged" else request.getfixturevalue(take)
    expected, _ = render(tmp_path, audio, RATE, *options)

    result = calverin.process(audio.astype(dtype), RATE, **keywords)

    assert result.dtype == dtype and result.shape == audio.shape
    assert np.array_equal(result.astype(np.float32).view(np.uint32), expected.view(np.uint32))
    assert np.isfinite(result).all()


# keywords, the same as renderer options
LEARN_CASES = [
    ({}, ["--learn"]),
    (dict(start=0.0, length=8.0), ["--learn-from", "0:8"]),
    (dict(start=0.5), ["--learn-from", "0.5"]),
    (dict(start=2.0, length=3.0), ["--learn-from", "2:3"]),
]


@pytest.mark.parametrize("keywords, options", LEARN_CASES)
def test_learn_equals_the_renderers_learning(tmp_path, speech, keywords, options):
    _, report = render(tmp_path, speech, RATE, *options)

    result = calverin.learn(speech, RATE, **keywords)

    assert result.message == report["learnResult"]
    assert result.captures == report["learnCaptures"]
    assert result.captures_with_decay == report["learnCapturesWithDecay"]
    # The report rounds to 3 decimals (the decay to 2); the exact decay is checked by
    # processing with it below.
    assert result.capture_decays == pytest.approx(report["learnCaptureDecays"], abs=5e-4)
    assert result.spread == pytest.approx(report["learnDecaySpread"], abs=5e-4)
    assert (result.start, result.length) == pytest.approx((report["learnFromSeconds"], report["learnSeconds"]), abs=5e-4)
    assert result.decay == pytest.approx(report["learnedDecay"], abs=5e-3)


def test_learned_decay_processes_as_the_renderers_learn(tmp_path, speech):
    expected, _ = render(tmp_path, speech, RATE, "--learn")
    result = calverin.learn(speech, RATE)
    assert result.decay is not None
    assert np.array_equal(calverin.process(speech, RATE, decay=result.decay), expected)


@pytest.mark.parametrize("take, dtype", [("speech", np.float32), ("stereo", np.float64)])
def test_a_stream_in_random_blocks_equals_process_after_the_latency(request, take, dtype):
    audio = request.getfixturevalue(take).astype(dtype)
    settings = dict(reduction=70.0, decay=1.1)
    expected = calverin.process(audio, RATE, **settings)
    processor = calverin.Processor(RATE, 1 if audio.ndim == 1 else audio.shape[1], **settings)
    padded = np.concatenate([audio, np.zeros((processor.latency,) + audio.shape[1:], dtype)])
    rng = np.random.default_rng(24)

    for attempt in range(2):  # the second time after reset(), as a fresh stream
        blocks, position = [], 0
        while position < len(padded):
            size = int(rng.choice([0, 1, 7, 64, 500, 4096, 5000, 9999]))
            blocks.append(processor.process(padded[position : position + size]))
            position += size
        streamed = np.concatenate(blocks)
        assert streamed.dtype == dtype
        assert np.array_equal(streamed[processor.latency :], expected), f"attempt {attempt}"
        processor.reset()


def test_a_state_saved_by_the_vst3_gives_its_settings(tmp_path, stereo):
    saved = STATE_FIXTURE.read_bytes()
    expected = calverin.process(stereo, RATE, **STATE_SETTINGS)

    assert np.array_equal(calverin.process(stereo, RATE, state=saved), expected)
    rendered, report = render(tmp_path, stereo, RATE, "--state", STATE_FIXTURE)
    assert np.array_equal(rendered, expected)
    assert report["settings"] == pytest.approx({**STATE_SETTINGS, "bypass": False})

    # A setting given beside the state wins over the state's, as on the command line.
    assert np.array_equal(
        calverin.process(stereo, RATE, state=saved, reduction=10.0),
        calverin.process(stereo, RATE, **{**STATE_SETTINGS, "reduction": 10.0}),
    )


def test_processor_state_round_trips_with_the_plugins_format(stereo):
    loaded = calverin.Processor(RATE, 2)
    loaded.set_state(STATE_FIXTURE.read_bytes())
    loaded.reset()  # from the start, as a fresh processor: no glide from the old settings
    configured = calverin.Processor(RATE, 2, **STATE_SETTINGS)
    block = stereo[: 3 * RATE]

    assert np.array_equal(loaded.process(block), configured.process(block))
    assert np.array_equal(
        calverin.process(stereo, RATE, state=configured.get_state()), calverin.process(stereo, RATE, **STATE_SETTINGS)
    )
    with pytest.raises(ValueError, match="no Calverin state"):
        loaded.set_state(b"not a state")


def test_settings_change_between_blocks(stereo):
    processor = calverin.Processor(RATE, 2)
    first = processor.process(stereo[:RATE])
    processor.set(reduction=100.0, bypass=True)
    assert not np.array_equal(processor.process(stereo[:RATE]), first)


mono = np.zeros(RATE, np.float32)
ERROR_CASES = [
    (lambda: calverin.process(mono.astype(np.int16), RATE), TypeError, "float32 or float64, not int16"),
    (lambda: calverin.process(list(mono), RATE), TypeError, "numpy array, not list"),
    (lambda: calverin.process(np.zeros((RATE, 3), np.float32), RATE), ValueError, r"1 or 2 channels, not \(48000, 3\)"),
    (lambda: calverin.process(np.zeros((2, RATE), np.float32), RATE), ValueError, r"transpose"),
    (lambda: calverin.process(np.zeros((4, 4, 4), np.float32), RATE), ValueError, "shape"),
    (lambda: calverin.process(mono, 4000), ValueError, "8000 to 384000 Hz"),
    (lambda: calverin.process(mono, 400000), ValueError, "8000 to 384000 Hz"),
    (lambda: calverin.process(mono, float("nan")), ValueError, "8000 to 384000 Hz"),
    (lambda: calverin.process(mono, "48000"), TypeError, "sample_rate must be a number"),
    (lambda: calverin.process(mono, RATE, reduction=101.0), ValueError, r"reduction=101.0 is out of range \(0 to 100 %\)"),
    (lambda: calverin.process(mono, RATE, decay=0.05), ValueError, r"\(0.1 to 3 s\)"),
    (lambda: calverin.process(mono, RATE, output=float("inf")), ValueError, r"\(-12 to 12 dB\)"),
    (lambda: calverin.process(mono, RATE, sensitivity="high"), TypeError, "sensitivity must be a number, not str"),
    (lambda: calverin.process(mono, RATE, bypass=2), TypeError, "bypass must be True or False"),
    (lambda: calverin.process(mono, RATE, state=b"garbage"), ValueError, "state: no Calverin state"),
    (lambda: calverin.process(mono, RATE, state="preset.vstpreset"), TypeError, "state must be bytes"),
    (lambda: calverin.learn(mono, RATE, start=-1.0), ValueError, "start=-1.0 must not be negative"),
    (lambda: calverin.learn(mono, RATE, length=0), ValueError, "length=0 must be more than 0 s"),
    (lambda: calverin.Processor(RATE, 3), ValueError, "channels must be 1 or 2"),
    (lambda: calverin.Processor(RATE, 2, reduce=3.0), TypeError, "unknown setting 'reduce'.*reduction, decay"),
    (lambda: calverin.Processor(RATE, 2).process(mono), ValueError, "this Processor has 2 channels"),
    (lambda: calverin.Processor(RATE, 1).set(preserve=-1.0), ValueError, r"preserve=-1.0 is out of range \(0 to 100 %\)"),
]


@pytest.mark.parametrize("call, error, message", ERROR_CASES)
def test_bad_arguments_raise_clear_errors(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_threads_at_once_give_what_one_thread_gives(stereo):
    take = stereo[: 4 * RATE]
    settings = [dict(reduction=float(r)) for r in (20, 40, 60, 80)]
    expected = [calverin.process(take, RATE, **s) for s in settings]
    shared = calverin.Processor(RATE, 2)
    results = [None] * len(settings)

    def work(index):
        results[index] = calverin.process(take, RATE, **settings[index])
        for _ in range(20):  # one Processor used by every thread must stay sound
            shared.process(take[:1000])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(settings))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    for result, reference in zip(results, expected):
        assert np.array_equal(result, reference)

