"""The binary message that carries one depth frame to a page.

    uint32 little-endian n, then n bytes of JSON (padded with spaces so that the planes
    start 4-byte aligned): {"type": "frame", "number", "timestamp", "width", "height",
    "intrinsics": [fx, fy, cx, cy], "depthAlong": "ray" or "axis"}
    then depth (millimetres), amplitude and confidence, each width x height float32
    little-endian, row by row. "depthAlong" says what the depth measures: "ray", the distance
    along each pixel's ray (the 240 x 180 camera), or "axis", z along the optical axis (the
    640 x 480 camera).

Planes go as the camera gives them (float32), so the page's read-out shows the camera's
values; a page is sent a frame only after it drew the previous one, which bounds the
traffic to what its link and its drawing keep up with.
"""
import json
import struct

import numpy as np

PLANES = ("depth", "amplitude", "confidence")


def encode_frame(frame):
    header = json.dumps({"type": "frame", "number": frame.number, "timestamp": frame.timestamp,
                         "width": frame.width, "height": frame.height,
                         "intrinsics": frame.intrinsics, "depthAlong": frame.depth_along}).encode()
    header += b" " * (-(4 + len(header)) % 4)
    pixels = frame.width * frame.height
    offset = 4 + len(header)
    # One copy of each plane, straight into the message.
    message = bytearray(offset + 4 * pixels * len(PLANES))
    struct.pack_into("<I", message, 0, len(header))
    message[4:offset] = header
    for name in PLANES:
        np.frombuffer(message, "<f4", pixels, offset)[:] = getattr(frame, name).ravel()
        offset += 4 * pixels
    return message

