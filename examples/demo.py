"""Streams a depth camera for a few seconds, prints one line of statistics per second and
writes colourised depth, amplitude and confidence images (PNG) and a point cloud (PLY) of
the last frame.

Without arguments it opens the simulated 640 x 480 module in its dual-frequency mode on
the virtual USB adapter, so the demo runs on any machine:

    tools/run_demo.sh                          # 5 s, files in demo_output/
    tools/run_demo.sh --camera hqvga           # the 240 x 180 camera instead
    tools/run_demo.sh --camera vga-single --seconds 10 --output /tmp/tof
    tools/run_demo.sh --connect csi --index 0  # a camera on /dev/video0

The output folder is also the camera's working directory: the 640 x 480 camera writes its
configuration files there and reads the module's calibration ("cali.bin") from there.
"""
import argparse
import os
import sys
import time
from pathlib import Path

import numpy as np
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent))
import camera_choice  # noqa: E402  (beside this file)

import KorvaneDepthCamera as K  # noqa: E402

# Colour ramp from dark blue (near / weak) over green and yellow to dark red (far / strong).
RAMP = np.array([[0.19, 0.07, 0.23], [0.27, 0.50, 0.93], [0.10, 0.90, 0.65], [0.64, 0.99, 0.24],
                 [0.98, 0.73, 0.22], [0.89, 0.27, 0.05], [0.48, 0.02, 0.01]])


def colourise(values, low, high, invalid=None):
    """RGB image of `values` mapped linearly from low..high onto RAMP; `invalid` pixels black."""
    span = max(high - low, 1e-6)
    position = np.clip((values - low) / span, 0.0, 1.0) * (len(RAMP) - 1)
    stops = np.arange(len(RAMP))
    rgb = np.stack([np.interp(position, stops, RAMP[:, c]) for c in range(3)], axis=-1)
    if invalid is not None:
        rgb[invalid] = 0.0
    return Image.fromarray((rgb * 255).astype(np.uint8), "RGB")


def describe(camera):
    info = camera.getCameraInfo()
    text = f"{info.device_type.name} "
    if info.device_type == K.TOFDeviceType.VGA:
        get = camera.getControl
        mode = "dual" if get(K.TOFControl.MODE) == 1 else "single"
        text += (f"{get(K.TOFControl.FMT_WIDTH)} x {get(K.TOFControl.FMT_HEIGHT)} ({mode} frequency, raw frames "
                 f"{info.width} x {info.height})")
    else:
        text += f"{info.width} x {info.height}"
    return f"{text}, {info.bit_width}-bit, {info.connect.name} {info.index}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0].replace('\n', ' '))
    camera_choice.add_camera_arguments(parser)
    parser.add_argument("--seconds", type=float, default=5.0, help="streaming time (default 5)")
    parser.add_argument("--range", type=int, choices=[2000, 4000],
                        help="240 x 180 camera: range in mm (75 or 37.5 MHz; default 4000)")
    parser.add_argument("--output", type=Path, default=Path("demo_output"), help="output folder (default demo_output)")
    args = parser.parse_args()
    if args.config:
        args.config = args.config.resolve()
    output = args.output.resolve()
    output.mkdir(parents=True, exist_ok=True)
    os.chdir(output)

    camera = camera_choice.open_camera(args)
    vga = camera.getCameraInfo().device_type == K.TOFDeviceType.VGA
    if args.range and not vga:
        camera.setControl(K.TOFControl.RANGE, args.range)
    range_mm = camera.getControl(K.TOFControl.RANGE)
    rate = camera.getControl(K.TOFControl.FRAME_RATE)
    print(f"camera: {describe(camera)}" + (f", up to {rate} fps" if rate > 0 else ""))
    result = camera.start(K.TOFOutput.DEPTH)
    if result != K.TOFErrorCode.KorvaneSuccess:
        sys.exit(f"demo: cannot start streaming: {result.str()} ({int(result)})")

    total, last_planes = 0, None
    begin = second_begin = time.monotonic()
    frames = 0
    try:
        while time.monotonic() - begin < args.seconds:
            frame = camera.requestFrame(1000)
            if frame is None:
                print("no frame within 1 s")
                continue
            depth, amplitude = frame.getDepthData(), frame.getAmplitudeData()
            confidence = frame.getConfidenceData()
            camera.releaseFrame(frame)
            last_planes = (depth, amplitude, confidence)
            frames += 1
            total += 1
            now = time.monotonic()
            if now - second_begin >= 1.0 or now - begin >= args.seconds:
                statistics = camera.getStatistics()
                # Of this frame, the 1st to 99th percentile: single bad pixels do not hide the scene.
                measured = depth[(confidence > 0) & (depth > 0)]
                depth_text = "{:.0f} - {:.0f} mm".format(*np.percentile(measured, [1, 99])) if measured.size else "no signal"
                print(f"{now - begin:5.1f} s  {frames / (now - second_begin):5.1f} fps  depth {depth_text}  "
                      f"dropped {statistics.recycled + statistics.lost}", flush=True)
                second_begin, frames = now, 0
    finally:
        statistics = camera.getStatistics()
        camera.stop()
        camera.close()

    if last_planes is None:
        sys.exit("demo: the camera delivered no frame")
    depth, amplitude, confidence = last_planes
    invalid = (confidence <= 0) | (depth <= 0)
    strong = float(np.percentile(amplitude[~invalid], 99)) if (~invalid).any() else 1.0
    # The 640 x 480 camera's confidence is 0 to 255; the 240 x 180 camera's is its amplitude.
    confidence_top = 255.0 if vga else strong
    images = {
        "depth.png": colourise(depth, 0.0, float(range_mm), invalid=invalid),
        "amplitude.png": colourise(amplitude, 0.0, strong or 1.0),
        "confidence.png": colourise(confidence, 0.0, confidence_top or 1.0),
    }
    for name, image in images.items():
        image.save(output / name)
    height, width = depth.shape
    points = camera_choice.point_cloud(depth, *camera_choice.intrinsics(args, width, height))
    camera_choice.write_ply(output / "cloud.ply", points[~invalid], amplitude[~invalid])
    dropped = statistics.recycled + statistics.lost
    print(f"{total} frames, {dropped} dropped; written to "
          f"{', '.join(str(output / name) for name in [*images, 'cloud.ply'])}")


if __name__ == "__main__":
    main()
