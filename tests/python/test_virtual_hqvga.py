"""The 240 x 180 camera end to end through the public Python API, on the virtual USB
camera: depth against the simulator's geometry at both modulation frequencies, plane
shapes and types, and the controls of the four-phase model over USB."""
import time

import numpy as np
import pytest

import KorvaneDepthCamera as K
from conftest import next_frame, open_virtual_camera

WALL_MM = 1500.0
FX = FY = 170.0
CX, CY = 119.5, 89.5

# A simulated sensor facing a flat wall and nothing else.
WALL_CONFIG = f"""\
[camera parameter]
CFG_MODE = 0
TYPE = virtual HQVGA
SIZE = 240, 180
BIT_WIDTH = 12

[virtual device]
KIND = SIMULATED_HQVGA
FRAME_RATE = 30
SEED = 7
INTRINSICS = {FX}, {FY}, {CX}, {CY}
PLANE = 0, 0, 1, {WALL_MM}, 0.5
"""


def wall_truth():
    """Radial distance (mm) from the camera to the wall z = WALL_MM along each pixel's ray."""
    v, u = np.mgrid[0:180, 0:240]
    return WALL_MM * np.sqrt(((u - CX) / FX) ** 2 + ((v - CY) / FY) ** 2 + 1.0)


@pytest.fixture
def wall_camera(tmp_path):
    path = tmp_path / "wall.cfg"
    path.write_text(WALL_CONFIG)
    camera = K.KorvaneCamera()
    result = camera.openWithFile(str(path))
    if result == K.TOFErrorCode.KorvaneNotImplemented:
        pytest.skip("this build has no USB transport, so no virtual camera")
    assert result == K.TOFErrorCode.KorvaneSuccess, result.str()
    yield camera
    camera.close()


def mean_depth(camera, frames):
    """Mean depth of `frames` frames after the first two (a frequency change applies from
    the next frame on)."""
    for _ in range(2):
        camera.releaseFrame(next_frame(camera))
    planes = []
    for _ in range(frames):
        frame = next_frame(camera)
        planes.append(frame.getDepthData())
        camera.releaseFrame(frame)
    return np.mean(planes, axis=0)


@pytest.mark.parametrize("range_mm", [4000, 2000])
def test_wall_depth_matches_the_geometry(wall_camera, range_mm):
    """Catches a depth computed for another frequency than the sensor modulates at (with
    RANGE 2000 not reaching the sensor, 37.5 MHz data read as 75 MHz puts the wall at
    half its distance), a wrong difference order or a wrong scale."""
    assert wall_camera.setControl(K.TOFControl.RANGE, range_mm) == K.TOFErrorCode.KorvaneSuccess
    assert wall_camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
    depth = mean_depth(wall_camera, 8)
    wall_camera.stop()
    error = depth - wall_truth()
    assert abs(float(np.mean(error))) < 5.0, f"systematic error {np.mean(error):.1f} mm"
    assert float(np.median(np.abs(error))) < 10.0
    assert float(np.mean(np.abs(error) > 50.0)) < 0.01


def test_range_switch_while_streaming(wall_camera):
    assert wall_camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
    truth = wall_truth()
    for range_mm in (2000, 4000, 2000):
        assert wall_camera.setControl(K.TOFControl.RANGE, range_mm) == K.TOFErrorCode.KorvaneSuccess
        assert float(np.median(np.abs(mean_depth(wall_camera, 2) - truth))) < 15.0, range_mm
    wall_camera.stop()


def test_depth_planes_are_180_by_240_float32(camera):
    assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
    frame = next_frame(camera)
    assert type(frame) is K.DepthData
    planes = [frame.getDepthData(), frame.getAmplitudeData(), frame.getConfidenceData()]
    for plane in planes:
        assert plane.shape == (180, 240) and plane.dtype == np.float32
    np.testing.assert_array_equal(planes[1], planes[2])  # confidence is the amplitude here
    assert float(planes[1].max()) > 0.0
    assert 0.0 <= float(planes[0].min()) and float(planes[0].max()) <= 4000.0
    fmt = frame.getFrameFormat()
    assert (fmt.width, fmt.height) == (240, 180) and fmt.timestamp > 0
    assert camera.releaseFrame(frame) == K.TOFErrorCode.KorvaneSuccess


