"""Runs the viewer as its own process on a free local port, as `tools/viewer.sh` does, and
reads what it sends to pages."""
import json
import os
import queue
import signal
import struct
import subprocess
import sys
import threading
import time
import urllib.request
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
VIEWER_DIR = ROOT / "viewer"
PLANES = ("depth", "amplitude", "confidence")


def viewer_environment():
    """This process's environment with the viewer package on the path."""
    env = dict(os.environ)
    # Absolute: the viewer runs in another directory.
    paths = [str(VIEWER_DIR)] + [os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join(paths)
    return env


class ViewerProcess:
    def __init__(self, *arguments, cwd):
        self.process = subprocess.Popen([sys.executable, "-u", "-m", "korvane_viewer", "--port", "0", *arguments],
                                        cwd=cwd, env=viewer_environment(), stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self._lines = queue.Queue()
        threading.Thread(target=self._read_output, daemon=True).start()
        self.url = None
        deadline = time.monotonic() + 30
        while self.url is None:
            line = self._lines.get(timeout=max(deadline - time.monotonic(), 0.01))
            assert line is not None, "viewer ended before serving:\n" + "".join(self.lines)
            if line.startswith("viewer: serving "):
                self.url = line.split()[-1]
        self.websocket_url = self.url.replace("http://", "ws://") + "ws"

    def _read_output(self):
        for line in self.process.stdout:
            self.lines.append(line)
            self._lines.put(line)
        self._lines.put(None)

    def status(self):
        with urllib.request.urlopen(self.url + "status", timeout=10) as response:
            return json.load(response)

    def stop(self, timeout=15):
        """SIGTERM, as Ctrl-C or a service manager would stop it; returns the exit code."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise

    def output(self):
        return "".join(self.lines)


def decode_frame(message):
    """Header and planes of a frame message, read the way the page reads it."""
    (length,) = struct.unpack_from("<I", message)
    header = json.loads(message[4:4 + length])
    width, height = header["width"], header["height"]
    offset = 4 + length
    assert offset % 4 == 0, "planes must start 4-byte aligned for the page's Float32Array views"
    for name in PLANES:
        header[name] = np.frombuffer(message, "<f4", width * height, offset).reshape(height, width)
        offset += 4 * width * height
    assert offset == len(message), f"frame message of {len(message)} bytes, its header describes {offset}"
    return header
