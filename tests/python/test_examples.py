"""The demo and the example programs run with both cameras and write what they say:
images of the scene, a point cloud where the scene is, raw images of the right shape."""
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import KorvaneDepthCamera as K

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
MODULE_DIR = Path(K.__file__).resolve().parent
BUILD_DIR = Path(os.environ.get("KORVANE_BUILD_DIR", MODULE_DIR.parent)).resolve()


def start_example(script, *args, cwd):
    env = dict(os.environ, PYTHONPATH=str(MODULE_DIR), KORVANE_BUILD_DIR=str(BUILD_DIR))
    return subprocess.run([sys.executable, str(EXAMPLES / script), *map(str, args)], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=180)


def run_example(script, *args, cwd):
    run = start_example(script, *args, cwd=cwd)
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stdout


def read_ply(path):
    lines = path.read_text().splitlines()
    end = lines.index("end_header")
    count = int(next(line.split()[2] for line in lines if line.startswith("element vertex")))
    points = np.loadtxt(lines[end + 1:], ndmin=2)
    assert points.shape == (count, 4)
    return points


# The shipped simulated cameras both look at a wall 1.8 m away with a sphere and a box in
# front of it.
@pytest.mark.parametrize("camera, size, wall_mm", [("vga", (640, 480), 1800), ("hqvga", (240, 180), 1800)])
def test_demo_writes_images_and_point_cloud_of_the_scene(tmp_path, camera, size, wall_mm):
    output = tmp_path / "out"
    printed = run_example("demo.py", "--camera", camera, "--seconds", "1.5", "--output", output, cwd=tmp_path)
    assert "dropped" in printed and " frames, " in printed
    for name in ("depth.png", "amplitude.png", "confidence.png"):
        image = np.asarray(Image.open(output / name))
        assert image.shape == (size[1], size[0], 3)
        assert len(np.unique(image.reshape(-1, 3), axis=0)) > 20, f"{name} shows no scene"
    points = read_ply(output / "cloud.ply")
    assert len(points) > 0.8 * size[0] * size[1]
    # Most of the view is the wall: the points' most common distance along the axis.
    counts, edges = np.histogram(points[:, 2], bins=np.arange(0, 5000, 50))
    assert abs(edges[np.argmax(counts)] + 25 - wall_mm) < 100
    assert points[:, 2].min() < wall_mm - 300, "the objects in front of the wall"


@pytest.mark.parametrize("camera", ["vga", "hqvga"])
def test_examples_run_with_both_cameras(tmp_path, camera):
    printed = run_example("capture_loop.py", "--camera", camera, cwd=tmp_path)
    assert printed.count(" ms: centre ") >= 20
    run_example("save_point_cloud.py", tmp_path / "cloud.ply", "--camera", camera, cwd=tmp_path)
    assert len(read_ply(tmp_path / "cloud.ply")) > 1000
    run_example("read_raw_frames.py", tmp_path / "raw.npy", "--camera", camera, "--frames", "3", cwd=tmp_path)
    images = np.load(tmp_path / "raw.npy")
    assert images.shape == ((10, 480, 640) if camera == "vga" else (4, 180, 240))


# The adapter of the single-frequency module delivers 640 x 2405 frames: the examples set
# the camera's mode to match it.
def test_examples_match_the_mode_of_a_single_frequency_adapter(tmp_path):
    printed = run_example("capture_loop.py", "--camera", "vga-single", cwd=tmp_path)
    assert printed.count(" ms: centre ") >= 20


# A --config that names no readable file ends the program with one line saying which file
# and why, not with a traceback from deep inside the camera set-up.
@pytest.mark.parametrize("script, config, reason", [
    ("capture_loop.py", "missing.cfg", "No such file or directory"),
    ("demo.py", "a_folder", "Is a directory"),
])
def test_examples_explain_a_configuration_they_cannot_read(tmp_path, script, config, reason):
    (tmp_path / "a_folder").mkdir()
    run = start_example(script, "--config", config, cwd=tmp_path)
    assert run.returncode == 1
    assert run.stderr == f"cannot read the camera configuration {tmp_path / config}: {reason}\n"
    assert not (tmp_path / "cali.bin").exists()
