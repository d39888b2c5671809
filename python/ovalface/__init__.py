"""Face detection experiments on numpy pictures: the same operations, detectors and
evaluation as ovalface-cli, in the same process.

Pictures are uint8 arrays: H x W x 3 (RGB), H x W x 4 (RGBA, put on white) or
H x W (grey), any strides. The work runs without the GIL, so threads run it side by side.
"""
from ._ovalface import (  # noqa: F401
    Box,
    Detection,
    Error,
    Face,
    __version__,
    bw,
    crcb,
    detect,
    detectors,
    edges,
    evaluate,
    find,
    hsv,
    load,
    unavailable,
)

for _cls in (Box, Detection, Face):
    _cls.__module__ = __name__
del _cls

__all__ = ["Box", "Detection", "Error", "Face", "bw", "crcb", "detect", "detectors", "edges",
           "evaluate", "find", "hsv", "load", "unavailable"]
