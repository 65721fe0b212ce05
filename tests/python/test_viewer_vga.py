"""The viewer on its default camera, the simulated 640 x 480 module (dual frequency) of the
virtual USB adapter."""
import asyncio

import aiohttp
import numpy as np
import pytest

from test_viewer_server import latest_controls, open_page
from viewer_process import ViewerProcess


@pytest.fixture
def vga_viewer(tmp_path):
    process = ViewerProcess(cwd=tmp_path)
    yield process
    process.stop()


def test_the_640_x_480_module_streams_with_its_controls_and_calibration(vga_viewer, tmp_path):
    # The module's calibration was written into the working directory before opening it.
    assert (tmp_path / "viewer_output" / "cali.bin").is_file()
    assert "camera: VGA (sensor images 640 x 4810)" in vga_viewer.output()

    async def scenario():
        async with aiohttp.ClientSession() as session, open_page(vga_viewer, session) as page:
            camera = await page.expect("camera")
            assert camera["info"]["device"] == "VGA"
            assert {c["name"]: (c["value"], c["settable"]) for c in camera["controls"]} == {
                "RANGE": (4500, False), "MODE": (1, True), "FRAME_RATE": (23, True),
                "SKIP_FRAME": (0, True), "SKIP_FRAME_LOOP": (1, True)}
            frame = await page.next_frame()
            assert frame["depth"].shape == (480, 640)
            assert frame["intrinsics"] == [520, 520, 321.7, 238.4]
            assert frame["depthAlong"] == "axis"  # z, not the distance along the ray
            # The calibrated module sees the wall 1.8 m ahead in the image centre.
            assert 1750 < float(np.median(frame["depth"][220:260, 300:340])) < 1850

            refused = [
                # The adapter's frames are those of dual-frequency mode: single frequency
                # cannot stream from it, so the stream comes back in dual mode.
                ("MODE", 0, "Mode 0: the camera did not stream with it (Invalid parameter (1)); back to 1"),
                ("MODE", 2, "Mode 2 refused by the camera: Invalid parameter (1)"),
                # Over USB the adapter sets no frame rate.
                ("FRAME_RATE", 10, "Frame rate (fps) 10 refused by the camera: Invalid parameter (1)"),
                ("RANGE", 2000, "Range (mm): this camera does not take a value for it"),
            ]
            for name, value, error in refused:
                await page.request(type="set_control", name=name, value=value)
                assert (await page.expect("control_result", timeout=30))["error"] == error
            assert (await latest_controls(page))["MODE"] == 1
            assert (await page.next_frame())["depth"].shape == (480, 640)

    asyncio.run(scenario())
