"""The smallest capture loop: open the camera, stream depth, read a few frames, stop.

    PYTHONPATH=build/lib /usr/bin/python3 examples/capture_loop.py                  # 640 x 480
    PYTHONPATH=build/lib /usr/bin/python3 examples/capture_loop.py --camera hqvga   # 240 x 180

The 640 x 480 camera writes its configuration files into the working directory and reads
its calibration ("cali.bin") from there (camera_choice.py).
"""
import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import camera_choice  # noqa: E402  (beside this file)

import KorvaneDepthCamera as K  # noqa: E402

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
camera_choice.add_camera_arguments(parser)
# Opens the simulated camera the arguments name; with your own hardware this is just
# camera.open(K.TOFConnect.CSI, 0) for /dev/video0, or camera.openWithFile(config) over USB.
camera = camera_choice.open_camera(parser.parse_args())
result = camera.start(K.TOFOutput.DEPTH)
if result != K.TOFErrorCode.KorvaneSuccess:
    raise SystemExit(f"start failed: {result.str()}")
try:
    for _ in range(30):
        frame = camera.requestFrame(1000)  # wait up to 1000 ms; None on time-out
        if frame is None:
            continue
        depth = frame.getDepthData()  # (height, width) float32 millimetres, a copy
        amplitude = frame.getAmplitudeData()
        confidence = frame.getConfidenceData()
        timestamp = frame.getFrameFormat().timestamp  # milliseconds
        camera.releaseFrame(frame)  # give the buffer back as soon as the copies are made
        h, w = depth.shape
        print(f"{timestamp} ms: centre {depth[h // 2, w // 2]:.0f} mm (confidence {confidence[h // 2, w // 2]:.0f}), "
              f"mean amplitude {amplitude.mean():.1f}")
finally:
    camera.stop()
    camera.close()
