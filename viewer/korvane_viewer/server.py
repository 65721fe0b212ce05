"""The viewer's web server: the page, its libraries, and one WebSocket per page.

One camera serves every page. It is held while at least one page is connected and
released `release_after` seconds after the last one left (a reload does not reopen it);
the next page opens it again. Stopping the server releases it too.

Each page gets the newest frame only after it reported the previous one drawn ("ready"),
so frames go no faster than the page draws them and frames in between are skipped for
that page alone. Everything sent to a page leaves from that page's own task: a page whose
connection stalls holds one frame and delays nobody.
"""
import asyncio
import collections
import concurrent.futures
import json
import threading
from dataclasses import dataclass, field
from pathlib import Path
from urllib.parse import urlsplit

from aiohttp import WSMsgType, web

from .camera_session import CameraSession, CameraUnavailable
from .frame_message import encode_frame
from .raw_recording import RecordingError

HERE = Path(__file__).resolve().parent
STATIC_DIR = HERE.parent / "static"
THREE_DIR = HERE.parent / "node_modules" / "three"
STATISTICS_PERIOD_S = 1.0


@dataclass(eq=False)  # pages are told apart by identity
class Page:
    socket: web.WebSocketResponse
    wake: asyncio.Event = field(default_factory=asyncio.Event)
    ready: bool = False  # drew the last frame sent (or none was sent yet)
    sent_serial: int = 0
    texts: collections.deque = field(default_factory=collections.deque)
    statistics: dict | None = None  # the latest, replaced rather than queued

    def send_json(self, message):
        self.texts.append(json.dumps(message))
        self.wake.set()


