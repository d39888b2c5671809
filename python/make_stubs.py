"""Writes the package's type stubs (__init__.pyi) from the built module: find's
keywords come from each detector's declared options, so a new detector or
option appears in the stubs without a change here.

Usage: make_stubs.py OUTPUT   (with the built package on PYTHONPATH)
"""
import os
import sys

# The built package, not the sources beside this script.
sys.path = [p for p in sys.path if os.path.abspath(p or ".") != os.path.dirname(os.path.abspath(__file__))]
import ovalface._ovalface as m  # noqa: E402

def doc_lines(text, indent):
    return [indent + '"""' + text.replace('"""', "'''").strip() + '"""']


def keyword(name, kind, default):
    return f"{name}: {kind} = {default}"


def find_overloads():
    """One overload per detector with its declared keywords, then the default
    detector's (chosen at run time: any detector's keywords)."""
    out = []
    for name in m.detectors():
        keywords = ", ".join(keyword(*option[:3]) for option in m._detector_options(name))
        out += ["@overload",
                f'def find(picture: Picture, detector: Literal["{name}"], *, progress: FindProgress | None = None,'
                f" threads: int = 0, {keywords}) -> list[Face]: ...", ""]
    out += ["@overload",
            "def find(picture: Picture, detector: None = None, *, progress: FindProgress | None = None,"
            " threads: int = 0, **options: Any) -> list[Face]:",
            *doc_lines(m.find.__doc__, "    "), ""]
    return out


def main(output):
    lines = [
        '"""' + "Type stubs of ovalface, written from the built module's declarations." + '"""',
        "import os",
        "from typing import Any, Callable, Literal, overload",
        "",
        "import numpy",
        "import numpy.typing",
        "",
        "Picture = numpy.typing.NDArray[numpy.uint8]",
        "PathName = str | bytes | os.PathLike[str] | os.PathLike[bytes]",
        "FindProgress = Callable[[float, int], bool | None]",
        "",
        "__version__: str",
        "",
        "class Error(RuntimeError):",
        *doc_lines(m.Error.__doc__, "    "),
        "    message: str",
        "    reason: str",
        "",
        "class Box:",
        *doc_lines(m.Box.__doc__, "    "),
        "    left: int",
        "    top: int",
        "    width: int",
        "    height: int",
        "    def __iter__(self) -> Any: ...",
        "",
        "class Face:",
        *doc_lines(m.Face.__doc__, "    "),
        "    x: int",
        "    y: int",
        "    radius: int",
        "    height: int",
        "    score: float",
        "    box: Box",
        "    detector: str",
        "    landmarks: list[tuple[float, float]]",
        "",
        "class Detection:",
        *doc_lines(m.Detection.__doc__, "    "),
        "    found: bool",
        "    x: int | None",
        "    y: int | None",
        "    radius: int | None",
        "    height: int | None",
        "    score: int",
        "    candidates: int",
        "    picture: Picture",
        "    edge_map: Picture",
        "",
        "def load(path: PathName) -> Picture:",
        *doc_lines(m.load.__doc__, "    "),
        "",
    ]
    for name in ("edges", "bw", "hsv", "crcb"):
        lines += [f"def {name}(picture: Picture, *, threads: int = 0) -> Picture:",
                  *doc_lines(getattr(m, name).__doc__, "    "), ""]
    lines += [
        "def detect(picture: Picture, min: int = 16, max: int = 25, *, threads: int = 0,",
        "           progress: Callable[[int, int], object] | None = None) -> Detection:",
        *doc_lines(m.detect.__doc__, "    "),
        "",
        *find_overloads(),
        "def evaluate(annotations: PathName, root: PathName, detectors: str | list[str] | None = None, *,",
        "             ext: str | None = None, **options: Any) -> dict[str, Any]:",
        *doc_lines(m.evaluate.__doc__, "    "),
        "",
        "def detectors() -> list[str]:",
        *doc_lines(m.detectors.__doc__, "    "),
        "",
        "def unavailable(detector: str) -> str:",
        *doc_lines(m.unavailable.__doc__, "    "),
        "",
    ]
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1])
