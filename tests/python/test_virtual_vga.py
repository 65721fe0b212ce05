"""The 640 x 480 camera end to end through the public Python API, on the virtual USB
adapter's simulated module: planes, sizes and modes, the files the camera writes into the
working directory, its calibration file, restarts, and its controls over USB."""
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest

import KorvaneDepthCamera as K
from conftest import next_frame

WALL_MM = 1500.0
FX = FY = 520.0
CX, CY = 321.7, 238.4  # of the full sensor, 0-based
CONFIG_FILES = {"ConfigAlgorithm.json": 273, "ConfigCamera.json": 9476, "register.json": 946}
SUCCESS = K.TOFErrorCode.KorvaneSuccess
INVALID = K.TOFErrorCode.KorvaneInvalidParameter
MODULE_DIR = Path(K.__file__).resolve().parent
BUILD_DIR = Path(os.environ.get("KORVANE_BUILD_DIR", MODULE_DIR.parent)).resolve()

# (SIZE of the adapter's images, MODE of the simulated module, frame rate)
DUAL, SINGLE = ("640, 4810", "DUAL", 23), ("640, 2405", "SINGLE", 41)
HALF_DUAL = ("320, 2410", "DUAL", 36)


def vga_config(size, mode, rate, extra=""):
    """A simulated module facing a flat wall, without injected errors unless `extra` asks."""
    return textwrap.dedent(f"""\
        [camera parameter]
        TYPE = virtual VGA test
        SIZE = {size}
        BIT_WIDTH = 12

        [virtual device]
        KIND = SIMULATED_VGA
        MODE = {mode}
        FRAME_RATE = {rate}
        SEED = 7
        FOOTPRINT = 1
        INTRINSICS = {FX}, {FY}, {CX}, {CY}
        PLANE = 0, 0, 1, {WALL_MM}, 0.6
        """) + extra


