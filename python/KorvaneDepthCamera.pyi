"""Time-of-flight depth cameras: depth, amplitude and confidence as numpy arrays"""
from typing import ClassVar

import numpy
from numpy.typing import NDArray

__version__: str

class TOFDeviceType:
    __members__: ClassVar[dict[str, TOFDeviceType]]
    VGA: ClassVar[TOFDeviceType]  # 0, 640 x 480
    HQVGA: ClassVar[TOFDeviceType]  # 1, 240 x 180
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class TOFOutput:
    __members__: ClassVar[dict[str, TOFOutput]]
    RAW: ClassVar[TOFOutput]  # 0
    DEPTH: ClassVar[TOFOutput]  # 2
    CONFIDENCE: ClassVar[TOFOutput]  # 1
    CACHE: ClassVar[TOFOutput]  # 4
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class TOFConnect:
    __members__: ClassVar[dict[str, TOFConnect]]
    CSI: ClassVar[TOFConnect]  # 0
    USB: ClassVar[TOFConnect]  # 1
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class TOFControl:
    __members__: ClassVar[dict[str, TOFControl]]
    RANGE: ClassVar[TOFControl]  # 0, millimetres (240 x 180: 2000 or 4000; 640 x 480: read only, 1250 single / 4500 dual frequency)
    FMT_WIDTH: ClassVar[TOFControl]  # 1, 640 x 480 camera: 640 or 320, from the next start
    FMT_HEIGHT: ClassVar[TOFControl]  # 2, 640 x 480 camera: 480 or 240, from the next start
    MODE: ClassVar[TOFControl]  # 3, 640 x 480 camera: 0 single, 1 dual frequency, from the next start
    FRAME_MODE: ClassVar[TOFControl]  # 4
    EXPOSURE: ClassVar[TOFControl]  # 5
    FRAME_RATE: ClassVar[TOFControl]  # 6, frames per second (640 x 480: at most 41 / 23 single / dual, 61 / 36 at 320 x 240)
    SKIP_FRAME: ClassVar[TOFControl]  # 7
    SKIP_FRAME_LOOP: ClassVar[TOFControl]  # 8
    CONFIG_DIR_EXT: ClassVar[TOFControl]  # 256
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class TofWorkMode:
    __members__: ClassVar[dict[str, TofWorkMode]]
    SINGLE_FREQ: ClassVar[TofWorkMode]  # 0
    DOUBLE_FREQ: ClassVar[TofWorkMode]  # 1
    TRIPLE_FREQ: ClassVar[TofWorkMode]  # 2
    QUAD_FREQ: ClassVar[TofWorkMode]  # 3
    DISTANCE: ClassVar[TofWorkMode]  # 4
    HDR: ClassVar[TofWorkMode]  # 5
    AE: ClassVar[TofWorkMode]  # 6
    BG_OUTDOOR: ClassVar[TofWorkMode]  # 7
    GRAY_ONLY: ClassVar[TofWorkMode]  # 8
    CUSTOM1: ClassVar[TofWorkMode]  # 9
    CUSTOM2: ClassVar[TofWorkMode]  # 10
    CUSTOM3: ClassVar[TofWorkMode]  # 11
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class TofFrameWorkMode:
    __members__: ClassVar[dict[str, TofFrameWorkMode]]
    SINGLE_FREQ_2PHASE: ClassVar[TofFrameWorkMode]  # 0
    SINGLE_FREQ_4PHASE: ClassVar[TofFrameWorkMode]  # 1
    SINGLE_FREQ_4PHASE_GRAY: ClassVar[TofFrameWorkMode]  # 2
    SINGLE_FREQ_4PHASE_BG: ClassVar[TofFrameWorkMode]  # 3
    SINGLE_FREQ_4PHASE_4BG: ClassVar[TofFrameWorkMode]  # 4
    SINGLE_FREQ_4PHASE_GRAY_5BG: ClassVar[TofFrameWorkMode]  # 5
    SINGLE_FREQ_GRAY_BG_4PHASE_GRAY_BG: ClassVar[TofFrameWorkMode]  # 6
    SINGLE_FREQ_GRAY_BG_4PHASE_BG: ClassVar[TofFrameWorkMode]  # 7
    SINGLE_FREQ_BG_GRAY_BG_4PHASE: ClassVar[TofFrameWorkMode]  # 8
    SINGLE_FREQ_BG_4PHASE_BG_GRAY: ClassVar[TofFrameWorkMode]  # 9
    DOUBLE_FREQ_4PHASE: ClassVar[TofFrameWorkMode]  # 10
    DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG: ClassVar[TofFrameWorkMode]  # 11
    DOUBLE_FREQ_4PHASE_4BG: ClassVar[TofFrameWorkMode]  # 12
    DOUBLE_FREQ_4PHASE_GRAY_5BG: ClassVar[TofFrameWorkMode]  # 13
    TRIPLE_FREQ_4PHASE: ClassVar[TofFrameWorkMode]  # 14
    TRIPLE_FREQ_4PHASE_GRAY_4PHASE_GRAY_4PHASE_BG: ClassVar[TofFrameWorkMode]  # 15
    QUAD_FREQ_4PHASE: ClassVar[TofFrameWorkMode]  # 16
    QUAD_FREQ_4PHASE_GRAY_4PHASE_BG_4PHASE_GRAY_4PHASE_BG: ClassVar[TofFrameWorkMode]  # 17
    BG_OUTDOOR: ClassVar[TofFrameWorkMode]  # 18
    GRAY_ONLY: ClassVar[TofFrameWorkMode]  # 19
    CUSTOM: ClassVar[TofFrameWorkMode]  # 20
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class TOFErrorCode:
    __members__: ClassVar[dict[str, TOFErrorCode]]
    KorvaneSuccess: ClassVar[TOFErrorCode]  # 0
    KorvaneInvalidParameter: ClassVar[TOFErrorCode]  # 1
    KorvaneNoCache: ClassVar[TOFErrorCode]  # 2
    KorvaneUnkownDevice: ClassVar[TOFErrorCode]  # 3
    KorvaneNotImplemented: ClassVar[TOFErrorCode]  # 4
    KorvaneSkipFrame: ClassVar[TOFErrorCode]  # 240
    KorvaneSystemError: ClassVar[TOFErrorCode]  # -2
    KorvaneUnkownError: ClassVar[TOFErrorCode]  # -1
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...
    def str(self) -> str: ...

