"""Which camera the examples open, from their command line, and what the 640 x 480 camera
needs around it. Shared by the demo and the examples (import it from this folder).

    --camera vga          the simulated 640 x 480 module, dual frequency (the default)
    --camera vga-single   the same module in single-frequency mode
    --camera hqvga        the default camera of the USB connection (with no adapter
                          attached: the virtual 240 x 180 camera)
    --config FILE         a USB adapter configuration file of your own
    --connect csi --index N   a camera on /dev/videoN

The 640 x 480 camera writes "ConfigAlgorithm.json", "ConfigCamera.json" and
"register.json" into the working directory at every start and reads the module's
calibration from "cali.bin" there. For the simulated module that file is written with the
build's calibration tool when it is missing.
"""
import os
import re
import subprocess
from pathlib import Path

import numpy as np

import KorvaneDepthCamera as K

SIMULATED = {"vga": "simulated_vga_dual.cfg", "vga-single": "simulated_vga_single.cfg"}
# fx, fy, cx, cy of the full 640 x 480 sensor (principal point 0-based), and of the
# virtual 240 x 180 camera: what the simulated modules use unless their file says otherwise.
VGA_INTRINSICS = (520.0, 520.0, 321.7, 238.4)
HQVGA_INTRINSICS = (170.0, 170.0, 119.5, 89.5)


def add_camera_arguments(parser):
    parser.add_argument("--camera", choices=["vga", "vga-single", "hqvga"], default="vga",
                        help="simulated camera to open (default vga: 640 x 480, dual frequency)")
    parser.add_argument("--config", type=Path, help="USB adapter configuration file (instead of --camera)")
    parser.add_argument("--connect", choices=["usb", "csi"], default="usb", help="connection (default usb)")
    parser.add_argument("--index", type=int, default=0, help="device index (CSI: /dev/videoN)")


# The build tree the module was loaded from (build/lib/..), or $KORVANE_BUILD_DIR; resolved
# when this module is imported, before a program changes its working directory.
_BUILD_DIR = Path(os.environ.get("KORVANE_BUILD_DIR", Path(K.__file__).resolve().parent.parent)).resolve()


def _build_dir():
    return _BUILD_DIR


def _shipped_config(name):
    """A shipped virtual-camera configuration: in the build tree or an installation."""
    module_dir = Path(K.__file__).resolve().parent
    candidates = [_build_dir() / "share" / "virtual_camera"]
    # Installed: <prefix>/lib/python3/dist-packages/KorvaneDepthCamera/ (or lib/python3.11/...)
    candidates += [parent / "share" / "korvane-tof" / "virtual_camera" for parent in module_dir.parents]
    for folder in candidates:
        if (folder / name).is_file():
            return (folder / name).resolve()
    raise SystemExit(f"cannot find the virtual camera configuration {name} (build the project first)")


def config_path(args):
    """The adapter configuration the arguments name (None: the default USB camera or CSI)."""
    if args.config:
        return args.config.resolve()
    if args.connect == "csi" or args.camera == "hqvga":
        return None
    return _shipped_config(SIMULATED[args.camera])


def ensure_calibration(config):
    """Writes the simulated module's calibration as cali.bin into the working directory
    when there is none; a real module's cali.bin is the user's to provide. Exits with a
    message when the configuration cannot be read."""
    if config is None or Path("cali.bin").exists():
        return
    try:
        text = config.read_text(errors="replace")
    except OSError as error:
        raise SystemExit(f"cannot read the camera configuration {config}: {error.strerror}") from None
    if "SIMULATED_VGA" not in text:
        return
    tool = _build_dir() / "bin" / "korvane_vga_calibration"
    if not tool.is_file():
        print(f"note: no {tool.name} here, so the simulated module runs without its calibration")
        return
    subprocess.run([str(tool), str(config), "."], check=True, stdout=subprocess.DEVNULL)
    for extra in ("Cali_ZEF4471_KORVANE_SIM.bin", "eeprom_zef4471.bin"):  # cali.bin is enough
        Path(extra).unlink(missing_ok=True)


def match_adapter(camera):
    """A USB adapter's images have the size of its configuration file: sets the 640 x 480
    camera's output size and frequency mode to the raw frames it delivers (width x (height
    + 1) x 10 lines in dual, x 5 in single-frequency mode)."""
    info = camera.getCameraInfo()
    if info.device_type != K.TOFDeviceType.VGA or info.connect != K.TOFConnect.USB:
        return
    for lines_per_row, mode in ((10, 1), (5, 0)):
        height = info.height // lines_per_row - 1
        if info.height % lines_per_row == 0 and (info.width, height) in ((640, 480), (320, 240)):
            camera.setControl(K.TOFControl.FMT_WIDTH, info.width)
            camera.setControl(K.TOFControl.FMT_HEIGHT, height)
            camera.setControl(K.TOFControl.MODE, mode)
            return


def open_camera(args):
    """An open camera as the arguments choose, set up to start; exits with a message when
    it cannot be opened."""
    config = config_path(args)
    camera = K.KorvaneCamera()
    if config is not None:
        ensure_calibration(config)
        result = camera.openWithFile(str(config), args.index)
    else:
        result = camera.open(K.TOFConnect.CSI if args.connect == "csi" else K.TOFConnect.USB, args.index)
    if result != K.TOFErrorCode.KorvaneSuccess:
        raise SystemExit(f"cannot open the camera: {result.str()} ({int(result)})")
    match_adapter(camera)
    return camera


def intrinsics(args, width, height):
    """fx, fy, cx, cy for a depth image of width x height: the INTRINSICS of the camera's
    configuration file when it has them, else those of the simulated cameras. 320 x 240
    output reads every second pixel of the full sensor."""
    config = config_path(args)
    values = None
    if config is not None:
        found = re.search(r"^\s*INTRINSICS\s*=\s*([^;\n]+)", config.read_text(), re.MULTILINE)
        if found:
            values = tuple(float(v) for v in found.group(1).split(","))
    if values is None:
        values = HQVGA_INTRINSICS if (width, height) == (240, 180) else VGA_INTRINSICS
    if (width, height) == (320, 240):
        fx, fy, cx, cy = values
        return fx / 2, fy / 2, cx / 2, cy / 2
    return values


def depth_along_ray(width, height):
    """True where a depth image of width x height holds the distance along each pixel's
    ray (the 240 x 180 camera), False where it holds z, the distance along the optical axis
    (the 640 x 480 camera, OutDepthValueType 1 of its algorithm configuration)."""
    return (width, height) == (240, 180)


def point_cloud(depth, fx, fy, cx, cy):
    """x, y, z in millimetres (x right, y down, z forward) of every pixel, shape
    (height, width, 3), through a pinhole camera; the depth is read as `depth_along_ray`
    says."""
    height, width = depth.shape
    v, u = np.mgrid[0:height, 0:width]
    rays = np.stack([(u - cx) / fx, (v - cy) / fy, np.ones(depth.shape)], axis=-1)
    if depth_along_ray(width, height):
        rays /= np.linalg.norm(rays, axis=-1, keepdims=True)
    return rays * depth[..., None]


def write_ply(path, points, values, name="amplitude"):
    """ASCII PLY of the points (N x 3) with one float property per point."""
    with open(path, "w") as out:
        out.write("ply\nformat ascii 1.0\n")
        out.write(f"element vertex {len(points)}\n")
        out.write(f"property float x\nproperty float y\nproperty float z\nproperty float {name}\n")
        out.write("end_header\n")
        np.savetxt(out, np.column_stack([points, values]), fmt="%.2f")
