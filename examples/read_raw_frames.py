"""Reads raw frames as signed 16-bit samples and saves the images of the last frame as a
.npy array.

- 240 x 180 camera: the four phase images of each frame, interleaved by row (output row
  4r + k is sensor row r of phase image k); saved with shape (4, 180, 240).
- 640 x 480 camera: the module's whole raw frame, sub-image after sub-image, each followed
  by one line of embedded sensor data: 4 phases at 120 MHz and gray, in dual-frequency
  mode then 4 phases at 20 MHz and background (10 sub-images; 5 in single-frequency mode).
  Saved with shape (sub-images, height, width), the embedded lines left out.

    PYTHONPATH=build/lib /usr/bin/python3 examples/read_raw_frames.py raw.npy
    PYTHONPATH=build/lib /usr/bin/python3 examples/read_raw_frames.py raw.npy --camera hqvga
"""
import argparse
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import camera_choice  # noqa: E402  (beside this file)

import KorvaneDepthCamera as K  # noqa: E402


def split_images(raw, vga, width, height):
    """The images of one raw frame, shape (images, height, width)."""
    if not vga:
        return np.stack([raw[k::4] for k in range(4)])
    images = raw.shape[0] // (height + 1)
    return raw.reshape(images, height + 1, width)[:, :height]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", type=Path, help=".npy file for the images of the last frame")
    camera_choice.add_camera_arguments(parser)
    parser.add_argument("--frames", type=int, default=10)
    args = parser.parse_args()
    output = args.output.resolve()

    camera = camera_choice.open_camera(args)
    vga = camera.getCameraInfo().device_type == K.TOFDeviceType.VGA
    width, height = camera.getControl(K.TOFControl.FMT_WIDTH), camera.getControl(K.TOFControl.FMT_HEIGHT)
    camera.start(K.TOFOutput.RAW)
    images = None
    try:
        for _ in range(args.frames):
            frame = camera.requestFrame(2000)
            if frame is None:
                continue
            raw = frame.getRawData()  # (720, 240) or (4810, 640) ... int16
            camera.releaseFrame(frame)
            images = split_images(raw, vga, raw.shape[1], height if vga else 180)
            means = ", ".join(f"{image.mean():7.1f}" for image in images)
            print(f"raw {raw.shape} {raw.dtype}: image means {means}")
    finally:
        camera.stop()
        camera.close()
    if images is None:
        raise SystemExit("no raw frame arrived")
    np.save(output, images)
    print(f"{len(images)} images of {images.shape[2]} x {images.shape[1]} saved to {output}")


if __name__ == "__main__":
    main()
