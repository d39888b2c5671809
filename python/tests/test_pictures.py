"""load, edges, bw, hsv and crcb against the command line; the array layouts a
picture may come in; the errors for the others."""
import numpy as np
import pytest

import ovalface
from conftest import ASTRONAUT, FACES, PHOTOS, cli_picture, failure_line, run_cli

# Files of every reader: a bitmap, photos with alpha, EXIF orientation, grey,
# 16-bit channels, CMYK.
LOADED = [ASTRONAUT, PHOTOS / "alpha.webp", PHOTOS / "grey_alpha.png", PHOTOS / "orientation6.jpg",
          PHOTOS / "grey.jpg", PHOTOS / "deflate16.tif", PHOTOS / "cmyk.jpg", FACES / "camera.png"]


@pytest.mark.parametrize("path", LOADED, ids=lambda p: p.name)
def test_load_gives_the_working_image_convert_writes(tmp_path, path):
    picture = ovalface.load(path)
    assert picture.dtype == np.uint8 and picture.ndim == 3 and picture.shape[2] == 3
    np.testing.assert_array_equal(picture, cli_picture(tmp_path, "convert", path))


def test_load_takes_str_bytes_and_path_names():
    expected = ovalface.load(ASTRONAUT)
    for name in (str(ASTRONAUT), bytes(ASTRONAUT), ASTRONAUT):
        np.testing.assert_array_equal(ovalface.load(name), expected)


@pytest.mark.parametrize("operation", ["edges", "bw", "hsv", "crcb"])
@pytest.mark.parametrize("path", [ASTRONAUT, FACES / "grace_hopper.png"], ids=lambda p: p.name)
def test_operations_give_the_command_lines_pictures(tmp_path, operation, path):
    result = getattr(ovalface, operation)(ovalface.load(path))
    np.testing.assert_array_equal(result, cli_picture(tmp_path, operation, path))


def layouts(rgb):
    """The same picture in the layouts an array may have."""
    contiguous = np.ascontiguousarray(rgb)
    wide = np.zeros((rgb.shape[0] * 2, rgb.shape[1] * 3, 5), np.uint8)
    wide[::2, ::3, 1:4] = rgb
    bgr = np.ascontiguousarray(rgb[:, :, ::-1])
    return {
        "as loaded": rgb,
        "C-contiguous": contiguous,
        "Fortran order": np.asfortranarray(rgb),
        "strided, channels inside a wider pixel": wide[::2, ::3, 1:4],
        "rows upside down twice": contiguous[::-1][::-1],
        "channels reversed from BGR": bgr[:, :, ::-1],
        "transposed twice": contiguous.transpose(1, 0, 2).copy().transpose(1, 0, 2),
        "opaque RGBA": np.dstack([rgb, np.full(rgb.shape[:2], 255, np.uint8)]),
    }


@pytest.mark.parametrize("layout", list(layouts(np.zeros((2, 2, 3), np.uint8))))
def test_every_layout_gives_the_same_results(astronaut, layout):
    picture = layouts(astronaut)[layout]
    np.testing.assert_array_equal(ovalface.edges(picture), ovalface.edges(astronaut))
    np.testing.assert_array_equal(ovalface.hsv(picture), ovalface.hsv(astronaut))
    found = [(f.x, f.y, f.radius, f.score) for f in ovalface.find(picture)]
    assert found and found == [(f.x, f.y, f.radius, f.score) for f in ovalface.find(astronaut)]


def test_a_grey_picture_is_grey_rgb(astronaut):
    grey = np.ascontiguousarray(astronaut[:, :, 1])
    as_rgb = np.dstack([grey, grey, grey])
    for operation in (ovalface.edges, ovalface.bw, ovalface.crcb):
        np.testing.assert_array_equal(operation(grey), operation(as_rgb))
        np.testing.assert_array_equal(operation(grey[::2, ::-1]), operation(as_rgb[::2, ::-1]))


def test_alpha_is_put_on_white_as_the_photo_readers_do():
    rgba = np.zeros((4, 6, 4), np.uint8)
    rgba[..., 0], rgba[..., 1], rgba[..., 2] = 200, 40, 90
    rgba[..., 3] = np.arange(24, dtype=np.uint8).reshape(4, 6) * 11
    alpha = rgba[..., 3:].astype(np.int64)
    on_white = ((rgba[..., :3] * alpha + 255 * (255 - alpha) + 127) // 255).astype(np.uint8)
    # crcb keeps the skin pixels' colours: the picture it read shows through.
    skin = ovalface.crcb(on_white)
    assert (skin != 255).any()
    np.testing.assert_array_equal(ovalface.crcb(rgba), skin)


def test_a_picture_is_read_in_place_and_results_own_their_memory(astronaut):
    # A loaded picture is a view of the working image: writing it changes what
    # the operations see, and the result stays valid after the input is gone.
    picture = ovalface.load(ASTRONAUT)
    assert not picture.flags["C_CONTIGUOUS"] and picture.strides[2] == -1
    picture[:, :, 0] = 0
    assert ovalface.bw(picture).max() == 0
    edges = ovalface.edges(picture)
    del picture
    assert edges.shape == astronaut.shape and edges.base is not None
    np.testing.assert_array_equal(ovalface.edges(edges[:, :, ::-1][:, :, ::-1]), ovalface.edges(edges.copy()))


BAD = [
    (np.zeros((5, 5, 3), np.float64), ValueError, "picture must be an array of uint8, not float64"),
    (np.zeros((5, 5, 3), np.int16), ValueError, "picture must be an array of uint8, not int16"),
    (np.zeros((5, 5, 3), bool), ValueError, "picture must be an array of uint8, not bool"),
    (np.zeros((5, 5, 2), np.uint8), ValueError, "not shape (5, 5, 2)"),
    (np.zeros((5, 5, 3, 1), np.uint8), ValueError, "not shape (5, 5, 3, 1)"),
    (np.zeros(5, np.uint8), ValueError, "not shape (5,)"),
    (np.zeros((0, 5, 3), np.uint8), ValueError, "picture is empty: shape (0, 5, 3)"),
    ([[1, 2], [3, 4]], TypeError, "picture must be a numpy array of uint8"),
    (None, TypeError, "not NoneType"),
]


@pytest.mark.parametrize("picture, error, words", BAD, ids=[b[2] for b in BAD])
def test_other_arrays_are_refused_clearly(picture, error, words):
    for call in (ovalface.edges, ovalface.find, ovalface.detect):
        with pytest.raises(error, match=None) as caught:
            call(picture)
        assert words in str(caught.value)


LOAD_FAILURES = {
    "missing.bmp": None,
    "picture.xyz": b"not a picture",
    "header.bmp": b"BM" + b"x" * 40,
    "content.png": b"not a picture",
    "bomb.png": (PHOTOS / "bomb.png").read_bytes(),
}


@pytest.mark.parametrize("name", LOAD_FAILURES)
def test_load_failures_carry_the_command_lines_message(tmp_path, name):
    path = tmp_path / name
    if LOAD_FAILURES[name] is not None:
        path.write_bytes(LOAD_FAILURES[name])
    status, _, err = run_cli("convert", path, "-o", tmp_path / "out.bmp", check=False)
    assert status == 1
    with pytest.raises(ovalface.Error) as caught:
        ovalface.load(path)
    assert failure_line(path, str(caught.value)) == err.strip()
    assert str(caught.value).startswith(caught.value.message)