def wall_truth(width, height):
    """The depth the camera delivers by default, Z (OutDepthValueType 1 of its algorithm
    configuration): the wall's distance along the optical axis at every pixel (the radial
    distance would grow to 1.26 times it at the corners)."""
    return np.full((height, width), WALL_MM)


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    """The camera writes its configuration files into the working directory: a fresh one."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


def open_vga(workdir, module=DUAL, extra=""):
    path = workdir / "module.cfg"
    path.write_text(vga_config(*module, extra))
    camera = K.KorvaneCamera()
    result = camera.openWithFile(str(path))
    if result == K.TOFErrorCode.KorvaneNotImplemented:
        pytest.skip("this build has no USB transport, so no virtual camera")
    assert result == SUCCESS, result.str()
    return camera


@pytest.fixture
def dual_camera(workdir):
    with open_vga(workdir) as camera:
        yield camera


def test_dual_frequency_module_streams_640_x_480_planes(dual_camera):
    camera = dual_camera
    info = camera.getCameraInfo()
    assert (info.device_type, info.width, info.height) == (K.TOFDeviceType.VGA, 640, 4810)
    assert camera.start(K.TOFOutput.DEPTH) == SUCCESS
    with next_frame(camera, 5000) as frame:
        depth, amplitude = frame.getDepthData(), frame.getAmplitudeData()
        confidence = frame.getConfidenceData()
    # The library's first two results after a start are still in flight: not delivered.
    assert camera.getStatistics().failed >= 2
    for plane in (depth, amplitude, confidence):
        assert plane.shape == (480, 640) and plane.dtype == np.float32
    error = depth - wall_truth(640, 480)
    assert abs(np.median(error)) < 20.0, np.percentile(error, [5, 50, 95])
    assert np.percentile(np.abs(error), 95) < 60.0
    assert (amplitude > 0).mean() > 0.99
    assert confidence.min() >= 0 and confidence.max() <= 255 and (confidence > 0).mean() > 0.99


@pytest.mark.parametrize("module, mode, width, height, range_mm", [
    (SINGLE, 0, 640, 480, 1250),
    (HALF_DUAL, 1, 320, 240, 4500),
])
def test_size_and_mode_set_before_start(workdir, module, mode, width, height, range_mm):
    with open_vga(workdir, module) as camera:
        assert camera.setControl(K.TOFControl.MODE, mode) == SUCCESS
        assert camera.setControl(K.TOFControl.FMT_WIDTH, width) == SUCCESS
        assert camera.setControl(K.TOFControl.FMT_HEIGHT, height) == SUCCESS
        assert camera.start(K.TOFOutput.DEPTH) == SUCCESS
        assert camera.getControl(K.TOFControl.RANGE) == range_mm
        with next_frame(camera, 5000) as frame:
            depth = frame.getDepthData()
        assert depth.shape == (height, width)
        if range_mm > WALL_MM:  # single frequency measures up to 1.25 m: the wall wraps
            assert abs(np.median(depth - wall_truth(width, height))) < 20.0


def test_raw_frames_pass_through_whole(dual_camera):
    camera = dual_camera
    assert camera.start(K.TOFOutput.RAW) == SUCCESS
    with next_frame(camera, 5000) as frame:
        raw = frame.getRawData()
    assert raw.shape == (4810, 640) and raw.dtype == np.int16
    # Sub-image k's embedded line follows its 480 image lines; every one names the frame.
    counters = {int(raw[481 * k + 480, 4]) & 0xFF | (int(raw[481 * k + 480, 5]) & 0xFF) << 8 for k in range(10)}
    assert len(counters) == 1
    assert 0 < raw[:480].min() and raw[:480].max() < 4096


# An adapter's frames take their size from its configuration file: a mode or size whose
# frames differ is refused at start, before anything streams, with a message.
def test_mode_that_does_not_match_the_adapter_is_refused(dual_camera, capfd):
    camera = dual_camera
    assert camera.setControl(K.TOFControl.MODE, 0) == SUCCESS
    assert camera.start(K.TOFOutput.DEPTH) == INVALID
    assert "640 x 2405" in capfd.readouterr().err
    assert camera.getControl(K.TOFControl.MODE) == 0
    assert camera.setControl(K.TOFControl.MODE, 1) == SUCCESS
    assert camera.start(K.TOFOutput.DEPTH) == SUCCESS
    assert next_frame(camera, 5000).getDepthData().shape == (480, 640)


def test_every_start_rewrites_the_configuration_files(dual_camera, workdir):
    camera = dual_camera
    assert camera.start(K.TOFOutput.DEPTH) == SUCCESS
    written = {name: (workdir / name).read_bytes() for name in CONFIG_FILES}
    assert {name: len(text) for name, text in written.items()} == CONFIG_FILES
    camera.stop()
    for name in CONFIG_FILES:
        (workdir / name).write_text("[broken]\n" * 2000)
    assert camera.start(K.TOFOutput.DEPTH) == SUCCESS
    assert {name: (workdir / name).read_bytes() for name in CONFIG_FILES} == written
    camera.releaseFrame(next_frame(camera, 5000))


def test_close_open_start_in_one_process(workdir):
    for _ in range(2):
        camera = open_vga(workdir)
        assert camera.start(K.TOFOutput.DEPTH) == SUCCESS
        camera.releaseFrame(next_frame(camera, 5000))
        camera.stop()
        assert camera.close() == SUCCESS


# "cali.bin" in the working directory is handed to the library at start, whatever it
# holds (the library judges it); without one the library searches on its own. The
# library's log (ZE4C_LOG_LEVEL) tells which happened.
CALIBRATION_PROBE = textwrap.dedent("""\
    import KorvaneDepthCamera as K
    camera = K.KorvaneCamera()
    assert camera.openWithFile("module.cfg") == K.TOFErrorCode.KorvaneSuccess
    assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
    camera.stop()
    camera.close()
    """)


@pytest.mark.parametrize("calibration, expected", [
    ("valid", "set Cali Data success from user!"),
    ("garbage", "calibration data of 64 bytes refused"),
    (None, "start getCaliBinFileName"),
])
def test_cali_bin_is_passed_when_present(workdir, calibration, expected):
    config = workdir / "module.cfg"
    config.write_text(vga_config(*DUAL, "ERRORS = OFFSETS\n"))
    if calibration == "valid":
        tool = BUILD_DIR / "bin" / "korvane_vga_calibration"
        if not tool.exists():
            pytest.skip("the calibration tool is not built")
        subprocess.run([str(tool), str(config), str(workdir)], check=True, capture_output=True)
        for other in workdir.glob("*.bin"):
            if other.name != "cali.bin":
                other.unlink()  # the library would find these on its own
    elif calibration == "garbage":
        (workdir / "cali.bin").write_bytes(bytes(range(64)))
    env = dict(os.environ, ZE4C_LOG_LEVEL="info", PYTHONPATH=str(MODULE_DIR))
    run = subprocess.run([sys.executable, "-c", CALIBRATION_PROBE], cwd=workdir, env=env, capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert expected in run.stdout
    if calibration == "valid":  # a refused blob leaves the library searching on its own
        assert "start getCaliBinFileName" not in run.stdout


# The controls of the VGA model over USB (the adapter takes no FRAME_RATE, FMT_* go to the
# model); the frame-rate ceiling follows mode and size.
def test_controls_over_usb(dual_camera):
    camera = dual_camera
    ctrl = K.TOFControl
    assert camera.setControl(ctrl.RANGE, 4000) == INVALID
    assert camera.setControl(ctrl.FRAME_MODE, 0) == K.TOFErrorCode.KorvaneNotImplemented
    assert camera.setControl(ctrl.EXPOSURE, 100) == INVALID
    assert camera.setControl(ctrl.FMT_WIDTH, 600) == INVALID
    assert camera.setControl(ctrl.FRAME_RATE, 24) == INVALID  # above the ceiling
    assert camera.setControl(ctrl.FRAME_RATE, 20) == INVALID  # the adapter refuses
    assert camera.setControl(ctrl.SKIP_FRAME, 1) == SUCCESS
    assert camera.getControl(ctrl.SKIP_FRAME) == 0  # nothing is written back
    for width, height, mode, ceiling, range_mm in [(640, 480, 1, 23, 4500), (640, 480, 0, 41, 1250),
                                                   (320, 240, 1, 36, 4500), (320, 240, 0, 61, 1250)]:
        assert camera.setControl(ctrl.FMT_WIDTH, width) == SUCCESS
        assert camera.setControl(ctrl.FMT_HEIGHT, height) == SUCCESS
        assert camera.setControl(ctrl.MODE, mode) == SUCCESS
        assert (camera.getControl(ctrl.FMT_WIDTH), camera.getControl(ctrl.FMT_HEIGHT)) == (width, height)
        assert camera.getControl(ctrl.MODE) == mode
        assert camera.getControl(ctrl.FRAME_RATE) == ceiling
        assert camera.getControl(ctrl.RANGE) == range_mm


# The module's calibration in "cali.bin" removes its errors: here a 300 mm offset.
def test_calibration_from_cali_bin_corrects_the_depth(workdir):
    tool = BUILD_DIR / "bin" / "korvane_vga_calibration"
    if not tool.exists():
        pytest.skip("the calibration tool is not built")
    offsets = "ERRORS = OFFSETS\nOFFSET_MM = 300, 300, 0\n"

    def median_error():
        with open_vga(workdir, DUAL, offsets) as camera:
            assert camera.start(K.TOFOutput.DEPTH) == SUCCESS
            with next_frame(camera, 5000) as frame:
                depth = frame.getDepthData()
            camera.stop()
        return float(np.median(depth - wall_truth(640, 480)))

    assert abs(median_error() - 300.0) < 30.0  # no calibration in the working directory
    subprocess.run([str(tool), str(workdir / "module.cfg"), str(workdir)], check=True, capture_output=True)
    for other in workdir.glob("*.bin"):
        if other.name != "cali.bin":
            other.unlink()
    assert abs(median_error()) < 20.0
