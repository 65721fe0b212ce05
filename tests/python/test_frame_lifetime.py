"""A frame object never reaches freed memory: after the next start, close or the camera's
destruction it still reads the data it held; after its release it refuses reads and a
second release. Run under AddressSanitizer by tools/run_tests.sh --sanitize address."""
import argparse
import gc
import sys
import time
from pathlib import Path

import numpy as np
import pytest

import KorvaneDepthCamera as K
from conftest import next_frame, open_virtual_camera

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "examples"))
import camera_choice  # noqa: E402


def test_frame_of_a_replaced_queue_keeps_its_data(camera):
    assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
    frame = next_frame(camera)
    depth = frame.getDepthData()
    camera.stop()
    assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess  # replaces the queue
    for _ in range(5):  # the new queue's buffers are being filled meanwhile
        camera.releaseFrame(next_frame(camera))
    np.testing.assert_array_equal(frame.getDepthData(), depth)
    assert frame.getFrameFormat().width == 240
    assert camera.releaseFrame(frame) == K.TOFErrorCode.KorvaneUnkownError


def test_frame_outlives_close_and_the_camera():
    camera = open_virtual_camera()
    assert camera.start(K.TOFOutput.RAW) == K.TOFErrorCode.KorvaneSuccess
    frame = next_frame(camera)
    raw = frame.getRawData()
    camera.close()
    np.testing.assert_array_equal(frame.getRawData(), raw)
    del camera
    gc.collect()
    np.testing.assert_array_equal(frame.getRawData(), raw)
    assert frame.getFrameFormat().height == 720


def test_release_twice_returns_the_error_code(camera):
    assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
    frame = next_frame(camera)
    assert camera.releaseFrame(frame) == K.TOFErrorCode.KorvaneSuccess
    # Meanwhile the buffer goes out again; the second release must not take it back.
    later = [next_frame(camera) for _ in range(3)]
    assert camera.releaseFrame(frame) == K.TOFErrorCode.KorvaneUnkownError
    for other in later:
        assert camera.releaseFrame(other) == K.TOFErrorCode.KorvaneSuccess


def test_released_frame_refuses_reads(camera):
    assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
    frame = next_frame(camera)
    depth = frame.getDepthData()
    camera.releaseFrame(frame)
    with pytest.raises(RuntimeError, match="released"):
        frame.getDepthData()
    with pytest.raises(RuntimeError, match="released"):
        frame.getFrameFormat()
    assert depth.shape == (180, 240)  # arrays are copies: still valid


def test_arrays_are_independent_copies(camera):
    assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
    frame = next_frame(camera)
    first = frame.getDepthData()
    first[:] = -1
    assert not np.array_equal(frame.getDepthData(), first)
    camera.releaseFrame(frame)


def test_arrays_keep_their_values_while_the_camera_delivers_more_frames(camera):
    """Catches arrays that share a frame buffer the capture thread fills again, or memory
    handed to later arrays while they still live."""
    assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
    frame = next_frame(camera)
    planes = frame.getDepthData(), frame.getAmplitudeData(), frame.getConfidenceData()
    kept = [plane.copy() for plane in planes]
    camera.releaseFrame(frame)
    for _ in range(4):
        # While two frames are held, the capture can only fill the third buffer of the
        # pool, so the released frame's buffer is filled again, more than once.
        held = [next_frame(camera) for _ in range(2)]
        time.sleep(0.1)
        for later in held:
            dropped = later.getDepthData(), later.getAmplitudeData(), later.getConfidenceData()
            camera.releaseFrame(later)
            del dropped  # their memory serves the next arrays
    for plane, copy in zip(planes, kept):
        np.testing.assert_array_equal(plane, copy)


def test_frames_dropped_without_release_give_their_buffers_back(camera):
    """Three frames never released (an exception between request and release is enough)
    used to stop the stream for good: the buffer pool holds three."""
    assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
    for _ in range(6):
        frame = next_frame(camera)
        assert frame.getDepthData().shape == (180, 240)
        del frame  # garbage: the frame goes back to the pool


def test_with_releases_the_frame_at_the_end_of_the_block(camera):
    assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
    with pytest.raises(ZeroDivisionError):
        with camera.requestFrame(3000) as frame:
            assert isinstance(frame, K.DepthData)
            depth = frame.getDepthData()
            1 / 0  # the exception passes through; the frame is released all the same
    with pytest.raises(RuntimeError, match="released"):
        frame.getDepthData()
    assert camera.releaseFrame(frame) == K.TOFErrorCode.KorvaneUnkownError
    assert depth.shape == (180, 240)
    with next_frame(camera) as frame:
        assert camera.releaseFrame(frame) == K.TOFErrorCode.KorvaneSuccess  # released inside: exit leaves it


def test_with_camera_stops_and_closes_it():
    with open_virtual_camera() as camera:
        assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
        frame = next_frame(camera)
    with pytest.raises(RuntimeError):
        camera.stop()  # no longer streaming
    assert frame.getDepthData().shape == (180, 240)  # the frame outlives the camera's close
    with open_virtual_camera() as idle:
        pass  # never started: the exit only closes it
    with pytest.raises(RuntimeError):
        idle.stop()


def test_arrays_of_the_640_x_480_module_are_independent_copies_of_its_results(tmp_path, monkeypatch):
    """The module's frames keep the depth library's 16- and 8-bit results and every array
    is converted from them anew: a change made through one array shows neither in the
    frame nor in the next array of that plane."""
    monkeypatch.chdir(tmp_path)  # the camera's configuration files and cali.bin
    camera = camera_choice.open_camera(argparse.Namespace(camera="vga-single", config=None, connect="usb", index=0))
    try:
        assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
        frame = next_frame(camera, 20000)
        planes = frame.getDepthData(), frame.getAmplitudeData(), frame.getConfidenceData()
        for plane in planes:
            assert plane.dtype == np.float32 and plane.shape == (480, 640)
            assert np.array_equal(plane, np.floor(plane)) and plane.min() >= 0  # whole 16- or 8-bit values
        assert planes[0].max() > 0 and planes[2].max() <= 255
        kept = [plane.copy() for plane in planes]
        for plane in planes:
            plane[:] = -1
        again = frame.getDepthData(), frame.getAmplitudeData(), frame.getConfidenceData()
        for plane, copy in zip(again, kept):
            np.testing.assert_array_equal(plane, copy)
        camera.releaseFrame(frame)
    finally:
        camera.stop()
        camera.close()
