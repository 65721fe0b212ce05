"""Which lens the point cloud uses."""
import sys

import pytest

from viewer_process import ROOT, VIEWER_DIR

sys.path.insert(0, str(VIEWER_DIR))
from korvane_viewer.intrinsics import choose_intrinsics, parse_intrinsics  # noqa: E402

CONFIGS = ROOT / "virtual_camera" / "configs"


@pytest.mark.parametrize("device, given, config, image, expected", [
    # The configuration's INTRINSICS, for the full sensor.
    ("HQVGA", None, "simulated_hqvga.cfg", (240, 180), [170, 170, 119.5, 89.5]),
    ("VGA", None, "simulated_vga_dual.cfg", (640, 480), [520, 520, 321.7, 238.4]),
    # A binned 320 x 240 image: half the focal length, pixel centres scaled.
    ("VGA", None, "simulated_vga_dual.cfg", (320, 240), [260, 260, 160.6, 118.95]),
    # The command line wins over the configuration.
    ("HQVGA", [200, 201, 120, 90], "simulated_hqvga.cfg", (240, 180), [200, 201, 120, 90]),
    # A configuration without INTRINSICS (playback), or none: 70 degrees, centred.
    ("HQVGA", None, "playback_hqvga.cfg", (240, 180), [171.37, 171.37, 119.5, 89.5]),
    ("HQVGA", None, None, (240, 180), [171.37, 171.37, 119.5, 89.5]),
    ("HQVGA", None, "no_such_file.cfg", (240, 180), [171.37, 171.37, 119.5, 89.5]),
])
def test_intrinsics_come_from_the_command_line_the_configuration_or_the_field_of_view(
        device, given, config, image, expected):
    intrinsics = choose_intrinsics(device, given, CONFIGS / config if config else None)
    assert intrinsics.for_image(*image) == pytest.approx(expected, abs=0.01)


@pytest.mark.parametrize("text", ["1,2,3", "1,2,3,4,5", "0,1,2,3", "a,b,c,d", "nan,1,2,3"])
def test_malformed_intrinsics_are_refused(text):
    with pytest.raises(ValueError):
        parse_intrinsics(text)
