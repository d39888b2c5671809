#!/usr/bin/env python3
"""Makes the photo test files in this folder and their reference pixels.

Each picture X gets X.ppm: its pixels as ImageMagick's convert decodes them,
turned upright (-auto-orient) and with transparent parts put on white, 8 bits a
channel. The base pictures are cut from samples/astronaut_face_320x240.bmp (see
samples/PROVENANCE.md). Run from anywhere: python3 make_photos.py
"""
import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "..", "..", "samples", "astronaut_face_320x240.bmp")
CONVERT = "/usr/bin/convert"  # ImageMagick itself


def run(*args):
    subprocess.run([CONVERT, *args], check=True, cwd=HERE)


def reference(name):
    run(name, "-auto-orient", "-background", "white", "-alpha", "remove", "-alpha", "off",
        "-depth", "8", "ppm:" + name + ".ppm")


def exif_orientation(value, big_endian=False):
    """An APP1 segment holding an EXIF block with one tag: the orientation."""
    if big_endian:
        tiff = b"MM" + struct.pack(">HI", 42, 8) + struct.pack(">H", 1)
        tiff += struct.pack(">HHIHH", 0x0112, 3, 1, value, 0) + struct.pack(">I", 0)
    else:
        tiff = b"II" + struct.pack("<HI", 42, 8) + struct.pack("<H", 1)
        tiff += struct.pack("<HHIHH", 0x0112, 3, 1, value, 0) + struct.pack("<I", 0)
    body = b"Exif\0\0" + tiff
    return b"\xFF\xE1" + struct.pack(">H", len(body) + 2) + body


def with_exif(src, dst, value, big_endian=False):
    data = open(os.path.join(HERE, src), "rb").read()
    open(os.path.join(HERE, dst), "wb").write(data[:2] + exif_orientation(value, big_endian) + data[2:])


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def main():
    # The bases: 23 x 17 (sizes off the 8 and 16 pixel blocks) and 24 x 16.
    run(SAMPLE, "-crop", "23x17+150+100", "+repage", "base.ppm")
    run(SAMPLE, "-crop", "24x16+140+90", "+repage", "wide.ppm")
    photos = {
        "baseline.jpg": ["base.ppm", "-quality", "90", "-sampling-factor", "2x2"],
        "full_chroma.jpg": ["base.ppm", "-quality", "95", "-sampling-factor", "1x1"],
        "progressive.jpg": ["base.ppm", "-quality", "85", "-interlace", "JPEG"],
        "grey.jpg": ["base.ppm", "-colorspace", "Gray", "-quality", "90"],
        "cmyk.jpg": ["base.ppm", "-colorspace", "CMYK", "-quality", "95"],
        "rgb8.png": ["base.ppm", "PNG24:"],
        "rgb16.png": ["base.ppm", "-depth", "16", "PNG48:"],
        "grey1.png": ["base.ppm", "-colorspace", "Gray", "-threshold", "50%", "-define",
                      "png:color-type=0", "-define", "png:bit-depth=1"],
        "grey8.png": ["base.ppm", "-colorspace", "Gray", "-define", "png:color-type=0"],
        "grey_alpha.png": ["base.ppm", "-colorspace", "Gray", "(", "+clone", "-fx", "i/w", ")",
                           "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-define",
                           "png:color-type=4"],
        "palette_alpha.png": ["base.ppm", "(", "+clone", "-fx", "i>0.5", ")", "-alpha", "off",
                              "-compose", "CopyOpacity", "-composite", "-colors", "16", "PNG8:"],
        "palette.png": ["base.ppm", "-colors", "16", "PNG8:"],
        "interlaced.png": ["base.ppm", "-interlace", "PNG", "PNG24:"],
        "rgba8.png": ["base.ppm", "(", "+clone", "-fx", "i/w", ")", "-alpha", "off", "-compose",
                      "CopyOpacity", "-composite", "PNG32:"],
        "rgba16.png": ["base.ppm", "(", "+clone", "-fx", "j/h", ")", "-alpha", "off", "-compose",
                       "CopyOpacity", "-composite", "-depth", "16", "PNG64:"],
        "lossless.webp": ["base.ppm", "-define", "webp:lossless=true"],
        "lossy.webp": ["base.ppm", "-quality", "80"],
        "alpha.webp": ["base.ppm", "(", "+clone", "-fx", "i/w", ")", "-alpha", "off", "-compose",
                       "CopyOpacity", "-composite", "-define", "webp:lossless=true"],
        "plain.tif": ["base.ppm", "-compress", "None"],
        "lzw.tif": ["base.ppm", "-compress", "LZW"],
        "deflate16.tif": ["base.ppm", "-depth", "16", "-compress", "Zip"],
        "grey.tif": ["base.ppm", "-colorspace", "Gray", "-compress", "LZW"],
        "alpha.tif": ["base.ppm", "(", "+clone", "-fx", "j/h", ")", "-alpha", "off", "-compose",
                      "CopyOpacity", "-composite", "-compress", "LZW"],
    }
    for name, args in photos.items():
        src, rest = args[0], args[1:]
        prefix = ""
        if rest and rest[-1].endswith(":"):
            prefix = rest.pop()
        run(src, *rest, prefix + name)
        reference(name)
    # The eight orientations of one JPEG (and one big-endian EXIF block).
    run("wide.ppm", "-quality", "95", "-sampling-factor", "1x1", "upright.jpg")
    for value in range(1, 9):
        with_exif("upright.jpg", "orientation%d.jpg" % value, value)
        reference("orientation%d.jpg" % value)
    with_exif("upright.jpg", "orientation6_motorola.jpg", 6, big_endian=True)
    reference("orientation6_motorola.jpg")
    # A TIFF whose own orientation tag turns it.
    run("wide.ppm", "-orient", "RightTop", "-compress", "None", "turned.tif")
    reference("turned.tif")
    # A bomb: a valid, tiny PNG whose header claims 16000 x 16000 pixels.
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 16000, 16000, 8, 2, 0, 0, 0))
    idat = png_chunk(b"IDAT", zlib.compress(b"\0" * 1000))
    open(os.path.join(HERE, "bomb.png"), "wb").write(
        b"\x89PNG\r\n\x1a\n" + ihdr + idat + png_chunk(b"IEND", b""))
    for name in ("base.ppm", "wide.ppm", "upright.jpg"):
        os.remove(os.path.join(HERE, name))


if __name__ == "__main__":
    main()
