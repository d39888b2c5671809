#!/usr/bin/env python3
"""Pixel checks of the real window on an X display, for window_e2e.sh.

Screenshots are root-window dumps of `xwd`, read here; expected
pictures are the 24-bit BMP files ovalface-cli writes, or PPM files this script
grabbed earlier. Every check compares exactly: one differing byte is a failure.

  view_check.py match   [--timeout S] [--keep FILE] X,Y,PICTURE[,WxH[+OX+OY]] ...
      Takes screenshots until, for every region, the screen at X,Y shows PICTURE
      (its top-left WxH part when given, for a view that shows only that much;
      the WxH part from OX,OY for a view panned there),
      or the timeout passes (exit 1, with the mismatches and the last screenshot
      saved as FILE).
  view_check.py differ  [--timeout S] X,Y,PICTURE
      Waits until the screen at X,Y no longer shows PICTURE.
  view_check.py grab    X Y W H OUT.ppm
      Saves that part of the screen.
  view_check.py same    A B
      Exit 0 when the two pictures are equal in size and pixels (BMP, PPM or
      an `xwd` dump of a window).
  view_check.py noise   W H SEED OUT.bmp
      Writes a 24-bit BMP of random pixels, the same for the same seed.
  view_check.py bmp     IN.png OUT.bmp
      Writes an 8-bit RGB, non-interlaced PNG as a 24-bit BMP (the window opens .bmp only).
"""
import argparse
import random
import shutil
import struct
import subprocess
import sys
import time
import zlib


class Picture:
    """Rows of RGB bytes, top row first."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def region(self, x, y, width, height):
        return Picture(width, height, [row[3 * x:3 * (x + width)] for row in self.rows[y:y + height]])


def read_ppm(data):
    # P6 header: magic, width, height, maxval, separated by blanks; '#' starts a comment.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pos += 1  # the single blank after maxval
    stride = 3 * width
    if len(data) < pos + stride * height:
        raise ValueError("PPM pixel data cut short")
    return Picture(width, height, [data[pos + y * stride:pos + (y + 1) * stride] for y in range(height)])


def read_bmp(data, max_rows=None):
    if data[:2] != b"BM":
        raise ValueError("no BMP signature")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, planes, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0:
        raise ValueError(f"expected an uncompressed 24-bit BMP, found {bits} bits, compression {compression}")
    top_down = height < 0
    height = abs(height)
    stride = (3 * width + 3) & ~3
    rows = []
    for y in range(height if max_rows is None else min(height, max_rows)):
        stored = y if top_down else height - 1 - y
        bgr = data[offset + stored * stride:offset + stored * stride + 3 * width]
        rgb = bytearray(bgr)
        rgb[0::3], rgb[2::3] = bgr[2::3], bgr[0::3]
        rows.append(bytes(rgb))
    return Picture(width, len(rows), rows)


def read_picture(path, max_rows=None):
    """The picture in `path`; of a BMP only the top `max_rows` rows when given."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"BM":
        return read_bmp(data, max_rows)
    if data[:2] == b"P6":
        return read_ppm(data)
    dump = XwdScreen(data)
    return dump.region(0, 0, dump.width, dump.height)


def write_ppm(picture, path):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (picture.width, picture.height))
        f.writelines(picture.rows)


