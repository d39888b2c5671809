"""find and detect against the command line on the same pictures; their
options, their refusals and what help() and the stubs say."""
import ast
import math
import os
import shutil

import numpy as np
import pytest

import ovalface
from conftest import ASTRONAUT, BLAZEFACE_FRONT, FACES, YUNET_LIKE, cli_json_lines, run_cli, write_bmp

PICTURES = [ASTRONAUT, FACES / "grace_hopper.png", FACES / "composite_coffee.png", FACES / "camera.png"]

# (detector, find's keywords, the same for the command line)
CASES = [
    ("hog", {}, []),
    ("haar", {}, []),
    ("template", {}, []),
    ("hog", {"min_size": 30, "max_size": 80}, ["--min-size", "30", "--max-size", "80"]),
    ("hog", {"threshold": -0.4, "no_skin_gate": True}, ["--threshold", "-0.4", "--no-skin-gate"]),
    ("hog", {"biggest": True, "threshold": -1}, ["--biggest", "--threshold", "-1"]),
    ("haar", {"faces": 1}, ["--faces", "1"]),
    ("haar", {"cascade": "alt2"}, ["--cascade", "alt2"]),
    ("template", {"skin": "hsv"}, ["--skin", "hsv"]),
    ("template", {"skin": "none", "min_size": 20}, ["--skin", "none", "--min-size", "20"]),
    ("blazeface", {"model": BLAZEFACE_FRONT}, ["--model", BLAZEFACE_FRONT]),
    ("blazeface", {"model": BLAZEFACE_FRONT, "floor": 0.9}, ["--model", BLAZEFACE_FRONT, "--floor", "0.9"]),
]


def rounded(value, scale):
    """std::round(value * scale) / scale: halves away from zero."""
    return math.copysign(math.floor(abs(value) * scale + 0.5), value) / scale


def as_json(face):
    """The face as find's JSON line holds it (its score to four decimals,
    landmarks to a tenth of a pixel and only where the detector marks them)."""
    score = face.score if face.score == int(face.score) else rounded(face.score, 1e4)
    line = {"x": face.x, "y": face.y, "radius": face.radius, "height": face.height, "score": score,
            "box": dict(zip(("left", "top", "width", "height"), face.box))}
    if face.landmarks:
        line["landmarks"] = [[rounded(v, 10) for v in p] for p in face.landmarks]
    line["detector"] = face.detector
    return line


def test_a_cnns_faces_and_landmarks_are_the_command_lines(tmp_path):
    # A black picture with one block the YuNet-shaped model scores 1.
    blocks = np.zeros((70, 100, 3), np.uint8)
    blocks[16:24, 8:16] = (255, 255, 0)
    write_bmp(tmp_path / "blocks.bmp", blocks)
    line, = cli_json_lines("find", tmp_path / "blocks.bmp", "--detector", "yunet", "--model", YUNET_LIKE)
    faces = ovalface.find(blocks, "yunet", model=YUNET_LIKE)
    assert [as_json(f) for f in faces] == line["faces"] and faces[0].landmarks[2] == (12, 20)
    assert len(faces[0].landmarks) == 5


@pytest.mark.parametrize("detector, keywords, flags", CASES,
                         ids=[f"{c[0]} {' '.join(map(str, c[2]))}".strip() for c in CASES])
def test_find_gives_the_command_lines_faces(detector, keywords, flags):
    printed = cli_json_lines("find", *PICTURES, "--detector", detector, *flags)
    assert any(line["faces"] for line in printed)
    for path, line in zip(PICTURES, printed):
        faces = ovalface.find(ovalface.load(path), detector, **keywords)
        assert [as_json(f) for f in faces] == line["faces"], path.name


def test_the_default_detector_is_the_command_lines(astronaut):
    # No YuNet model is found (conftest): hog, as for the command line.
    assert "no YuNet model" in ovalface.unavailable("yunet") and ovalface.unavailable("hog") == ""
    assert [as_json(f) for f in ovalface.find(astronaut)] == cli_json_lines("find", ASTRONAUT)[0]["faces"]
    assert ovalface.find(astronaut)[0].detector == "hog"


def test_the_default_follows_the_models_folders_as_the_command_lines_does(tmp_path, monkeypatch):
    blocks = np.zeros((70, 100, 3), np.uint8)
    blocks[16:24, 8:16] = (255, 255, 0)
    write_bmp(tmp_path / "blocks.bmp", blocks)
    without = [as_json(f) for f in ovalface.find(blocks)]  # hog's
    models = tmp_path / "models"
    models.mkdir()
    shutil.copy(YUNET_LIKE, models / YUNET_LIKE.name)
    monkeypatch.setenv("OVALFACE_MODELS", str(models))
    line, = cli_json_lines("find", tmp_path / "blocks.bmp")
    assert [as_json(f) for f in ovalface.find(blocks)] == line["faces"] and line["faces"][0]["detector"] == "yunet"
    monkeypatch.undo()
    assert [as_json(f) for f in ovalface.find(blocks)] == without != line["faces"]


def test_a_face_reads_as_its_fields(astronaut):
    face = ovalface.find(astronaut, "haar")[0]
    left, top, width, height = face.box
    assert (face.box.left, face.box.top, face.box.width, face.box.height) == (left, top, width, height)
    assert left <= face.x <= left + width and top <= face.y <= top + height
    assert isinstance(face.landmarks, list)
    assert repr(face).startswith("Face(x=") and "detector='haar'" in repr(face)


