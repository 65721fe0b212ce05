"""Raw recordings the virtual USB adapter replays: a ".kvr" file of the camera's raw frames
and a ".cfg" beside it that opens the recording with `openWithFile`.

The ".kvr" layout is the adapter's (virtual_camera/raw_recording.h): a 40-byte
little-endian header, then per image an 8-byte timestamp in milliseconds and the samples
as 16-bit little-endian words. The images are those the adapter would deliver, so the
module's raw frames are turned back into sensor samples:

- 240 x 180 camera: a raw frame holds the four phase images interleaved by row (row 4r + k
  is row r of phase k), each sample converted to (signed 11-bit ADC code) x 16. The sensor
  sends the code in the low 11 bits of a 12-bit sample with bit 11 clear, so the sample is
  (raw >> 4) & 0x7FF, exactly.
- 640 x 480 module: a raw frame is the sensor's one image per frame (every sub-image with
  its embedded-data line), 12-bit samples copied as they are.
"""
import os
import struct
from dataclasses import dataclass
from pathlib import Path

import numpy as np

MAGIC = b"KVRAWREC"
VERSION = 1
BIT_WIDTH = 12  # the samples handed to the device models are 12-bit, whatever the adapter's setting
BYTES_PER_SAMPLE = 2
_HEADER = struct.Struct("<8sIIIIIIII")
_FRAME_COUNT_OFFSET = 32
HQVGA_PHASES = 4
DEFAULT_FRAME_RATE = 30  # of a recording of one frame


class RecordingError(Exception):
    """A recording that could not be written; the message says why."""


@dataclass(frozen=True)
class RecordingLayout:
    """How the camera's raw frames map onto adapter images."""
    device: str  # "HQVGA" or "VGA"
    width: int  # of one adapter image
    height: int
    images_per_frame: int

    @property
    def frame_bytes(self):
        return self.width * self.height * BYTES_PER_SAMPLE * self.images_per_frame + 8 * self.images_per_frame

    def images(self, raw):
        """The adapter images (uint16 samples) of one raw frame of the module."""
        if self.device == "HQVGA":
            return [((raw[k::HQVGA_PHASES] >> 4) & 0x7FF).astype("<u2") for k in range(HQVGA_PHASES)]
        return [(raw & 0xFFF).astype("<u2")]


def layout_for(device, raw_shape):
    """The recording layout of a camera of `device` type whose raw frames have `raw_shape`."""
    height, width = raw_shape
    if device == "HQVGA":
        if height % HQVGA_PHASES:
            raise RecordingError(f"a 240 x 180 raw frame has a multiple of 4 rows, not {height}")
        return RecordingLayout(device, width, height // HQVGA_PHASES, HQVGA_PHASES)
    return RecordingLayout(device, width, height, 1)


class RawRecordingWriter:
    """Writes a recording frame by frame into "<stem>.kvr.part"; `finish` completes it as
    "<stem>.kvr" with its ".cfg". Nothing is left behind when it is discarded instead."""

    def __init__(self, stem, layout, notes=()):
        self.stem = Path(stem)
        self.layout = layout
        self.notes = list(notes)
        self.frames = 0
        self._timestamps = []
        self._part = self.stem.with_name(self.stem.name + ".kvr.part")
        self.stem.parent.mkdir(parents=True, exist_ok=True)
        self._file = open(self._part, "wb")
        self._file.write(_HEADER.pack(MAGIC, VERSION, layout.width, layout.height, BIT_WIDTH, BYTES_PER_SAMPLE,
                                      layout.images_per_frame, 0, 0))

    def add(self, raw, timestamp):
        """Appends one raw frame of the module; every image carries the frame's timestamp."""
        images = self.layout.images(raw)
        expected = (self.layout.height, self.layout.width)
        if any(image.shape != expected for image in images):
            raise RecordingError(f"raw frame of shape {raw.shape} does not fit the recording's "
                                 f"{self.layout.width} x {self.layout.height} images")
        for image in images:
            self._file.write(struct.pack("<Q", timestamp))
            self._file.write(image.tobytes())
        self.frames += 1
        self._timestamps.append(timestamp)

    def frame_rate(self):
        """The recorded frame rate: playback paces frames by their timestamps, and this
        rate sets the pause from the last frame back to the first."""
        intervals = np.diff(np.array(self._timestamps, dtype=np.int64))
        intervals = intervals[intervals > 0]
        return max(1, round(1000 / float(np.median(intervals)))) if intervals.size else DEFAULT_FRAME_RATE

    def finish(self):
        """Completes the recording and writes its configuration; returns the ".cfg" path."""
        if self.frames == 0:
            self.discard()
            raise RecordingError("no frame was recorded")
        self._file.seek(_FRAME_COUNT_OFFSET)
        self._file.write(struct.pack("<I", self.frames))
        self._file.close()
        recording = self.stem.with_suffix(".kvr")
        os.replace(self._part, recording)
        config = self.stem.with_suffix(".cfg")
        config.write_text(self._config_text(recording.name))
        return config

    def discard(self):
        if not self._file.closed:
            self._file.close()
        self._part.unlink(missing_ok=True)

    def _config_text(self, recording_name):
        layout = self.layout
        lines = [f"; Virtual adapter: plays {recording_name} ({self.frames} raw frames recorded by the viewer)",
                 "; in a loop. Open it with openWithFile(\"<this file>\") or the viewer's --config.",
                 *(f"; {note}" for note in self.notes),
                 "[camera parameter]",
                 "CFG_MODE = 0",
                 f"TYPE = {layout.device} recording",
                 f"SIZE = {layout.width}, {layout.height}",
                 f"BIT_WIDTH = {BIT_WIDTH}",
                 "",
                 "[virtual device]",
                 "KIND = PLAYBACK",
                 f"FILE = {recording_name}",
                 "LOOP = 1",
                 f"FRAME_RATE = {self.frame_rate()}",
                 ""]
        return "\n".join(lines)