def test_raw_frame_is_720_by_240_int16(camera):
    assert camera.start(K.TOFOutput.RAW) == K.TOFErrorCode.KorvaneSuccess
    frame = next_frame(camera)
    assert type(frame) is K.RawData
    raw = frame.getRawData()
    assert raw.shape == (720, 240) and raw.dtype == np.int16
    assert np.all(raw % 16 == 0), "samples are signed 11-bit values times 16"
    assert len(np.unique(raw)) > 100
    fmt = frame.getFrameFormat()
    assert (fmt.width, fmt.height) == (240, 720)
    assert camera.releaseFrame(frame) == K.TOFErrorCode.KorvaneSuccess


def test_camera_info_of_the_virtual_camera(camera):
    info = camera.getCameraInfo()
    assert (info.connect, info.device_type) == (K.TOFConnect.USB, K.TOFDeviceType.HQVGA)
    assert (info.index, info.width, info.height, info.bit_width, info.bpp) == (0, 240, 180, 12, 2)


S = K.TOFErrorCode.KorvaneSuccess
INVALID = K.TOFErrorCode.KorvaneInvalidParameter
NOT_IMPLEMENTED = K.TOFErrorCode.KorvaneNotImplemented


@pytest.mark.parametrize("control,value,result", [
    (K.TOFControl.FMT_WIDTH, 240, INVALID),
    (K.TOFControl.FMT_HEIGHT, 180, INVALID),
    (K.TOFControl.MODE, 0, INVALID),
    (K.TOFControl.FRAME_MODE, 1, INVALID),
    (K.TOFControl.EXPOSURE, 100, INVALID),
    (K.TOFControl.FRAME_RATE, 10, NOT_IMPLEMENTED),  # the USB transport reports no ceiling
    (K.TOFControl.SKIP_FRAME, 1, S),
    (K.TOFControl.SKIP_FRAME_LOOP, 2, S),
    (K.TOFControl.CONFIG_DIR_EXT, 0, INVALID),
])
def test_set_control_results(camera, control, value, result):
    assert camera.setControl(control, value) == result


@pytest.mark.parametrize("control", [c for name, c in K.TOFControl.__members__.items() if name != "RANGE"])
def test_get_control_of_unanswered_controls_is_zero(camera, control):
    camera.setControl(control, 3)
    assert camera.getControl(control) == 0


def test_ranges_without_a_frequency_are_refused_and_change_nothing(wall_camera):
    """RANGE 3000 (or 1999, 0, -1) after 2000 used to answer success and echo the value
    while the wall at 1.5 m read a fraction of that."""
    assert wall_camera.getControl(K.TOFControl.RANGE) == 4000
    assert wall_camera.setControl(K.TOFControl.RANGE, 2000) == S
    for value in (3000, 1999, 0, -1, 4001):
        assert wall_camera.setControl(K.TOFControl.RANGE, value) == INVALID, value
        assert wall_camera.getControl(K.TOFControl.RANGE) == 2000
    assert wall_camera.start(K.TOFOutput.DEPTH) == S
    assert float(np.median(np.abs(mean_depth(wall_camera, 2) - wall_truth()))) < 15.0
    wall_camera.stop()


def test_no_frame_is_delivered_at_the_wrong_frequency_across_live_range_switches(wall_camera):
    """Each live switch used to deliver one frame computed for the other frequency (the
    wall at about 0.4 or 0.6 m instead of 1.5 m). Every delivered frame must be right."""
    assert wall_camera.start(K.TOFOutput.DEPTH) == S
    truth = wall_truth()
    for range_mm in (2000, 4000) * 3:
        assert wall_camera.setControl(K.TOFControl.RANGE, range_mm) == S
        for n in range(4):
            frame = next_frame(wall_camera)
            error = float(np.median(np.abs(frame.getDepthData() - truth)))
            wall_camera.releaseFrame(frame)
            assert error < 15.0, f"frame {n} after the switch to {range_mm}: median error {error:.0f} mm"
    wall_camera.stop()


def test_start_with_an_unsupported_output_starts_nothing(camera):
    """start(CONFIDENCE) used to start the sensor before refusing the type and never stop
    it: every later start failed and stop raised until close and open."""
    for output in (K.TOFOutput.CONFIDENCE, K.TOFOutput.CACHE):
        assert camera.start(output) == INVALID
        with pytest.raises(RuntimeError):
            camera.stop()
    assert camera.start(K.TOFOutput.DEPTH) == S
    camera.releaseFrame(next_frame(camera))
    assert camera.stop() == S


