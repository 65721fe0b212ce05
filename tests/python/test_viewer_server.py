"""The viewer's server on the default virtual camera (240 x 180, 30 fps), seen by pages
made of plain WebSocket clients."""
import asyncio
import base64
import json
import os
import socket
import subprocess
import sys
import time
import urllib.request
from contextlib import asynccontextmanager

from pathlib import Path

import aiohttp
import numpy as np
import pytest

import KorvaneDepthCamera as K

from viewer_process import ViewerProcess, decode_frame, viewer_environment


@pytest.fixture
def viewer(tmp_path):
    process = ViewerProcess("--camera", "hqvga", "--record-dir", str(tmp_path / "recordings"), "--release-after", "0.5",
                            cwd=tmp_path)
    yield process
    process.stop()


class Page:
    """A page: what the server sent it, in order, and its requests."""

    def __init__(self, socket):
        self.socket = socket
        self.frames = 0
        self.numbers = []  # of the frames received

    async def request(self, **message):
        await self.socket.send_str(json.dumps(message))

    async def receive(self, timeout=10.0):
        """The next message: a dict for JSON, the decoded frame for binary."""
        message = await self.socket.receive(timeout)
        if message.type == aiohttp.WSMsgType.BINARY:
            self.frames += 1
            frame = decode_frame(message.data)
            self.numbers.append(frame["number"])
            return frame
        assert message.type == aiohttp.WSMsgType.TEXT, message
        return json.loads(message.data)

    async def expect(self, kind, timeout=10.0):
        """Skips other messages up to the next of `kind` ("frame" included)."""
        deadline = time.monotonic() + timeout
        while True:
            message = await self.receive(max(deadline - time.monotonic(), 0.01))
            if message.get("type") == kind:
                return message

    async def next_frame(self):
        await self.request(type="ready")
        return await self.expect("frame")


async def drain(page, quiet=0.5):
    """What the page was sent until nothing came for `quiet` seconds."""
    messages = []
    try:
        while True:
            messages.append(await page.receive(quiet))
    except asyncio.TimeoutError:
        return messages


async def latest_controls(page):
    """Control values of the last "controls" message the page was sent by now."""
    sent = [m for m in await drain(page) if m.get("type") == "controls"]
    assert sent, "no controls were sent"
    return {c["name"]: c["value"] for c in sent[-1]["controls"]}


@asynccontextmanager
async def open_page(viewer, session):
    async with session.ws_connect(viewer.websocket_url, max_msg_size=0) as socket:
        yield Page(socket)


async def delivered(session, viewer):
    async with session.get(viewer.url + "status") as response:
        return (await response.json())["statistics"]