class Viewer:
    def __init__(self, options, intrinsics_for, record_dir, release_after=2.0):
        """`intrinsics_for(width, height)` gives [fx, fy, cx, cy] of a depth image of that size."""
        self.options = options
        self.record_dir = Path(record_dir)
        self.release_after = release_after
        self._intrinsics_for = intrinsics_for
        self.session = None
        self.camera_error = None
        self.pages = set()
        self._loop = None
        # Opening, closing and controls run here one after another, off the event loop.
        self._camera_thread = concurrent.futures.ThreadPoolExecutor(1, thread_name_prefix="viewer-camera")
        self._opening = None
        self._release = None
        self._recording = False
        self._frame_lock = threading.Lock()
        self._pending_frame = None
        self._latest_frame = None
        self._latest_serial = 0
        self._statistics_task = None

    # -- camera ownership ---------------------------------------------------------------

    async def _camera_call(self, function, *args):
        return await self._loop.run_in_executor(self._camera_thread, function, *args)

    async def open_camera(self):
        """Opens the camera unless it is open or opening; tells every page the outcome."""
        if self.session is not None:
            return
        if self._opening is None:
            self._opening = asyncio.ensure_future(self._open_camera())
        await asyncio.shield(self._opening)

    async def _open_camera(self):
        try:
            self.session = await self._camera_call(CameraSession, self.options, self._on_frame, self._intrinsics_for)
            self.camera_error = None
            self._broadcast(await self._camera_message())
        except CameraUnavailable as error:
            self.camera_error = str(error)
            self._broadcast({"type": "camera_error", "message": self.camera_error})
        finally:
            self._opening = None

    async def release_camera(self):
        if self._opening is not None:
            await asyncio.shield(self._opening)
        session, self.session = self.session, None
        if session is not None:
            await self._camera_call(session.close)
        with self._frame_lock:
            self._pending_frame = None
        self._latest_frame = None

    async def _camera_message(self):
        session = self.session
        controls = await self._camera_call(session.controls)
        return {"type": "camera", "info": session.info, "controls": controls, "recording": self._recording}

    def _on_frame(self, frame):
        """Capture thread: encodes the frame and hands it to the event loop, newest first."""
        message = encode_frame(frame)
        with self._frame_lock:
            wake_loop = self._pending_frame is None
            self._pending_frame = message
        if wake_loop:
            self._loop.call_soon_threadsafe(self._publish_frame)

    def _publish_frame(self):
        with self._frame_lock:
            message, self._pending_frame = self._pending_frame, None
        if message is None:
            return
        self._latest_frame = message
        self._latest_serial += 1
        for page in self.pages:
            page.wake.set()

    # -- pages ----------------------------------------------------------------------------

    def _broadcast(self, message):
        for page in self.pages:
            page.send_json(message)

    async def _page_arrived(self, page):
        self.pages.add(page)
        if self._release is not None:
            self._release.cancel()
            self._release = None
        if self.session is not None:
            page.send_json(await self._camera_message())
        else:
            await self.open_camera()  # a new page tries again after a failed open

    def _page_left(self, page):
        self.pages.discard(page)
        if not self.pages and self._release is None:
            self._release = asyncio.ensure_future(self._release_when_unwatched())

    async def _release_when_unwatched(self):
        try:
            await asyncio.sleep(self.release_after)
        except asyncio.CancelledError:
            return
        self._release = None
        if not self.pages:
            await self.release_camera()

    async def _send_to_page(self, page):
        """The page's own task: its text messages in order, then the newest frame once it is ready."""
        while not page.socket.closed:
            await page.wake.wait()
            page.wake.clear()
            while page.texts:
                await page.socket.send_str(page.texts.popleft())
            if page.statistics is not None:
                statistics, page.statistics = page.statistics, None
                await page.socket.send_str(json.dumps(statistics))
            if page.ready and self._latest_frame is not None and page.sent_serial != self._latest_serial:
                page.ready = False
                page.sent_serial = self._latest_serial
                await page.socket.send_bytes(self._latest_frame)

    async def _handle_request(self, page, request):
        kind = request.get("type")
        if kind == "ready":
            page.ready = True
            page.wake.set()
        elif kind == "set_control":
            await self._set_control(page, request.get("name"), request.get("value"))
        elif kind == "record":
            await self._record(page, request.get("frames"))
        elif kind == "retry":
            await self.open_camera()
        else:
            page.send_json({"type": "error", "message": f"unknown request {kind!r}"})

    async def _set_control(self, page, name, value):
        if self.session is None:
            page.send_json({"type": "control_result", "name": name, "value": value, "error": "no camera is open"})
            return
        session = self.session
        error = await self._camera_call(session.set_control, name, value)
        page.send_json({"type": "control_result", "name": name, "value": value, "error": error})
        self._broadcast({"type": "controls", "controls": await self._camera_call(session.controls)})

    async def _record(self, page, frames):
        if self.session is None or self._recording:
            page.send_json({"type": "recording", "state": "failed",
                            "message": "a recording is running already" if self._recording else "no camera is open"})
            return
        self._recording = True
        self._broadcast({"type": "recording", "state": "started", "frames": frames})
        try:
            config = await asyncio.wrap_future(self.session.record(self.record_dir, frames))
            self._broadcast({"type": "recording", "state": "done", "frames": frames, "config": str(config)})
        except (RecordingError, CameraUnavailable) as error:
            self._broadcast({"type": "recording", "state": "failed", "message": str(error)})
        except concurrent.futures.CancelledError:
            self._broadcast({"type": "recording", "state": "failed", "message": "the camera was released"})
        finally:
            self._recording = False

    async def websocket(self, request):
        # Browsers let any site open a WebSocket to this address: only the viewer's own page
        # (same origin) may drive the camera. Clients without an Origin are not browsers.
        origin = request.headers.get("Origin")
        if origin is not None and urlsplit(origin).netloc != request.host:
            raise web.HTTPForbidden(text=f"pages of {origin} may not use this viewer")
        socket = web.WebSocketResponse(heartbeat=10.0, max_msg_size=64 * 1024)
        await socket.prepare(request)
        page = Page(socket)
        sender = asyncio.ensure_future(self._send_to_page(page))
        try:
            await self._page_arrived(page)
            async for message in socket:
                if message.type != WSMsgType.TEXT:
                    continue
                try:
                    request_message = json.loads(message.data)
                except ValueError:
                    page.send_json({"type": "error", "message": "requests are JSON objects"})
                    continue
                if isinstance(request_message, dict):
                    await self._handle_request(page, request_message)
        finally:
            self._page_left(page)
            sender.cancel()
        return socket

    # -- statistics and status -------------------------------------------------------------

    async def _send_statistics(self):
        while True:
            await asyncio.sleep(STATISTICS_PERIOD_S)
            session = self.session
            if session is None or not self.pages:
                continue
            statistics = await self._camera_call(session.statistics)
            if statistics is None:
                continue  # released meanwhile
            statistics.update(type="statistics", recording=self._recording)
            for page in self.pages:
                page.statistics = statistics
                page.wake.set()

    async def status(self, request):
        session = self.session
        statistics = await self._camera_call(session.statistics) if session is not None else None
        return web.json_response({"camera": session.info if session is not None else None,
                                  "error": self.camera_error, "pages": len(self.pages),
                                  "recording": self._recording, "statistics": statistics})

    async def index(self, request):
        return web.FileResponse(STATIC_DIR / "index.html")

    # -- the application ---------------------------------------------------------------------

    async def _start(self, app):
        self._loop = asyncio.get_running_loop()
        self._statistics_task = asyncio.ensure_future(self._send_statistics())
        # Opened once at start so that the terminal says at once what the camera is, or
        # why it cannot be opened; released like any camera nobody watches.
        await self.open_camera()
        if self.session is not None:
            info = self.session.info
            print(f"camera: {info['device']} (sensor images {info['width']} x {info['height']}), {info['source']}",
                  flush=True)
        else:
            print(f"viewer: {self.camera_error}; the page shows this and tries again when opened", flush=True)
        if not self.pages and self._release is None:
            self._release = asyncio.ensure_future(self._release_when_unwatched())

    async def _stop(self, app):
        self._statistics_task.cancel()
        for page in list(self.pages):
            await page.socket.close()
        if self._release is not None:
            self._release.cancel()
        await self.release_camera()
        self._camera_thread.shutdown()

    def application(self):
        app = web.Application()
        app.on_startup.append(self._start)
        app.on_shutdown.append(self._stop)
        app.router.add_get("/", self.index)
        app.router.add_get("/ws", self.websocket)
        app.router.add_get("/status", self.status)
        app.router.add_static("/static/", STATIC_DIR)
        app.router.add_static("/vendor/three/build/", THREE_DIR / "build")
        app.router.add_static("/vendor/three/addons/", THREE_DIR / "examples" / "jsm")
        return app
