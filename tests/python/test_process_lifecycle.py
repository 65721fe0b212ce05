"""A program that ends, or forks, while a camera streams: interpreter shutdown with
threads still inside the module must not abort the process, and a forked child must be
able to close the camera and exit while the parent keeps streaming."""
import os
import subprocess
import sys
import textwrap

import pytest

import KorvaneDepthCamera as K

MODULE_DIR = os.path.dirname(K.__file__)


def run_script(source, count, at_once=6):
    """Runs `count` copies of the script, `at_once` at a time; returns (exit code, stderr)
    of each."""
    env = dict(os.environ, PYTHONPATH=MODULE_DIR + os.pathsep + os.environ.get("PYTHONPATH", ""))
    results = []
    while len(results) < count:
        batch = [subprocess.Popen([sys.executable, "-c", textwrap.dedent(source)], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                 for _ in range(min(at_once, count - len(results)))]
        for process in batch:
            try:
                _, err = process.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                _, err = process.communicate()
                err += "\n(hung: killed after 60 s)"
            results.append((process.returncode, err))
    return results


# Four daemon threads wait without limit for frames that never come, one more keeps
# calling into the camera; the main thread then ends the program. Each wait and each call
# gives up the interpreter lock and takes it back, so some thread is doing so while the
# interpreter finalizes.
EXIT_WHILE_THREADS_WAIT = """
import threading, time
import KorvaneDepthCamera as K

camera = K.KorvaneCamera()
assert camera.open(K.TOFConnect.USB) == K.TOFErrorCode.KorvaneSuccess
camera.setControl(K.TOFControl.SKIP_FRAME_LOOP, 1)
camera.setControl(K.TOFControl.SKIP_FRAME, 1)
assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess

def busy():
    while True:
        camera.getStatistics()

for _ in range(4):
    threading.Thread(target=camera.requestFrame, args=(-1,), daemon=True).start()
threading.Thread(target=busy, daemon=True).start()
time.sleep(0.05)
"""


def test_interpreter_exit_with_daemon_threads_in_the_camera_does_not_abort():
    results = run_script(EXIT_WHILE_THREADS_WAIT, 24)
    failures = [(code, err.strip()[-300:]) for code, err in results if code != 0]
    assert failures == [], f"{len(failures)} of {len(results)} runs failed"


FORK_WHILE_STREAMING = """
import os, sys, time
import KorvaneDepthCamera as K

camera = K.KorvaneCamera()
assert camera.open(K.TOFConnect.USB) == K.TOFErrorCode.KorvaneSuccess
assert camera.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
frame = camera.requestFrame(3000)
assert frame is not None
camera.releaseFrame(frame)


def child(close_first):
    pid = os.fork()
    if pid == 0:
        # A hung child is ended by the alarm, which the parent sees as a signal.
        import signal
        signal.alarm(10)
        if close_first:
            assert camera.close() == K.TOFErrorCode.KorvaneSuccess
        sys.exit(0)  # the interpreter's own exit destroys the camera
    _, status = os.waitpid(pid, 0)
    return status


assert child(close_first=True) == 0, "child that closes"
assert child(close_first=False) == 0, "child that only exits"
# The parent's stream is the parent's: it goes on.
for _ in range(3):
    frame = camera.requestFrame(3000)
    assert frame is not None
    camera.releaseFrame(frame)
camera.stop()
camera.close()
print("parent done", file=sys.stderr)
"""


def test_forked_child_closes_and_exits_while_the_parent_streams():
    [(code, err)] = run_script(FORK_WHILE_STREAMING, 1)
    assert code == 0, err
    assert "parent done" in err
