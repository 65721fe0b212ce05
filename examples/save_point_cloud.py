"""Turns one depth frame into a point cloud and saves it as an ASCII PLY file.

The 240 x 180 camera's depth is the distance along each pixel's ray, the 640 x 480
camera's the distance along the optical axis (z). The rays come from a pinhole model: the
intrinsics of the camera's configuration file (INTRINSICS), else those of the simulated
cameras; --hfov gives a field of view of your lens instead (principal point at the image
centre). Pixels with confidence 0 (no valid measurement) are left out.

    PYTHONPATH=build/lib /usr/bin/python3 examples/save_point_cloud.py cloud.ply
    PYTHONPATH=build/lib /usr/bin/python3 examples/save_point_cloud.py cloud.ply --camera hqvga --hfov 70
"""
import argparse
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import camera_choice  # noqa: E402  (beside this file)

import KorvaneDepthCamera as K  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", type=Path, help="PLY file to write")
    camera_choice.add_camera_arguments(parser)
    parser.add_argument("--hfov", type=float, help="horizontal field of view in degrees (instead of intrinsics)")
    args = parser.parse_args()
    output = args.output.resolve()

    camera = camera_choice.open_camera(args)
    camera.start(K.TOFOutput.DEPTH)
    try:
        frame = camera.requestFrame(3000)
        if frame is None:
            raise SystemExit("no frame within 3 s")
        depth, amplitude = frame.getDepthData(), frame.getAmplitudeData()
        confidence = frame.getConfidenceData()
        camera.releaseFrame(frame)
    finally:
        camera.stop()
        camera.close()

    height, width = depth.shape
    if args.hfov:
        focal = (width / 2) / np.tan(np.radians(args.hfov) / 2)
        intrinsics = (focal, focal, (width - 1) / 2, (height - 1) / 2)
    else:
        intrinsics = camera_choice.intrinsics(args, width, height)
    points = camera_choice.point_cloud(depth, *intrinsics)  # millimetres
    keep = (confidence > 0) & (depth > 0)
    camera_choice.write_ply(output, points[keep], amplitude[keep])
    print(f"{keep.sum()} points written to {output}")


if __name__ == "__main__":
    main()