# (detector, keywords, error, the program's words)
REFUSED = [
    ("nosuch", {}, ValueError, "Unknown face detector 'nosuch': choose "),
    ("hog", {"min_size": 2}, ValueError, "min_size must be at least 4"),
    ("hog", {"max_size": 0}, ValueError, "max_size must be at least 1"),
    ("hog", {"min_size": 40, "max_size": 30}, ValueError, "max_size must not be below min_size"),
    ("template", {"skin": "blue"}, ValueError, "skin must be crcb, hsv or none, not 'blue'"),
    ("hog", {"skin": "hsv"}, ValueError, "skin is an option of detector template"),
    ("hog", {"colour": 1}, TypeError, "unexpected keyword argument 'colour'"),
    ("hog", {"faces": "two"}, TypeError, "faces"),
    ("hog", {"model": "m.onnx"}, ValueError, "model is an option of detector yunet or blazeface"),
    ("hog", {"threshold": "high"}, TypeError, "threshold must be a number, not str"),
    ("hog", {"no_skin_gate": 1}, TypeError, "no_skin_gate must be True or False"),
    ("yunet", {"model": YUNET_LIKE, "floor": 2}, ValueError, "floor must be a score from 0 to 1"),
    ("haar", {"cascade": "nosuch.xml"}, ValueError, "cascade must be default, alt, "),
    (["hog", "haar"], {}, TypeError, "detector must be a detector's name or None, not list"),
]


@pytest.mark.parametrize("detector, keywords, error, words", REFUSED, ids=[r[3] for r in REFUSED])
def test_find_refuses_what_the_detector_does_not_take(astronaut, detector, keywords, error, words):
    with pytest.raises(error) as caught:
        ovalface.find(astronaut, detector, **keywords)
    assert words in str(caught.value)


def test_a_detectors_own_failure_carries_its_message(astronaut, tmp_path):
    broken = tmp_path / "broken.onnx"
    broken.write_bytes(b"not a model")
    status, _, err = run_cli("find", ASTRONAUT, "--detector", "yunet", "--model", broken, check=False)
    assert status == 1
    with pytest.raises(ovalface.Error) as caught:
        ovalface.find(astronaut, "yunet", model=broken)
    assert str(caught.value) in err


def test_help_and_the_stubs_list_every_detectors_options():
    doc = ovalface.find.__doc__
    stubs = ast.parse(open(os.environ["OVALFACE_STUBS"], encoding="utf-8").read())
    overloads = [node for node in stubs.body if isinstance(node, ast.FunctionDef) and node.name == "find"]
    assert len(overloads) == len(ovalface.detectors()) + 1  # and the default detector's
    for detector, overload in zip(ovalface.detectors(), overloads):
        assert f"\n{detector}:" in doc
        assert ast.unparse(overload.args.args[1].annotation) == f"Literal['{detector}']"
        keywords = [a.arg for a in overload.args.kwonlyargs]
        assert keywords[:2] == ["progress", "threads"]
        for keyword in keywords[2:]:
            assert f"    {keyword}:" in doc
    assert overloads[-1].args.kwarg.arg == "options"


# (picture, min, max): a found face, the default radii, nothing found
DETECTIONS = [(ASTRONAUT, 66, 90), (ASTRONAUT, 16, 25), (FACES / "camera.png", 30, 40)]


@pytest.mark.parametrize("path, low, high", DETECTIONS, ids=[f"{d[0].name} {d[1]}-{d[2]}" for d in DETECTIONS])
def test_detect_gives_the_command_lines_result(tmp_path, path, low, high):
    src, edge_map = tmp_path / "src.bmp", tmp_path / "map.bmp"
    line, = cli_json_lines("detect", path, "--min", low, "--max", high, "--src-out", src, "--map-out", edge_map)
    d = ovalface.detect(ovalface.load(path), low, high)
    assert {"x": d.x, "y": d.y, "radius": d.radius, "score": d.score, "found": d.found} == {
        k: line[k] for k in ("x", "y", "radius", "score", "found")}
    from conftest import read_bmp
    np.testing.assert_array_equal(d.picture, read_bmp(src))
    np.testing.assert_array_equal(d.edge_map, read_bmp(edge_map))


def test_detect_finds_nothing_on_a_white_picture():
    d = ovalface.detect(np.full((80, 80, 3), 255, np.uint8))
    assert (d.found, d.x, d.y, d.radius, d.score) == (False, None, None, None, 0)


@pytest.mark.parametrize("low, high", [(0, 20), (30, 20), (1, 40), (16, 30000), (2**31, 2**31 + 1), (16, -2**31 - 1)])
def test_detect_refuses_the_radii_the_command_line_refuses(astronaut, low, high):
    status, _, err = run_cli("detect", ASTRONAUT, "--min", low, "--max", high, check=False)
    assert status == 2
    with pytest.raises(ValueError) as caught:
        ovalface.detect(astronaut, low, high)
    # A usage error: the message after the program's name, the option named as Python names it.
    assert "ovalface-cli: " + str(caught.value) == err.splitlines()[0].replace("--min", "min").replace("--max", "max")