class XwdScreen:
    """A root-window dump from `xwd`: 3 or 4 bytes per pixel, colour masks in the header."""

    def __init__(self, data):
        fields = struct.unpack_from(">25I", data, 0)
        header_size, _, pixmap_format, _, width, height = fields[:6]
        byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
        masks, ncolors = fields[14:17], fields[19]
        # A depth-24 screen may come as packed 3-byte pixels in lines as long as
        # 4-byte ones would take: the bits per pixel give the step, the line length the stride.
        self.pixel_bytes = bits_per_pixel // 8
        if pixmap_format != 2 or bits_per_pixel not in (24, 32) or bytes_per_line < self.pixel_bytes * width:
            raise ValueError(f"expected a 24-bit colour dump, found format {pixmap_format}, "
                             f"{bits_per_pixel} bits per pixel, {bytes_per_line} bytes per line")
        if byte_order != 0:  # most significant byte first: map the masks onto reversed bytes
            masks = tuple(int.from_bytes(m.to_bytes(4, "little"), "big") for m in masks)
        # Byte index (in memory order) of red, green and blue within a pixel.
        self.channel = [mask.bit_length() // 8 - 1 for mask in masks]
        self.width, self.height, self.stride = width, height, bytes_per_line
        self.data, self.start = data, header_size + 12 * ncolors

    def region(self, x, y, width, height):
        rows = []
        for row in range(y, y + height):
            step = self.pixel_bytes
            at = self.start + row * self.stride + step * x
            pixels = self.data[at:at + step * width]
            rgb = bytearray(3 * width)
            for i, byte in enumerate(self.channel):
                rgb[i::3] = pixels[byte::step]
            rows.append(bytes(rgb))
        return Picture(width, height, rows)


def screenshot():
    return XwdScreen(subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout)


def differences(got, want, limit=3):
    """Number of differing pixels and the first few as (x, y, got, want) in hex."""
    count, first = 0, []
    for y, (a, b) in enumerate(zip(got.rows, want.rows)):
        if a == b:
            continue
        for x in range(want.width):
            if a[3 * x:3 * x + 3] != b[3 * x:3 * x + 3]:
                count += 1
                if len(first) < limit:
                    first.append((x, y, a[3 * x:3 * x + 3].hex(), b[3 * x:3 * x + 3].hex()))
    return count, first


class Region:
    def __init__(self, text):
        parts = text.split(",")
        if len(parts) not in (3, 4):
            raise argparse.ArgumentTypeError(f"expected X,Y,PICTURE[,WxH[+OX+OY]]: {text}")
        self.x, self.y, self.path = int(parts[0]), int(parts[1]), parts[2]
        if len(parts) == 4:
            # WxH, or WxH+OX+OY for a view panned to (OX, OY) of its picture.
            size, _, offset = parts[3].partition("+")
            clip_w, clip_h = (int(v) for v in size.split("x"))
            off_x, off_y = (int(v) for v in offset.split("+")) if offset else (0, 0)
            picture = read_picture(self.path, off_y + clip_h)
            picture = picture.region(off_x, off_y, min(picture.width - off_x, clip_w),
                                     min(picture.height - off_y, clip_h))
        else:
            picture = read_picture(self.path)
        self.want = picture

    def on(self, screen):
        return screen.region(self.x, self.y, self.want.width, self.want.height)

    def matches(self, screen):
        return self.on(screen).rows == self.want.rows


def save_screenshot(screen, path):
    whole = screen.region(0, 0, screen.width, screen.height)
    if path.endswith(".png") and shutil.which("convert"):
        ppm = b"P6\n%d %d\n255\n" % (whole.width, whole.height) + b"".join(whole.rows)
        subprocess.run(["convert", "ppm:-", path], input=ppm, check=False)
    else:
        write_ppm(whole, path)


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while True:
        screen = screenshot()
        if condition(screen):
            return True, screen
        if time.monotonic() > deadline:
            return False, screen
        time.sleep(0.05)


def command_match(args):
    regions = [Region(text) for text in args.regions]
    ok, screen = wait_for(lambda s: all(r.matches(s) for r in regions), args.timeout)
    if ok:
        return 0
    for r in regions:
        if r.matches(screen):
            continue
        count, first = differences(r.on(screen), r.want)
        shown = "; ".join(f"({x},{y}) screen {g} expected {w}" for x, y, g, w in first)
        print(f"{r.path} at {r.x},{r.y} ({r.want.width}x{r.want.height}): "
              f"{count} pixels differ, first {shown}")
    if args.keep:
        save_screenshot(screen, args.keep)
        print(f"last screenshot: {args.keep}")
    return 1


def command_differ(args):
    region = Region(args.region)
    ok, _ = wait_for(lambda s: not region.matches(s), args.timeout)
    if not ok:
        print(f"the screen at {region.x},{region.y} still shows {region.path}")
    return 0 if ok else 1


def command_grab(args):
    write_ppm(screenshot().region(args.x, args.y, args.w, args.h), args.out)
    return 0


def command_same(args):
    a, b = read_picture(args.a), read_picture(args.b)
    if (a.width, a.height) != (b.width, b.height):
        print(f"sizes differ: {a.width}x{a.height} and {b.width}x{b.height}")
        return 1
    count, first = differences(a, b)
    if count:
        print(f"{count} pixels differ, first at " + ", ".join(f"({x},{y})" for x, y, _, _ in first))
    return 0 if count == 0 else 1


def command_noise(args):
    stride = (3 * args.w + 3) & ~3
    pixels = random.Random(args.seed).randbytes(stride * args.h)
    header = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 54 + len(pixels), 0, 0, 54,
                         40, args.w, args.h, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    with open(args.out, "wb") as f:
        f.write(header)
        f.write(pixels)
    return 0


def read_png_rgb(data):
    """Rows of RGB bytes of an 8-bit RGB, non-interlaced PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 2 or interlace != 0:
        raise ValueError("expected an 8-bit RGB, non-interlaced PNG")
    raw, stride, rows, previous = zlib.decompress(idat), 3 * width, [], bytearray(3 * width)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up, up_left = previous[i], previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 255
        rows.append(bytes(line))
        previous = line
    return Picture(width, height, rows)


def command_bmp(args):
    with open(args.png, "rb") as f:
        picture = read_png_rgb(f.read())
    stride = (3 * picture.width + 3) & ~3
    pixels = bytearray()
    for row in reversed(picture.rows):  # bottom row first
        bgr = bytearray(row)
        bgr[0::3], bgr[2::3] = row[2::3], row[0::3]
        pixels += bgr + bytes(stride - len(bgr))
    header = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 54 + len(pixels), 0, 0, 54,
                         40, picture.width, picture.height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    with open(args.out, "wb") as f:
        f.write(header)
        f.write(pixels)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    match = sub.add_parser("match")
    match.add_argument("--timeout", type=float, default=30)
    match.add_argument("--keep")
    match.add_argument("regions", nargs="+")
    differ = sub.add_parser("differ")
    differ.add_argument("--timeout", type=float, default=30)
    differ.add_argument("region")
    grab = sub.add_parser("grab")
    for name in ("x", "y", "w", "h"):
        grab.add_argument(name, type=int)
    grab.add_argument("out")
    same = sub.add_parser("same")
    same.add_argument("a")
    same.add_argument("b")
    noise = sub.add_parser("noise")
    for name in ("w", "h", "seed"):
        noise.add_argument(name, type=int)
    noise.add_argument("out")
    bmp = sub.add_parser("bmp")
    bmp.add_argument("png")
    bmp.add_argument("out")
    args = parser.parse_args()
    return {"match": command_match, "differ": command_differ, "grab": command_grab,
            "same": command_same, "noise": command_noise, "bmp": command_bmp}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
