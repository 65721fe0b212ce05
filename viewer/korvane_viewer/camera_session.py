"""The camera behind the viewer: one open camera streaming depth, read by one capture
thread that takes every frame the camera delivers at once and hands the newest to a
callback. Pages never touch the camera's queue, so a slow page cannot hold its buffers
or slow its stream.

Recording and anything else that stops and restarts the stream runs on the capture
thread between two frames, so the stream has one owner at a time.
"""
import concurrent.futures
import queue
import struct
import sys
import threading
import time
import traceback
from dataclasses import dataclass
from pathlib import Path

import KorvaneDepthCamera as K

from . import controls as ctl
from .raw_recording import RawRecordingWriter, RecordingError, layout_for

# The viewer opens the cameras the demo and the examples open, with their options, the
# simulated module's calibration, the lens of each camera and the setting of the 640 x 480
# camera to the frame size of a USB adapter: examples/camera_choice.py.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "examples"))
import camera_choice  # noqa: E402

# requestFrame waits this long per call, so stop requests and jobs are served promptly.
_WAIT_MS = 100
# A raw frame must arrive within this while recording.
_RAW_TIMEOUT_MS = 2000
# Recordings are bounded so that one click cannot fill the disk.
MAX_RECORDING_BYTES = 512 * 1024 * 1024


class CameraUnavailable(Exception):
    """The camera could not be opened or started; the message says why, for a person."""


@dataclass(frozen=True)
class CameraOptions:
    connect: str = "usb"  # "usb" or "csi"
    index: int = 0
    config: str | None = None  # camera configuration file (USB adapter)

    def describe(self):
        if self.config:
            return f"configuration {self.config} (index {self.index})"
        return f"{self.connect.upper()} {self.index}" + (f" (/dev/video{self.index})" if self.connect == "csi" else "")


@dataclass
class DepthFrame:
    number: int  # counts the frames this session read, from 1
    timestamp: int  # milliseconds, the sensor's
    width: int
    height: int
    depth: object  # float32 (height, width) millimetres
    amplitude: object
    confidence: object
    intrinsics: list  # [fx, fy, cx, cy] of this image size
    depth_along: str  # "ray": depth is the distance along each pixel's ray; "axis": it is z


def _error_text(result):
    return f"{result.str()} ({int(result)})"


