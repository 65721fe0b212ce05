"""Inputs the camera used to accept silently or to hang on: paths, device indices,
configuration values and files that are not regular files. Each is refused at once with
a clear result."""
import os
import threading

import pytest

import KorvaneDepthCamera as K

S = K.TOFErrorCode.KorvaneSuccess


def finishes(call, seconds=5.0):
    """Runs `call` in a thread; its result, or fails when it does not return in time."""
    results = []
    thread = threading.Thread(target=lambda: results.append(call()), daemon=True)
    thread.start()
    thread.join(seconds)
    assert not thread.is_alive(), "the call did not return"
    return results[0]


@pytest.fixture
def fifo(tmp_path):
    path = tmp_path / "pipe.cfg"
    os.mkfifo(path)
    return path


def test_files_that_are_not_regular_are_refused_at_once(fifo):
    for path in ("/dev/zero", "/dev/urandom", str(fifo), str(fifo.parent)):
        assert finishes(lambda: K.KorvaneCamera().openWithFile(path)) == K.TOFErrorCode.KorvaneUnkownError, path


def test_a_fifo_named_as_the_recording_is_refused_at_once(tmp_path, fifo):
    config = tmp_path / "playback.cfg"
    config.write_text(f"[camera parameter]\nSIZE = 240, 180\nBIT_WIDTH = 12\n"
                      f"[virtual device]\nKIND = PLAYBACK\nFILE = {fifo.name}\n")
    assert finishes(lambda: K.KorvaneCamera().openWithFile(str(config))) == K.TOFErrorCode.KorvaneUnkownError


def test_a_path_with_a_nul_inside_is_refused(tmp_path):
    good = tmp_path / "camera.cfg"
    good.write_text("[camera parameter]\nSIZE = 240, 180\nBIT_WIDTH = 12\n")
    camera = K.KorvaneCamera()
    assert camera.openWithFile(str(good) + "\0ignored") == K.TOFErrorCode.KorvaneInvalidParameter
    assert camera.openWithFile(str(good)) == S
    camera.close()


def test_an_empty_path_opens_the_default_device():
    camera = K.KorvaneCamera()
    assert camera.openWithFile("") == S
    info = camera.getCameraInfo()
    assert (info.width, info.height, info.bit_width) == (240, 180, 12)
    camera.close()


def test_a_path_shorter_than_four_characters_raises_index_error():
    with pytest.raises(IndexError):
        K.KorvaneCamera().openWithFile("a.b")


@pytest.mark.parametrize("index", [7, 1, -1])
def test_a_usb_index_without_a_device_is_refused(index):
    result = K.KorvaneCamera().open(K.TOFConnect.USB, index)
    assert result in (K.TOFErrorCode.KorvaneUnkownError, K.TOFErrorCode.KorvaneInvalidParameter)


@pytest.mark.parametrize("line", ["BIT_WIDTH = 268", "SIZE = 4294967536, 180", "SIZE = 240abc, 180xyz"])
def test_camera_values_that_do_not_fit_are_refused(tmp_path, line):
    """They used to become 12 bits, 240 pixels and 240 x 180: a valid-looking camera."""
    config = tmp_path / "camera.cfg"
    config.write_text(f"[camera parameter]\nSIZE = 240, 180\nBIT_WIDTH = 12\n{line}\n")
    assert K.KorvaneCamera().openWithFile(str(config)) == K.TOFErrorCode.KorvaneUnkownError
