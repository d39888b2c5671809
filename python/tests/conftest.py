"""What the module's tests share: the built command line, the project's
pictures, and a reader of the 24-bit .bmp files the command line writes (so a
picture is compared with the command line's without going through the module)."""
import json
import os
import pathlib
import struct
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("OVALFACE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
CLI = os.environ.get("OVALFACE_CLI", "ovalface-cli")

ASTRONAUT = SOURCE / "samples" / "astronaut_face_320x240.bmp"
CNN_MODELS = pathlib.Path(os.environ.get("OVALFACE_TEST_CNN_MODELS", "cnn_models"))
BLAZEFACE = pathlib.Path(os.environ.get("OVALFACE_TEST_BLAZEFACE", "blazeface"))
YUNET_LIKE = CNN_MODELS / "yunet_like.onnx"
BLAZEFACE_FRONT = BLAZEFACE / "face_detection_front_128x128_barracuda.onnx"

# Every detector with what it needs to run here: the CNNs on the tests' models.
DETECTORS = [("hog", {}), ("haar", {}), ("template", {}), ("yunet", {"model": YUNET_LIKE}),
             ("blazeface", {"model": BLAZEFACE_FRONT})]
FACES = SOURCE / "bench" / "faces"
PHOTOS = SOURCE / "tests" / "picture" / "photos"


def run_cli(*args, check=True):
    """ovalface-cli with `args`: (exit status, stdout, stderr)."""
    done = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, timeout=600)
    if check and done.returncode != 0:
        raise AssertionError(f"ovalface-cli {' '.join(map(str, args))} exited {done.returncode}: {done.stderr}")
    return done.returncode, done.stdout, done.stderr


def failure_line(path, message):
    """The command line's line for a picture that failed with `message`: the
    picture's name, then the message without the name again."""
    for named in (f" in {path}:", f" {path}:"):
        if named in message:
            message = message.replace(named, ":", 1)
            break
    return f"{path}: {message}"


def cli_json_lines(*args):
    return [json.loads(line) for line in run_cli(*args)[1].splitlines() if line.strip()]


def read_bmp(path):
    """A 24-bit .bmp file as H x W x 3 RGB."""
    data = pathlib.Path(path).read_bytes()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24, f"{path} has {bits} bits a pixel"
    stride = (width * 3 + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, stride * abs(height), offset).reshape(abs(height), stride)
    picture = rows[:, :width * 3].reshape(abs(height), width, 3)[:, :, ::-1]
    return picture[::-1] if height > 0 else picture


def cli_picture(tmp_path, command, picture):
    """The picture `ovalface-cli COMMAND PICTURE -o FILE.bmp` writes."""
    out = tmp_path / f"{command}_{pathlib.Path(picture).stem}.bmp"
    run_cli(command, picture, "-o", out)
    return read_bmp(out)


def write_bmp(path, rgb):
    """H x W x 3 RGB as a 24-bit .bmp file."""
    height, width, _ = rgb.shape
    stride = (width * 3 + 3) // 4 * 4
    rows = np.zeros((height, stride), np.uint8)
    rows[:, :width * 3] = rgb[::-1, :, ::-1].reshape(height, width * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + rows.size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, rows.size, 2835, 2835, 0, 0)
    pathlib.Path(path).write_bytes(header + info + rows.tobytes())


@pytest.fixture(scope="session", autouse=True)
def no_models_but_the_tests(tmp_path_factory):
    """The command line and the module look for models in empty folders only,
    so the default detector and every result are the same on any machine."""
    empty = tmp_path_factory.mktemp("models")
    saved = {k: os.environ.get(k) for k in ("OVALFACE_MODELS", "XDG_DATA_HOME")}
    os.environ["OVALFACE_MODELS"] = str(empty)
    os.environ["XDG_DATA_HOME"] = str(empty)
    yield
    for k, v in saved.items():
        if v is None:
            os.environ.pop(k, None)
        else:
            os.environ[k] = v


@pytest.fixture(scope="session")
def astronaut():
    import ovalface
    return ovalface.load(ASTRONAUT)
