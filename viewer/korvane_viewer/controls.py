"""The controls the viewer offers for each kind of camera, and how their values are read.

From Python getControl returns only a value, never whether a layer answered, so what a
camera offers comes from its device type: the 240 x 180 camera answers RANGE; the
640 x 480 module answers MODE (from the next start, so the viewer restarts the stream)
and FRAME_RATE and reports its RANGE (the maximum distance of its mode) without taking
one. Over a USB adapter the module's raw frame size is fixed by the adapter's
configuration, so a MODE that does not match it is refused at that restart. SKIP_FRAME and SKIP_FRAME_LOOP are kept by the camera
object for every device, which takes them but cannot report them back: the viewer shows
the last value the camera accepted (the camera's defaults, 0 of 1, after each open).
"""
from dataclasses import dataclass

import KorvaneDepthCamera as K


@dataclass(frozen=True)
class Control:
    name: str  # the TOFControl member
    label: str
    accepted: str  # what the camera takes, shown beside the field
    settable: bool = True
    write_only: bool = False  # the camera keeps it but getControl cannot report it
    initial: int = 0  # the camera object's value after open, for write-only controls
    restarts: bool = False  # applies from the next start: the viewer restarts the stream

    @property
    def member(self):
        return K.TOFControl.__members__[self.name]


_SKIP = (
    Control("SKIP_FRAME", "Skip", "frames dropped of every loop, 0 = none", write_only=True, initial=0),
    Control("SKIP_FRAME_LOOP", "Skip loop", "frames per loop, from 1", write_only=True, initial=1),
)

CONTROLS_BY_DEVICE = {
    "HQVGA": (Control("RANGE", "Range (mm)", "2000 (75 MHz) or 4000 (37.5 MHz)"),) + _SKIP,
    "VGA": (
        Control("RANGE", "Range (mm)", "set by the mode", settable=False),
        Control("MODE", "Mode", "0 single frequency, 1 dual frequency (restarts the stream)", restarts=True),
        Control("FRAME_RATE", "Frame rate (fps)", "1 to the module's ceiling"),
    ) + _SKIP,
}


def controls_for(device_type):
    return CONTROLS_BY_DEVICE.get(device_type, _SKIP)


def find_control(device_type, name):
    """The control `name` of this camera, or None when it offers no such control."""
    return next((control for control in controls_for(device_type) if control.name == name), None)
