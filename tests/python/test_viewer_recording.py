"""Raw recordings made by the viewer, replayed by the virtual USB adapter."""
import asyncio
import os
import re
import sys
from pathlib import Path

import aiohttp
import numpy as np
import pytest

import KorvaneDepthCamera as K
from conftest import next_frame, open_virtual_camera
from test_viewer_server import open_page, viewer  # noqa: F401  (the fixture)
from viewer_process import VIEWER_DIR

BUILD = Path(os.environ.get("KORVANE_BUILD_DIR") or Path(K.__file__).parents[1]).resolve()

sys.path.insert(0, str(VIEWER_DIR))
from korvane_viewer.raw_recording import RawRecordingWriter, layout_for  # noqa: E402


def raw_frames(camera, count):
    assert camera.start(K.TOFOutput.RAW) == K.TOFErrorCode.KorvaneSuccess
    frames = []
    try:
        for _ in range(count):
            with next_frame(camera) as frame:
                frames.append((frame.getRawData(), frame.getFrameFormat().timestamp))
    finally:
        camera.stop()
    return frames


@pytest.mark.parametrize("device, shipped_config", [("HQVGA", None), ("VGA", "simulated_vga_dual.cfg")])
def test_raw_frames_replay_bit_for_bit_from_the_recording(device, shipped_config, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the 640 x 480 camera writes its configuration files here
    if shipped_config:
        camera = K.KorvaneCamera()
        assert camera.openWithFile(str(BUILD / "share" / "virtual_camera" / shipped_config)) == K.TOFErrorCode.KorvaneSuccess
    else:
        camera = open_virtual_camera()
    try:
        recorded = raw_frames(camera, 3)
    finally:
        camera.close()
    # Codes far from the middle of the range (sign and top bits) must survive the round trip.
    low, high = min(raw.min() for raw, _ in recorded), max(raw.max() for raw, _ in recorded)
    assert (low < -10000 and high > 10000) if device == "HQVGA" else (low < 500 and high > 3500), (low, high)
    writer = RawRecordingWriter(tmp_path / "scene", layout_for(device, recorded[0][0].shape))
    for raw, timestamp in recorded:
        writer.add(raw, timestamp)
    config = writer.finish()
    assert (tmp_path / "scene.kvr").is_file() and not (tmp_path / "scene.kvr.part").exists()

    replay = K.KorvaneCamera()
    assert replay.openWithFile(str(config)) == K.TOFErrorCode.KorvaneSuccess
    try:
        info = replay.getCameraInfo()
        assert (info.device_type.name, info.bit_width) == (device, 12)
        replayed = raw_frames(replay, 5)  # the loop starts again after the third
    finally:
        replay.close()
    # A busy machine may miss a frame of the replay (the adapter keeps its pace), so each
    # replayed frame is matched against all recorded ones.
    played = []
    for k, (raw, _) in enumerate(replayed):
        same = [n for n, (original, _) in enumerate(recorded) if np.array_equal(raw, original)]
        assert len(same) == 1, f"replayed frame {k} is none of the recorded frames"
        played += same
    assert len(set(played)) >= 2, played


def test_the_record_button_writes_a_replayable_recording_and_refuses_what_it_cannot_record(viewer, tmp_path):
    async def scenario():
        async with aiohttp.ClientSession() as session, open_page(viewer, session) as page:
            await page.expect("camera")
            await page.request(type="record", frames=5)
            assert (await page.expect("recording"))["state"] == "started"
            done = await page.expect("recording", timeout=30)
            assert done["state"] == "done", done
            await page.next_frame()  # depth streams again

            for frames, error in [(0, "the number of frames to record must be a whole number from 1: 0"),
                                  ("5", "the number of frames to record must be a whole number from 1: '5'"),
                                  # 240 x 180 x 4 phases x 2 bytes + 4 timestamps per frame
                                  (10**6, f"1000000 frames of this camera take more than 512 MiB; "
                                          f"record at most {(512 << 20) // 345632}")]:
                await page.request(type="record", frames=frames)
                result = await page.expect("recording")
                if result["state"] == "started":
                    result = await page.expect("recording")
                assert (result["state"], result["message"]) == ("failed", error)
            await page.next_frame()
            return done["config"]

    config = asyncio.run(scenario())
    recordings = tmp_path / "recordings"
    assert sorted(p.suffix for p in recordings.iterdir()) == [".cfg", ".kvr"], "a refused recording left files"
    # Played back at the recorded rate (the sensor's 30 fps, some frames lost on a busy machine).
    assert 10 <= int(re.search(r"^FRAME_RATE = (\d+)$", Path(config).read_text(), re.M).group(1)) <= 35

    replay = K.KorvaneCamera()
    assert replay.openWithFile(config) == K.TOFErrorCode.KorvaneSuccess
    assert replay.start(K.TOFOutput.DEPTH) == K.TOFErrorCode.KorvaneSuccess
    try:
        with next_frame(replay) as frame:
            depth = frame.getDepthData()
        assert 1700 < float(np.median(depth[80:100, 110:130])) < 1900
    finally:
        replay.stop()
        replay.close()
