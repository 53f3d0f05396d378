"""Calverin: room de-reverberation for numpy arrays, bit for bit as calverin-render."""

import os
from typing import Optional, Union

import numpy as np
import numpy.typing as npt

# float32 or float64, shape (frames,) or (frames, channels) with 1 or 2 channels.
Audio = Union[npt.NDArray[np.float32], npt.NDArray[np.float64]]
StateBytes = Union[bytes, bytearray, memoryview]

class LearnResult:
    """What learn() found: the decay in seconds (None when none) and how."""

    @property
    def decay(self) -> Optional[float]: ...
    @property
    def captures(self) -> int: ...
    @property
    def captures_with_decay(self) -> int: ...
    @property
    def spread(self) -> Optional[float]: ...
    @property
    def capture_decays(self) -> list[Optional[float]]: ...
    @property
    def start(self) -> float: ...
    @property
    def length(self) -> float: ...
    @property
    def message(self) -> str: ...

def process(
    audio: Audio,
    sample_rate: float,
    *,
    reduction: Optional[float] = None,  # 0 to 100 %, default 45
    decay: Optional[float] = None,  # 0.1 to 3 s, default 0.6
    sensitivity: Optional[float] = None,  # 0 to 100 %, default 50
    preserve: Optional[float] = None,  # 0 to 100 %, default 75
    output: Optional[float] = None,  # -12 to 12 dB, default 0
    bypass: Optional[bool] = None,  # default False
    listen_removed: bool = False,
    state: Optional[StateBytes] = None,
) -> Audio:
    """De-reverberate a whole take, as calverin-render does a file.

    Returns a new array of the input's shape and dtype, aligned with the input.
    A setting left at None comes from `state` when given, else the default.
    """

def learn(
    audio: Audio,
    sample_rate: float,
    *,
    start: float = 0.0,
    length: Optional[float] = None,
) -> LearnResult:
    """Learn the room's decay time from a take, as calverin-render --learn does."""

def read(path: Union[str, os.PathLike[str]]) -> tuple[npt.NDArray[np.float32], Union[int, float], Optional[str]]:
    """Read a WAV, AIFF or FLAC file as calverin-render reads it.

    Returns (audio of shape (frames, channels), sample rate, damage): damage is None
    for a whole file, else what is wrong with it; the audio is then what is there.
    """

class Processor:
    """A Calverin processor for streams: feed blocks, get blocks back `latency` frames later."""

    def __init__(
        self,
        sample_rate: float,
        channels: int,
        *,
        reduction: float = ...,
        decay: float = ...,
        sensitivity: float = ...,
        preserve: float = ...,
        output: float = ...,
        bypass: bool = ...,
        listen_removed: bool = ...,
    ) -> None: ...
    @property
    def latency(self) -> int: ...
    @property
    def sample_rate(self) -> float: ...
    @property
    def channels(self) -> int: ...
    def process(self, block: Audio) -> Audio: ...
    def set(
        self,
        *,
        reduction: float = ...,
        decay: float = ...,
        sensitivity: float = ...,
        preserve: float = ...,
        output: float = ...,
        bypass: bool = ...,
        listen_removed: bool = ...,
    ) -> None: ...
    def reset(self) -> None: ...
    def get_state(self) -> bytes: ...
    def set_state(self, state: StateBytes) -> None: ...