def stalled_page(viewer):
    """A page that asks for frames and never reads them: its connection fills up."""
    host, port = viewer.url.split("//")[1].rstrip("/").split(":")
    connection = socket.socket()
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    connection.connect((host, int(port)))
    key = base64.b64encode(os.urandom(16)).decode()
    connection.sendall((f"GET /ws HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    payload = b'{"type":"ready"}'
    mask = os.urandom(4)
    frame = bytes([0x81, 0x80 | len(payload)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return connection, frame


@pytest.fixture
def playback_viewer(tmp_path):
    """The viewer on a recording of the default camera: its rate depends on no simulation
    keeping up on a busy machine."""
    build = Path(os.environ.get("KORVANE_BUILD_DIR") or Path(K.__file__).parents[1]).resolve()
    process = ViewerProcess("--config", str(build / "share" / "virtual_camera" / "playback_hqvga.cfg"), cwd=tmp_path)
    yield process
    process.stop()


def test_each_page_gets_frames_as_it_draws_them_and_a_slow_page_slows_neither_camera_nor_pages(playback_viewer):
    viewer = playback_viewer

    async def scenario():
        async with aiohttp.ClientSession() as session, open_page(viewer, session) as fast:
            camera = await fast.expect("camera")
            assert camera["info"]["device"] == "HQVGA"
            frame = await fast.next_frame()
            assert frame["depth"].shape == frame["amplitude"].shape == frame["confidence"].shape == (180, 240)
            # The wall 1.8 m ahead fills the image centre; the lens of the simulated camera.
            assert 1700 < float(np.median(frame["depth"][80:100, 110:130])) < 1900
            assert frame["intrinsics"] == [170, 170, 119.5, 89.5]
            assert frame["depthAlong"] == "ray"

            async def draw_for(page, seconds, drawing_time=0.0):
                end = time.monotonic() + seconds
                while time.monotonic() < end:
                    await page.next_frame()
                    await asyncio.sleep(drawing_time)

            def rates(before, after, elapsed):
                """Frames per second the camera delivered, and the viewer read from it."""
                return [(after[key] - before[key]) / elapsed for key in ("delivered", "read")]

            before, start = await delivered(session, viewer), time.monotonic()
            await draw_for(fast, 3.0)
            after, elapsed = await delivered(session, viewer), time.monotonic() - start
            alone = rates(before, after, elapsed)
            assert alone[0] > 25, after

            async with open_page(viewer, session) as slow, open_page(viewer, session) as idle:
                stalled, ready = stalled_page(viewer)
                try:
                    for _ in range(60):  # asks for 60 frames it never reads
                        stalled.sendall(ready)
                    await idle.request(type="ready")
                    fast.frames = 0
                    before, start = after, time.monotonic()
                    await asyncio.gather(draw_for(fast, 3.0), draw_for(slow, 3.0, drawing_time=0.5))
                    after, elapsed = await delivered(session, viewer), time.monotonic() - start
                    await drain(idle)
                finally:
                    stalled.close()
                delivered_rate, read_rate = rates(before, after, elapsed)
                assert delivered_rate > 0.9 * alone[0], (delivered_rate, alone)
                assert read_rate > 0.9 * alone[1], (read_rate, alone)
                assert fast.frames > 0.7 * read_rate * elapsed, (fast.frames, read_rate)
                assert slow.frames <= 3.0 / 0.5 + 1
                # The slow page got the newest frame each time, not the next in a queue.
                gaps = np.diff(slow.numbers)
                assert gaps.min() >= 5, slow.numbers
                # A page that said "ready" once and never again got exactly one frame.
                assert idle.frames == 1

    asyncio.run(scenario())


def test_controls_reach_every_page_and_refused_values_are_reported_and_change_nothing(viewer):
    async def scenario():
        async with aiohttp.ClientSession() as session, open_page(viewer, session) as page, \
                open_page(viewer, session) as other:
            camera = await page.expect("camera")
            await other.expect("camera")
            assert {c["name"]: c["value"] for c in camera["controls"]} == {
                "RANGE": 4000, "SKIP_FRAME": 0, "SKIP_FRAME_LOOP": 1}
            # At 37.5 MHz the floor reaches past 2 m.
            assert float((await page.next_frame())["depth"].max()) > 2200

            await page.request(type="set_control", name="RANGE", value=2000)
            assert (await page.expect("control_result"))["error"] is None
            for watcher in (page, other):
                controls = (await watcher.expect("controls"))["controls"]
                assert {c["name"]: c["value"] for c in controls}["RANGE"] == 2000
            # From the next frame the depth is that of 75 MHz: unambiguous up to 2 m.
            deadline = time.monotonic() + 5
            while float((await page.next_frame())["depth"].max()) >= 2000:
                assert time.monotonic() < deadline, "depth still reaches past 2 m at RANGE 2000"

            refused = [
                ("RANGE", 3000, "Range (mm) 3000 refused by the camera: Invalid parameter (1)"),
                ("MODE", 1, "MODE is not a control of this camera"),
                ("EXPOSURE", 100, "EXPOSURE is not a control of this camera"),
                ("RANGE", "2000", "Range (mm): '2000' is not a whole number"),
                ("RANGE", 2.5, "Range (mm): 2.5 is not a whole number"),
                ("RANGE", 2**31, f"Range (mm): {2**31} is not a whole number"),
            ]
            for name, value, error in refused:
                await page.request(type="set_control", name=name, value=value)
                assert (await page.expect("control_result"))["error"] == error
            assert (await latest_controls(page))["RANGE"] == 2000

            # The camera keeps the skip settings without reporting them: the viewer shows
            # what it accepted.
            await page.request(type="set_control", name="SKIP_FRAME_LOOP", value=3)
            assert (await page.expect("control_result"))["error"] is None
            assert (await latest_controls(other))["SKIP_FRAME_LOOP"] == 3

            await page.request(type="no_such_request")
            assert (await page.expect("error"))["message"] == "unknown request 'no_such_request'"

            # Another site's page in the same browser may not drive the camera.
            with pytest.raises(aiohttp.WSServerHandshakeError) as refused_origin:
                await session.ws_connect(viewer.websocket_url, origin="http://elsewhere.example")
            assert refused_origin.value.status == 403

    asyncio.run(scenario())


def test_the_camera_is_held_while_pages_watch_and_released_when_they_leave_or_the_server_stops(viewer):
    async def scenario():
        async with aiohttp.ClientSession() as session:
            # Nobody watched since the start: released after --release-after (0.5 s).
            await wait_for_status(session, viewer, lambda s: s["camera"] is None)
            async with open_page(viewer, session) as page:
                await page.expect("camera")
                await page.next_frame()
                status = await (await session.get(viewer.url + "status")).json()
                assert status["camera"]["device"] == "HQVGA" and status["pages"] == 1
            await wait_for_status(session, viewer, lambda s: s["camera"] is None and s["pages"] == 0)
            async with open_page(viewer, session) as page:
                await page.expect("camera")
                await page.next_frame()

    asyncio.run(scenario())
    assert viewer.stop() == 0
    assert "viewer: stopped, camera released" in viewer.output()


async def wait_for_status(session, viewer, condition, timeout=5.0):
    deadline = time.monotonic() + timeout
    while True:
        async with session.get(viewer.url + "status") as response:
            status = await response.json()
        if condition(status):
            return status
        assert time.monotonic() < deadline, status
        await asyncio.sleep(0.1)


def test_a_camera_that_cannot_be_opened_is_explained_on_the_page(tmp_path):
    missing = tmp_path / "missing.cfg"
    viewer = ViewerProcess("--config", str(missing), cwd=tmp_path)
    try:
        expected = f"Cannot open the camera (configuration {missing} (index 0)): "
        assert expected in viewer.output()
        with urllib.request.urlopen(viewer.url, timeout=10) as response:
            assert b'id="camera-error"' in response.read()

        async def scenario():
            async with aiohttp.ClientSession() as session, open_page(viewer, session) as page:
                assert (await page.expect("camera_error"))["message"].startswith(expected)
                await page.request(type="set_control", name="RANGE", value=2000)
                assert (await page.expect("control_result"))["error"] == "no camera is open"
                await page.request(type="retry")
                assert (await page.expect("camera_error"))["message"].startswith(expected)

        asyncio.run(scenario())
    finally:
        assert viewer.stop() == 0


def test_a_port_in_use_is_reported_plainly(viewer, tmp_path):
    port = viewer.url.rstrip("/").rsplit(":", 1)[1]
    second = subprocess.run([sys.executable, "-m", "korvane_viewer", "--camera", "hqvga", "--port", port],
                            cwd=tmp_path, env=viewer_environment(), capture_output=True, text=True, timeout=60)
    assert second.returncode == 1, second.stdout + second.stderr
    assert f"viewer: cannot serve on 127.0.0.1 port {port}: Address already in use" in second.stderr
    assert "Traceback" not in second.stderr
