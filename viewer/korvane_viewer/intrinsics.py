"""Pinhole intrinsics (fx, fy, cx, cy in pixels, principal point 0-based) for the point cloud.

The camera module does not report its lens, so they come, in this order, from the
command line, from the `INTRINSICS` key of a virtual camera's configuration file (given
for the full sensor: 240 pixels wide for the small camera, 640 for the VGA module), or
from a horizontal field of view with the principal point at the image centre. Depth is
taken as the distance along each pixel's ray.
"""
import math
from dataclasses import dataclass
from pathlib import Path

FULL_SENSOR_WIDTH = {"HQVGA": 240, "VGA": 640}
DEFAULT_HFOV_DEG = 70.0  # the default virtual camera's lens (fx 170 at 240 pixels) is 70.4 degrees


@dataclass(frozen=True)
class Intrinsics:
    fx: float
    fy: float
    cx: float
    cy: float
    width: int | None  # image width they are given for; None: made from hfov_deg for each image
    hfov_deg: float = DEFAULT_HFOV_DEG

    def for_image(self, width, height):
        """[fx, fy, cx, cy] for an image of width x height pixels (binned images scale the lens)."""
        if self.width is None:
            focal = (width / 2) / math.tan(math.radians(self.hfov_deg) / 2)
            return [focal, focal, (width - 1) / 2, (height - 1) / 2]
        scale = width / self.width
        return [self.fx * scale, self.fy * scale, (self.cx + 0.5) * scale - 0.5, (self.cy + 0.5) * scale - 0.5]


def parse_intrinsics(text):
    """Four comma-separated numbers "fx, fy, cx, cy"; ValueError when they are not."""
    values = [float(part) for part in text.split(",")]
    if len(values) != 4 or not all(math.isfinite(v) for v in values) or values[0] <= 0 or values[1] <= 0:
        raise ValueError(f"intrinsics need four numbers fx, fy, cx, cy with positive focal lengths: {text!r}")
    return values


def intrinsics_from_config(path):
    """The `INTRINSICS` of the [virtual device] section of a camera configuration file, or None."""
    section = None
    try:
        lines = Path(path).read_text(errors="replace").splitlines()
    except OSError:
        return None
    for line in lines:
        line = line.split(";", 1)[0].strip()
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1].strip().lower()
        elif section == "virtual device" and "=" in line:
            key, value = (part.strip() for part in line.split("=", 1))
            if key.upper() == "INTRINSICS":
                try:
                    return parse_intrinsics(value)
                except ValueError:
                    return None
    return None


def choose_intrinsics(device_type, given=None, config_path=None, hfov_deg=DEFAULT_HFOV_DEG):
    """The intrinsics the point cloud uses for a camera of `device_type`."""
    full_width = FULL_SENSOR_WIDTH.get(device_type)
    values = given or (intrinsics_from_config(config_path) if config_path else None)
    if values is None or full_width is None:
        return Intrinsics(0.0, 0.0, 0.0, 0.0, None, hfov_deg)
    return Intrinsics(*values, full_width)