def test_default_scene_clips_no_sample():
    """Two thirds of the default sphere's pixels used to sit at the ADC's limit (their
    depth 27 mm short, their confidence the image's highest)."""
    camera = open_virtual_camera()
    assert camera.start(K.TOFOutput.RAW) == S
    frame = next_frame(camera)
    raw = frame.getRawData()
    camera.releaseFrame(frame)
    camera.stop()
    camera.close()
    assert int(np.count_nonzero((raw == -16384) | (raw == 16368))) == 0


def write_recording(path, samples_per_image, bit_width, bytes_per_sample, frames):
    """A .kvr recording of 240 x 180 four-phase frames, 33 ms apart."""
    header = b"KVRAWREC" + np.array([1, 240, 180, bit_width, bytes_per_sample, 4, frames, 0],
                                    dtype="<u4").tobytes()
    with open(path, "wb") as out:
        out.write(header)
        for f in range(frames):
            for k in range(4):
                out.write(np.array([f * 33 + k], dtype="<u8").tobytes())
                out.write(samples_per_image[k].astype("<u2" if bytes_per_sample == 2 else "u1").tobytes())


def test_eight_bit_samples_in_two_byte_words_are_delivered(tmp_path):
    """Such a recording used to open and start with success, then fail every capture
    without a word (the transport expected one byte per sample)."""
    rng = np.random.default_rng(3)
    images = [rng.integers(0, 256, 240 * 180) for _ in range(4)]
    write_recording(tmp_path / "eight.kvr", images, 8, 2, 3)
    config = tmp_path / "eight.cfg"
    config.write_text("[camera parameter]\nSIZE = 240, 180\nBIT_WIDTH = 8\n"
                      "[virtual device]\nKIND = PLAYBACK\nFILE = eight.kvr\nLOOP = 1\n")
    camera = K.KorvaneCamera()
    assert camera.openWithFile(str(config)) == S
    assert camera.getCameraInfo().bpp == 2
    assert camera.start(K.TOFOutput.RAW) == S
    frame = next_frame(camera)
    raw = frame.getRawData().reshape(180, 4, 240)
    camera.releaseFrame(frame)
    camera.stop()
    camera.close()
    # Bits 0..10 of (b << 4) read as signed 11-bit, times 16.
    expected = ((images[0].reshape(180, 240) << 4) & 0x7FF).astype(np.int32)
    expected = np.where(expected >= 1024, expected - 2048, expected) * 16
    np.testing.assert_array_equal(raw[:, 0, :], expected)


def test_request_frame_returns_none_after_the_timeout(camera):
    camera.setControl(K.TOFControl.SKIP_FRAME_LOOP, 1)
    camera.setControl(K.TOFControl.SKIP_FRAME, 1)  # every captured frame is skipped
    assert camera.start(K.TOFOutput.DEPTH) == S
    for timeout_ms in (200, 50):
        begin = time.monotonic()
        assert camera.requestFrame(timeout_ms) is None
        elapsed = time.monotonic() - begin
        assert timeout_ms / 1000 - 0.005 <= elapsed < timeout_ms / 1000 + 0.3, elapsed


def test_timestamps_increase_frame_by_frame(camera):
    assert camera.start(K.TOFOutput.DEPTH) == S
    stamps = []
    for _ in range(12):
        frame = next_frame(camera)
        stamps.append(frame.getFrameFormat().timestamp)
        camera.releaseFrame(frame)
    assert all(b > a for a, b in zip(stamps, stamps[1:])), stamps


def test_restart_in_both_outputs_and_a_second_camera(camera):
    for output in (K.TOFOutput.RAW, K.TOFOutput.DEPTH):
        assert camera.start(output) == S
        camera.releaseFrame(next_frame(camera))
        assert camera.stop() == S
    second = open_virtual_camera()
    assert second.start(K.TOFOutput.DEPTH) == S
    second.releaseFrame(next_frame(second))
    second.stop()
    second.close()


def test_frames_a_slow_reader_misses_are_counted_as_recycled(camera):
    """The queue overwrites the oldest unread frame rather than stalling the sensor; the
    statistics must show it, or a program cannot tell that it falls behind."""
    assert camera.start(K.TOFOutput.DEPTH) == S
    received = 0
    for _ in range(4):
        camera.releaseFrame(next_frame(camera))
        received += 1
        time.sleep(0.2)  # about six frame periods of the 30 fps sensor
    statistics = camera.getStatistics()
    assert statistics.recycled >= 10
    assert statistics.delivered >= received + statistics.recycled
    assert statistics.fps > 0.0  # smoothed over about 30 frames: not yet the sensor rate here
    camera.stop()
    assert camera.start(K.TOFOutput.DEPTH) == S
    assert camera.getStatistics().recycled < 3, "counters start again with each start"
