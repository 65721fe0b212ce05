"""The page's point cloud places each pixel where the examples' point cloud does: along its
ray for the 240 x 180 camera, whose depth is the distance along the ray, and at
x = (u - cx) z / fx, y = (v - cy) z / fy for the 640 x 480 camera, whose depth is z. The
page's module runs in Node.js, which the viewer's npm packages bring."""
import base64
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

from viewer_process import ROOT, VIEWER_DIR

sys.path.insert(0, str(ROOT / "examples"))
import camera_choice  # noqa: E402

NODE = shutil.which("node")


def page_rays(width, height, intrinsics, depth_along):
    """pixelRays of viewer/static/cloud.js, shape (height, width, 3)."""
    script = (f"import {{ pixelRays }} from '{(VIEWER_DIR / 'static' / 'cloud.js').as_uri()}';"
              f"const rays = pixelRays({width}, {height}, {list(intrinsics)}, '{depth_along}');"
              "process.stdout.write(Buffer.from(rays.buffer).toString('base64'));")
    # Node.js is not built with the sanitizers a sanitizer run preloads into this interpreter.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    run = subprocess.run([NODE, "--no-warnings", "--input-type=module", "-e", script],
                         env=env, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    return np.frombuffer(base64.b64decode(run.stdout), "<f4").reshape(height, width, 3)


@pytest.mark.parametrize("size, intrinsics", [((640, 480), camera_choice.VGA_INTRINSICS),
                                              ((320, 240), (260.0, 260.0, 160.85, 119.2)),
                                              ((240, 180), camera_choice.HQVGA_INTRINSICS)])
def test_the_page_builds_the_points_the_examples_build(size, intrinsics):
    assert NODE is not None, "node is missing: tools/setup.sh installs npm, which brings it"
    width, height = size
    depth_along = "ray" if camera_choice.depth_along_ray(width, height) else "axis"
    depth = np.random.default_rng(7).uniform(300, 4500, (height, width))
    points = page_rays(width, height, intrinsics, depth_along) * depth[..., None]
    expected = camera_choice.point_cloud(depth, *intrinsics)
    np.testing.assert_allclose(points, expected, rtol=1e-6, atol=1e-3)
    if depth_along == "axis":  # the corner pixel keeps its z; a unit ray would shorten it by a fifth
        assert points[0, 0, 2] == pytest.approx(depth[0, 0], rel=1e-6)
