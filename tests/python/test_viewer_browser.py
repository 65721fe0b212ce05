"""End to end: the viewer on the virtual camera, its page in headless Chromium (Debian's
package), driven through the DevTools protocol."""
import asyncio
import base64
import io
import json
import os
import shutil
import subprocess
import time
from pathlib import Path

import aiohttp
from PIL import Image

from viewer_process import ViewerProcess

BROWSER = shutil.which("chromium")
WINDOW = (1360, 1000)


def artifact_dir(tmp_path):
    build = os.environ.get("KORVANE_BUILD_DIR")
    directory = Path(build) / "test-artifacts" if build else tmp_path
    directory.mkdir(parents=True, exist_ok=True)
    return directory


class Browser:
    """Headless Chromium with one page, reached through the DevTools protocol."""

    def __init__(self, profile):
        env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
        # WebGL on the CPU (SwiftShader): the machine has no GPU.
        self.process = subprocess.Popen(
            [BROWSER, "--headless", "--no-sandbox", "--no-first-run", "--disable-gpu-sandbox",
             "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-background-timer-throttling",
             f"--window-size={WINDOW[0]},{WINDOW[1]}", "--remote-debugging-port=0", f"--user-data-dir={profile}",
             "about:blank"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = Path(profile) / "DevToolsActivePort"
        deadline = time.monotonic() + 30
        while not port_file.exists() or not port_file.read_text().strip():
            assert self.process.poll() is None, "chromium ended at start"
            assert time.monotonic() < deadline, "chromium did not open its DevTools port"
            time.sleep(0.1)
        self.port = int(port_file.read_text().split()[0])
        self._next_id = 0

    async def attach(self, session):
        async with session.get(f"http://127.0.0.1:{self.port}/json/list") as response:
            target = next(t for t in await response.json() if t["type"] == "page")
        self.socket = await session.ws_connect(target["webSocketDebuggerUrl"], max_msg_size=0)
        await self.call("Runtime.enable")

    async def call(self, method, **params):
        self._next_id += 1
        await self.socket.send_json({"id": self._next_id, "method": method, "params": params})
        while True:
            message = json.loads((await self.socket.receive(30)).data)
            if message.get("method") == "Runtime.exceptionThrown":
                raise AssertionError(f"the page threw: {message['params']['exceptionDetails']}")
            if message.get("id") == self._next_id:
                assert "error" not in message, message
                return message["result"]

    async def evaluate(self, expression):
        result = await self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        assert "exceptionDetails" not in result, result
        return result["result"].get("value")

    async def wait_until(self, expression, timeout=20.0, what=None):
        """The first truthy value of `expression`; an expression that throws (the page is
        still loading) counts as not yet."""
        deadline = time.monotonic() + timeout
        while True:
            value = await self.evaluate(f"(() => {{ try {{ return ({expression}); }} catch (e) {{ return null; }} }})()")
            if value:
                return value
            assert time.monotonic() < deadline, f"timed out waiting for {what or expression}"
            await asyncio.sleep(0.2)

    async def screenshot(self):
        data = (await self.call("Page.captureScreenshot", format="png"))["data"]
        return base64.b64decode(data)

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def colours_in(image, box):
    """Number of distinct colours in the page's box (CSS pixels) of the screenshot."""
    scale = image.width / WINDOW[0]
    left, top, width, height = (round(v * scale) for v in box)
    return len(set(image.crop((left, top, left + width, top + height)).convert("RGB").getdata()))


BOXES = """Object.fromEntries(['#depth canvas.image', '#amplitude canvas.image', '#confidence canvas.image',
    '#cloud-view canvas'].map(s => { const r = document.querySelector(s).getBoundingClientRect();
    return [s, [r.left, r.top, r.width, r.height]]; }))"""


def test_the_page_shows_the_live_camera_applies_a_control_and_explains_a_camera_it_cannot_open(tmp_path):
    assert BROWSER is not None, "chromium is missing: tools/setup.sh installs it"
    viewer = ViewerProcess("--camera", "hqvga", "--record-dir", str(tmp_path / "recordings"), cwd=tmp_path)
    missing = tmp_path / "missing.cfg"
    unopenable = ViewerProcess("--config", str(missing), cwd=tmp_path)
    browser = Browser(tmp_path / "profile")
    screenshot = artifact_dir(tmp_path) / "viewer.png"

    async def scenario():
        async with aiohttp.ClientSession() as session:
            await browser.attach(session)
            await browser.call("Page.navigate", url=viewer.url)
            await browser.wait_until("document.getElementById('camera-name').textContent.startsWith('HQVGA 240 × 180')")
            # The fps read-outs rise from nothing. How fast a headless browser draws depends on
            # the machine's load; the camera keeps its rate whatever the page does.
            assert await browser.evaluate("document.getElementById('stat-page-fps').textContent") in ("–", "0.0")
            await browser.wait_until("parseFloat(document.getElementById('stat-page-fps').textContent) >= 1",
                                     what="the page's fps to rise")
            await browser.wait_until("parseFloat(document.getElementById('stat-fps').textContent) > 20",
                                     what="the camera's fps")
            span = await browser.evaluate("document.getElementById('depth-span').textContent")
            assert int(span.split()[2]) > 2200, span  # at 37.5 MHz the floor reaches past 2 m

            image = Image.open(io.BytesIO(await browser.screenshot()))
            for selector, box in (await browser.evaluate(BOXES)).items():
                assert box[2] > 100 and box[3] > 70, (selector, box)
                assert colours_in(image, box) > 50, f"{selector} is blank"

            # RANGE 2000 from the page: the camera switches to 75 MHz, whose depth stays below 2 m.
            await browser.evaluate("""(() => { const input = document.querySelector('input[name=RANGE]');
                input.value = '2000'; input.dispatchEvent(new Event('change')); })()""")
            await browser.wait_until("document.getElementById('control-message').textContent === 'RANGE set to 2000'")
            await browser.wait_until("parseInt(document.getElementById('depth-span').textContent.split(' ')[2]) < 2000",
                                     what="depth below 2 m at RANGE 2000")
            # A value the camera refuses is shown as an error and the field returns to the camera's value.
            await browser.evaluate("""(() => { const input = document.querySelector('input[name=RANGE]');
                input.value = '3000'; input.dispatchEvent(new Event('change')); })()""")
            message = await browser.wait_until(
                "document.querySelector('#control-message.error')?.textContent", what="the refusal")
            assert message == "Range (mm) 3000 refused by the camera: Invalid parameter (1)"
            await browser.wait_until("document.querySelector('input[name=RANGE]').value === '2000'")
            assert (await viewer_status(session))["camera"] is not None

            await browser.evaluate("document.querySelector('input[name=RANGE]').blur()")
            await asyncio.sleep(0.3)
            screenshot.write_bytes(await browser.screenshot())

            # A camera that cannot be opened: the page says so and offers to try again.
            await browser.call("Page.navigate", url=unopenable.url)
            message = await browser.wait_until(
                "!document.getElementById('camera-error').hidden && "
                "document.getElementById('camera-error-text').textContent", what="the camera's error")
            assert message.startswith(f"Cannot open the camera (configuration {missing} (index 0)): "), message
            assert await browser.evaluate("document.getElementById('retry').offsetHeight") > 0

    async def viewer_status(session):
        async with session.get(viewer.url + "status") as response:
            return await response.json()

    try:
        asyncio.run(scenario())
    finally:
        browser.close()
        assert unopenable.stop() == 0
        assert viewer.stop() == 0
    assert Image.open(screenshot).size[0] >= WINDOW[0]