class KorvaneFormat:
    """Size and time of one frame plane (no constructor: returned by getFrameFormat)."""
    width: int  # pixels
    height: int  # pixels
    timestamp: int  # milliseconds, as the sensor delivered the frame

class KorvaneInfo:
    """The open camera (no constructor: returned by getCameraInfo, a copy)."""
    index: int  # device index given to open
    connect: TOFConnect
    device_type: TOFDeviceType
    width: int  # pixels of one sensor image
    height: int
    bit_width: int  # bits per sample
    bpp: int  # bytes per sample

class KorvaneStatistics:
    """Counters of the stream since the last start (no constructor: returned by getStatistics)."""
    @property
    def delivered(self) -> int:
        """frames published to the queue"""
    @property
    def skipped(self) -> int:
        """frames dropped by SKIP_FRAME / SKIP_FRAME_LOOP"""
    @property
    def failed(self) -> int:
        """captures (time-outs included) that produced no frame, and frames captured while RANGE changed (not delivered: their phases may mix two frequencies)"""
    @property
    def recycled(self) -> int:
        """published frames overwritten before anyone requested them (dropped)"""
    @property
    def lost(self) -> int:
        """frames missing between captured ones by the sensor's timestamps (dropped before capture, for example while the capture thread was held up; frames that failed here are counted in failed as well)"""
    @property
    def starved(self) -> int:
        """20 ms waits of the capture thread while callers held every frame (release frames, or let them be garbage-collected)"""
    @property
    def fps(self) -> float:
        """frames per second measured by the capture thread"""

class KorvaneFrame:
    """A frame from requestFrame (no constructor). It keeps its memory alive after the
    camera's next start, close or destruction; after releaseFrame its data can no longer
    be read (RuntimeError). A frame garbage-collected unreleased gives its memory back;
    `with camera.requestFrame(1000) as frame:` releases it when the block ends.
    Its arrays keep their values after the release, whatever the camera delivers next.
    The first array of a plane is the frame's own memory, handed over without a copy;
    asking again for that plane gives a copy of it as it is then."""
    def __enter__(self) -> KorvaneFrame:
        """The frame itself."""
    def __exit__(self, exc_type: object, exc_value: object, traceback: object) -> bool:
        """Releases the frame unless it was released already; exceptions propagate."""

class RawData(KorvaneFrame):
    def getRawData(self) -> NDArray[numpy.int16]:
        """Get raw data from the frame"""
    def getFrameFormat(self) -> KorvaneFormat:
        """Get the information of this frame"""

class DepthData(KorvaneFrame):
    def getDepthData(self) -> NDArray[numpy.float32]:
        """Get depth data from the frame"""
    def getConfidenceData(self) -> NDArray[numpy.float32]:
        """Get confidence data from the frame"""
    def getAmplitudeData(self) -> NDArray[numpy.float32]:
        """Get amplitude data from the frame"""
    def getFrameFormat(self) -> KorvaneFormat:
        """Get the information of this frame"""

class KorvaneCamera:
    def __init__(self) -> None: ...
    def open(self, mode: TOFConnect, index: int = 0) -> TOFErrorCode:
        """Initialize the camera configuration and turn on the camera, set the initialization frame according to the mode.

        - mode Specify the connection method.
        - index Device node, the default value is video0."""
    def openWithFile(self, path: str, index: int = 0) -> TOFErrorCode:
        """Initialize the camera configuration and turn on the camera, set the initialization frame according to the mode.

        - path Specify the config file path.
        - index Device node, the default value is video0."""
    def close(self) -> TOFErrorCode:
        """Close the camera"""
    def start(self, type: TOFOutput) -> TOFErrorCode:
        """Start the camera stream and start processing."""
    def stop(self) -> TOFErrorCode:
        """Stop camera stream and processing."""
    def setControl(self, ctrl: TOFControl, value: int) -> TOFErrorCode:
        """Set camera parameters."""
    def getControl(self, ctrl: TOFControl) -> int:
        """Get camera parameters."""
    def getCameraInfo(self) -> KorvaneInfo:
        """Get camera information."""
    def getStatistics(self) -> KorvaneStatistics:
        """Counters of the stream since the last start and the measured frame rate."""
    def requestFrame(self, timeout: int) -> KorvaneFrame | None:
        """Request a frame of data from the frame processing thread."""
    def releaseFrame(self, frame: KorvaneFrame) -> TOFErrorCode:
        """Free the memory space of the frame."""
    def __enter__(self) -> KorvaneCamera:
        """The camera itself."""
    def __exit__(self, exc_type: object, exc_value: object, traceback: object) -> bool:
        """Stops the stream if it runs and closes the camera; exceptions propagate."""
