#!/usr/bin/env python3
"""Writes the small seed inputs of the photo fuzz targets into fuzz/corpus/<target>/seed_*.

Each is an 8 x 6 cut of samples/astronaut_face_320x240.bmp (see samples/
PROVENANCE.md) written by ImageMagick's convert in the formats' common variants.
The seeds are committed; run this again only to change them.
"""
import pathlib
import subprocess
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent
SAMPLE = ROOT.parent / "samples" / "astronaut_face_320x240.bmp"
CONVERT = "/usr/bin/convert"

ALPHA = ["(", "+clone", "-fx", "i/w", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite"]
SEEDS = {
    "jpeg": {"baseline.jpg": ["-quality", "80"], "progressive.jpg": ["-interlace", "JPEG"],
             "grey.jpg": ["-colorspace", "Gray"], "cmyk.jpg": ["-colorspace", "CMYK"]},
    "png": {"rgb.png": ["PNG24:"], "rgb16.png": ["-depth", "16", "PNG48:"], "palette.png": ["-colors", "8", "PNG8:"],
            "alpha.png": ALPHA + ["PNG32:"], "interlaced.png": ["-interlace", "PNG", "PNG24:"],
            "grey1.png": ["-colorspace", "Gray", "-threshold", "50%", "-define", "png:bit-depth=1",
                          "-define", "png:color-type=0"]},
    "webp": {"lossy.webp": ["-quality", "50"], "lossless.webp": ["-define", "webp:lossless=true"],
             "alpha.webp": ALPHA + ["-define", "webp:lossless=true"]},
    "tiff": {"plain.tif": ["-compress", "None"], "lzw.tif": ["-compress", "LZW"],
             "deflate16.tif": ["-depth", "16", "-compress", "Zip"], "alpha.tif": ALPHA + ["-compress", "LZW"],
             "turned.tif": ["-orient", "RightTop"], "jpeg.tif": ["-compress", "JPEG"]},
}


def main():
    with tempfile.TemporaryDirectory() as tmp:
        base = pathlib.Path(tmp) / "base.ppm"
        subprocess.run([CONVERT, str(SAMPLE), "-crop", "8x6+150+100", "+repage", str(base)], check=True)
        for target, seeds in SEEDS.items():
            folder = ROOT / "corpus" / target
            folder.mkdir(parents=True, exist_ok=True)
            for name, args in seeds.items():
                prefix = args.pop() if args and args[-1].endswith(":") else ""
                out = folder / ("seed_" + name)
                subprocess.run([CONVERT, str(base), *args, prefix + str(out)], check=True)
                # Sniffing sees every format: the same seeds start the photo target.
                photo = ROOT / "corpus" / "photo"
                photo.mkdir(exist_ok=True)
                (photo / ("seed_" + name)).write_bytes(out.read_bytes())
        # A JPEG with an EXIF orientation (turned), from the picture tests' files.
        turned = (ROOT.parent / "tests" / "picture" / "photos" / "orientation6.jpg").read_bytes()
        for target in ("jpeg", "photo"):
            (ROOT / "corpus" / target / "seed_exif_turned.jpg").write_bytes(turned)


if __name__ == "__main__":
    main()