class CameraSession:
    """An open, streaming camera. `on_frame(frame)` is called on the capture thread for
    every frame; it must return quickly (it is where the newest frame is handed over).
    `intrinsics_for(width, height)` gives [fx, fy, cx, cy] of a depth image of that size."""

    def __init__(self, options, on_frame, intrinsics_for):
        self.options = options
        self._on_frame = on_frame
        self._intrinsics_for = intrinsics_for
        self._image_intrinsics = {}
        self._camera = K.KorvaneCamera()
        self._jobs = queue.Queue()
        self._stopping = threading.Event()
        self._frames_read = 0
        self._write_only_values = {}
        self._open()
        self._thread = threading.Thread(target=self._capture, name="viewer-capture", daemon=True)
        self._thread.start()

    def _open(self):
        camera = self._camera
        if self.options.config:
            result = camera.openWithFile(self.options.config, self.options.index)
        else:
            connect = K.TOFConnect.CSI if self.options.connect == "csi" else K.TOFConnect.USB
            result = camera.open(connect, self.options.index)
        if result != K.TOFErrorCode.KorvaneSuccess:
            raise CameraUnavailable(f"Cannot open the camera ({self.options.describe()}): {_error_text(result)}")
        info = camera.getCameraInfo()
        self.device_type = info.device_type.name
        self.info = {"device": self.device_type, "width": info.width, "height": info.height,
                     "bitWidth": info.bit_width, "connect": info.connect.name, "index": info.index,
                     "source": self.options.describe()}
        self._write_only_values = {c.name: c.initial for c in ctl.controls_for(self.device_type) if c.write_only}
        camera_choice.match_adapter(camera)
        result = camera.start(K.TOFOutput.DEPTH)
        if result != K.TOFErrorCode.KorvaneSuccess:
            camera.close()
            raise CameraUnavailable(f"Cannot start the camera's depth stream: {_error_text(result)}")

    # -- the capture thread -------------------------------------------------------------

    def _capture(self):
        while not self._stopping.is_set():
            try:
                job, future = self._jobs.get_nowait()
            except queue.Empty:
                try:
                    self._read_depth_frame()
                except Exception:  # a fault here must not end the stream silently
                    traceback.print_exc()
                    time.sleep(_WAIT_MS / 1000)
                continue
            if future.set_running_or_notify_cancel():
                try:
                    future.set_result(job())
                except BaseException as error:  # handed to the caller waiting on the future
                    future.set_exception(error)

    def _read_depth_frame(self):
        frame = self._camera.requestFrame(_WAIT_MS)
        if frame is None:
            return
        with frame:
            if not isinstance(frame, K.DepthData):
                return
            planes = frame.getDepthData(), frame.getAmplitudeData(), frame.getConfidenceData()
            timestamp = frame.getFrameFormat().timestamp
        self._frames_read += 1
        height, width = planes[0].shape
        if (width, height) not in self._image_intrinsics:
            self._image_intrinsics[(width, height)] = [float(v) for v in self._intrinsics_for(width, height)]
        self._on_frame(DepthFrame(self._frames_read, timestamp, width, height, *planes,
                                  self._image_intrinsics[(width, height)],
                                  "ray" if camera_choice.depth_along_ray(width, height) else "axis"))

    def _run_on_capture_thread(self, job):
        future = concurrent.futures.Future()
        self._jobs.put((job, future))
        return future

    # -- what pages ask for ---------------------------------------------------------------

    @property
    def closed(self):
        return self._stopping.is_set()

    def statistics(self):
        """The stream's counters, or None once closed."""
        if self.closed:
            return None
        s = self._camera.getStatistics()
        # "read": the frames the viewer took from the camera since it opened it.
        return {"fps": round(s.fps, 2), "delivered": s.delivered, "dropped": s.recycled, "failed": s.failed,
                "skipped": s.skipped, "lost": s.lost, "read": self._frames_read}

    def controls(self):
        """Each offered control with its current value (none once closed)."""
        if self.closed:
            return []
        described = []
        for control in ctl.controls_for(self.device_type):
            if control.write_only:
                value = self._write_only_values[control.name]
            else:
                value = self._camera.getControl(control.member)
            described.append({"name": control.name, "label": control.label, "accepted": control.accepted,
                              "settable": control.settable, "value": value})
        return described

    def set_control(self, name, value):
        """Applies one control; returns None when the camera took it, else why not."""
        if self.closed:
            return "the camera was released"
        control = ctl.find_control(self.device_type, name)
        if control is None:
            return f"{name} is not a control of this camera"
        if not control.settable:
            return f"{control.label}: this camera does not take a value for it"
        if isinstance(value, bool) or not isinstance(value, int) or not -2**31 <= value < 2**31:
            return f"{control.label}: {value!r} is not a whole number"
        previous = None if control.write_only else self._camera.getControl(control.member)
        result = self._camera.setControl(control.member, value)
        if result != K.TOFErrorCode.KorvaneSuccess:
            return f"{control.label} {value} refused by the camera: {_error_text(result)}"
        if control.write_only:
            self._write_only_values[name] = value
        if control.restarts and value != previous:
            try:
                return self._run_on_capture_thread(lambda: self._restart_with(control, value, previous)).result()
            except concurrent.futures.CancelledError:
                return "the camera was released"
            except CameraUnavailable as error:
                return str(error)
        return None

    def _restart_with(self, control, value, previous):
        """Restarts the stream so that a control that applies from the next start takes
        effect; when the camera does not stream with it, the previous value is restored."""
        self._camera.stop()
        result = self._camera.start(K.TOFOutput.DEPTH)
        if result == K.TOFErrorCode.KorvaneSuccess:
            return None
        self._camera.setControl(control.member, previous)
        restarted = self._camera.start(K.TOFOutput.DEPTH)
        if restarted != K.TOFErrorCode.KorvaneSuccess:
            raise CameraUnavailable(f"The depth stream did not start again: {_error_text(restarted)}")
        return f"{control.label} {value}: the camera did not stream with it ({_error_text(result)}); back to {previous}"

    def record(self, directory, frames):
        """Records `frames` raw frames into a recording the virtual adapter replays; returns
        a Future of the ".cfg" path. Depth frames pause meanwhile."""
        return self._run_on_capture_thread(lambda: self._record(Path(directory), frames))

    def _record(self, directory, frames):
        if isinstance(frames, bool) or not isinstance(frames, int) or frames < 1:
            raise RecordingError(f"the number of frames to record must be a whole number from 1: {frames!r}")
        camera = self._camera
        notes = []
        if self.device_type == "HQVGA" and camera.getControl(K.TOFControl.RANGE) == 2000:
            notes.append("Recorded at RANGE 2000 (75 MHz): set RANGE 2000 before streaming depth from it.")
        if self.device_type == "VGA":
            notes.append("The module's depth needs its calibration (cali.bin) in the working directory.")
        camera.stop()
        result = camera.start(K.TOFOutput.RAW)
        writer = None
        try:
            if result != K.TOFErrorCode.KorvaneSuccess:
                raise RecordingError(f"the camera did not start its raw stream: {_error_text(result)}")
            for _ in range(frames):
                frame = camera.requestFrame(_RAW_TIMEOUT_MS)
                if frame is None:
                    raise RecordingError(f"no raw frame within {_RAW_TIMEOUT_MS} ms")
                with frame:
                    raw = frame.getRawData()
                    timestamp = frame.getFrameFormat().timestamp
                if writer is None:
                    layout = layout_for(self.device_type, raw.shape)
                    if layout.frame_bytes * frames > MAX_RECORDING_BYTES:
                        most = MAX_RECORDING_BYTES // layout.frame_bytes
                        raise RecordingError(f"{frames} frames of this camera take more than "
                                             f"{MAX_RECORDING_BYTES >> 20} MiB; record at most {most}")
                    stem = directory / time.strftime("viewer-%Y%m%d-%H%M%S")
                    writer = RawRecordingWriter(_unused_stem(stem), layout, notes)
                writer.add(raw, timestamp)
            config = writer.finish()
            writer = None
            return config
        except (OSError, struct.error) as error:
            raise RecordingError(f"the recording could not be written: {error}") from error
        finally:
            if writer is not None:
                writer.discard()
            if result == K.TOFErrorCode.KorvaneSuccess:
                camera.stop()
            restarted = camera.start(K.TOFOutput.DEPTH)
            if restarted != K.TOFErrorCode.KorvaneSuccess:
                raise CameraUnavailable(f"The depth stream did not start again after recording: {_error_text(restarted)}")

    def close(self):
        """Stops the capture thread and the stream and closes the camera (idempotent)."""
        if self._stopping.is_set():
            return
        self._stopping.set()
        self._thread.join()
        while not self._jobs.empty():
            self._jobs.get_nowait()[1].cancel()
        try:
            self._camera.stop()
        except RuntimeError:
            pass  # not streaming (a restart after recording failed)
        self._camera.close()


def _unused_stem(stem):
    candidate, n = stem, 1
    while candidate.with_suffix(".kvr").exists() or candidate.with_suffix(".cfg").exists():
        n += 1
        candidate = stem.with_name(f"{stem.name}-{n}")
    return candidate
