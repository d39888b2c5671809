#!/usr/bin/env python3
"""Writes the small valid seed inputs of every fuzz target into fuzz/corpus/<target>/seed_*.

The seeds are committed; run this again only to change them. Inputs that once
found a fault are kept beside them under descriptive names and are not touched.
"""
import pathlib
import struct
import zlib

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"


def write(target, name, data):
    folder = ROOT / target
    folder.mkdir(parents=True, exist_ok=True)
    assert len(data) < 4096, (target, name)
    (folder / ("seed_" + name)).write_bytes(data)


# ---- bitmaps ----------------------------------------------------------------

def pack_rows(bits, rows):
    """Rows of values (palette indexes or pixel words) in file order, padded to 4 bytes."""
    out = b""
    for row in rows:
        if bits < 8:
            r = bytearray((len(row) * bits + 7) // 8)
            for x, v in enumerate(row):
                bit = x * bits
                r[bit // 8] |= (v << (8 - bits - bit % 8)) & 0xFF
            r = bytes(r)
        else:
            r = b"".join(v.to_bytes(bits // 8, "little") for v in row)
        out += r + b"\0" * (-len(r) % 4)
    return out


def bmp(width, height, bits, pixels, header_size=40, compression=0, palette=(),
        masks=None, colors_used=0):
    if header_size == 12:
        header = struct.pack("<IHHHH", 12, width, height & 0xFFFF, 1, bits)
        pal = b"".join(struct.pack("<BBB", b, g, r) for r, g, b in palette)
    else:
        header = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression,
                             len(pixels), 2835, 2835, colors_used, 0)
        if header_size > 40 or masks:
            header += struct.pack("<III", *(masks or (0, 0, 0)))
        header = header.ljust(max(header_size, len(header)), b"\0")
        pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + len(header) + len(pal)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + pal + pixels


GREYS = [(i * 17, i * 17, i * 17) for i in range(16)]
TWO = [(0, 0, 0), (255, 255, 255)]


def bitmap_seeds():
    write("bitmap", "empty.bmp", b"")
    write("bitmap", "core12_24bit.bmp", bmp(2, 2, 24, pack_rows(24, [[0xFF0000, 0x00FF00]] * 2), 12))
    write("bitmap", "core12_1bit.bmp", bmp(3, 2, 1, pack_rows(1, [[0, 1, 0], [1, 0, 1]]), 12,
                                              palette=TWO))
    write("bitmap", "info40_1bit.bmp", bmp(9, 2, 1, pack_rows(1, [[1, 0] * 4 + [1]] * 2),
                                             palette=TWO))
    write("bitmap", "info40_4bit.bmp", bmp(5, 2, 4, pack_rows(4, [[0, 3, 7, 11, 15]] * 2),
                                             palette=GREYS))
    write("bitmap", "info40_8bit_3colours.bmp",
          bmp(3, 3, 8, pack_rows(8, [[0, 1, 2]] * 3), palette=[(255, 0, 0), (0, 255, 0),
                                                                  (0, 0, 255)], colors_used=3))
    write("bitmap", "info40_16bit_555.bmp", bmp(3, 2, 16, pack_rows(16, [[0x7C00, 0x03E0, 0x001F]] * 2)))
    write("bitmap", "info40_24bit.bmp", bmp(3, 2, 24, pack_rows(24, [[0xFF0000, 0x00FF00, 0x0000FF]] * 2)))
    write("bitmap", "info40_24bit_top_down.bmp",
          bmp(2, -2, 24, pack_rows(24, [[0xFFFFFF, 0], [0, 0xFFFFFF]])))
    write("bitmap", "info40_32bit.bmp", bmp(2, 2, 32, pack_rows(32, [[0x00FF8000, 0x000080FF]] * 2)))
    write("bitmap", "info40_16bit_fields_565.bmp",
          bmp(3, 2, 16, pack_rows(16, [[0xF800, 0x07E0, 0x001F]] * 2), compression=3,
              masks=(0xF800, 0x07E0, 0x001F)))
    write("bitmap", "info40_32bit_fields_10bit.bmp",
          bmp(2, 2, 32, pack_rows(32, [[0x3FF00000, 0x000FFC00]] * 2), compression=3,
              masks=(0x3FF00000, 0x000FFC00, 0x000003FF)))
    # RLE8: encoded run, end of line, absolute run (odd, padded), delta, end of bitmap.
    rle8 = bytes([3, 1, 0, 0, 0, 3, 2, 0, 1, 0, 0, 2, 0, 1, 1, 2, 0, 1])
    write("bitmap", "info40_rle8.bmp", bmp(4, 4, 8, rle8, compression=1, palette=GREYS[:4],
                                             colors_used=4))
    rle4 = bytes([4, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 2, 0, 1, 1, 0xAB, 0, 1])
    write("bitmap", "info40_rle4.bmp", bmp(6, 3, 4, rle4, compression=2, palette=GREYS))
    v4 = (0x00FF0000, 0x0000FF00, 0x000000FF)
    for size in (52, 56, 64, 108, 124):
        write("bitmap", f"header{size}_32bit.bmp",
              bmp(2, 1, 32, pack_rows(32, [[0x00123456, 0x00FEDCBA]]), size,
                  compression=3 if size != 64 else 0, masks=v4 if size != 64 else None))
    write("bitmap", "header108_8bit.bmp", bmp(2, 2, 8, pack_rows(8, [[0, 1], [1, 0]]), 108,
                                                palette=TWO, colors_used=2))


# ---- radius texts -----------------------------------------------------------

def radius_seeds():
    texts = {
        "default_min": "16", "default_max": "25", "blanks_minus": "   -7", "plus": "+12",
        "dollar_hex": "$1F", "x_hex": "x10", "X_hex": "-X7fffffff", "0x_hex": "0x19",
        "0X_hex_max_digits": "0XFFFFFFF", "int32_min": "-2147483648", "int32_max": "2147483647",
        "leading_zeros": "000000000000016", "empty": "", "trailing_blank": "16 ",
        "letters": "1a", "lone_prefix": "0x",
    }
    for name, text in texts.items():
        write("radius", name, text.encode())


# ---- icons ------------------------------------------------------------------

def icon_image(width, height, bits, xor_rows, palette=()):
    """An icon's BMP image: info header with the doubled height, palette, XOR rows, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0, 0, 0, 0, 0, 0)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    mask = pack_rows(1, [[0] * width] * height)
    return header + pal + pack_rows(bits, xor_rows) + mask


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes([200, 40, 40, 255]) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def ico(images, kind=1):
    """images: (width, height, colours, bits, data) per entry."""
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    for w, h, colours, bits, data in images:
        out += struct.pack("<BBBBHHII", w & 0xFF, h & 0xFF, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(img[4] for img in images)


def icon_seeds():
    write("icon", "32bit_2x2.ico",
          ico([(2, 2, 0, 32, icon_image(2, 2, 32, [[0xFF0000FF, 0xFF00FF00]] * 2))]))
    write("icon", "4bit_4x4.ico",
          ico([(4, 4, 16, 4, icon_image(4, 4, 4, [[0, 5, 10, 15]] * 4, GREYS))]))
    write("icon", "1bit_8x2.ico",
          ico([(8, 2, 2, 1, icon_image(8, 2, 1, [[0, 1] * 4] * 2, TWO))]))
    write("icon", "8bit_2x2.ico",
          ico([(2, 2, 0, 8, icon_image(2, 2, 8, [[0, 1], [1, 0]], TWO + [(9, 9, 9)] * 254))]))
    write("icon", "png_3x3.ico", ico([(3, 3, 0, 32, png(3, 3))]))
    write("icon", "two_entries.ico",
          ico([(2, 2, 0, 24, icon_image(2, 2, 24, [[0xFF0000, 0x00FF00]] * 2)),
               (1, 1, 2, 1, icon_image(1, 1, 1, [[1]], TWO))]))
    # A directory width and height of 0 mean "take them from the image header".
    write("icon", "size0_from_header_3x2.ico",
          ico([(0, 0, 0, 24, icon_image(3, 2, 24, [[0x00FF00, 0x0000FF, 0xFF0000]] * 2))]))
    write("icon", "cursor_2x2.cur",
          ico([(2, 2, 0, 32, icon_image(2, 2, 32, [[0xFFFFFFFF, 0xFF000000]] * 2))], kind=2))


# ---- enhanced metafiles -----------------------------------------------------

def emf(records, bounds=(0, 0, 199, 99), frame=(0, 0, 5291, 2645), handles=4):
    body = b"".join(struct.pack("<II", t, 8 + 4 * len(p)) + struct.pack(f"<{len(p)}i", *p)
                    for t, p in records)
    body += struct.pack("<IIIII", 14, 20, 0, 16, 20)
    size = 108 + len(body)
    header = struct.pack("<II4i4iIIIIHHIIIiiiiIIIii", 1, 108, *bounds, *frame, 0x464D4520,
                         0x10000, size, len(records) + 2, handles, 0, 0, 0, 0, 3780, 3780,
                         1000, 1000, 0, 0, 0, 1000000, 1000000)
    return header + body


def emf_seeds():
    red, blue = 0x0000FF, 0xFF0000
    write("emf", "empty.emf", emf([]))
    write("emf", "shapes.emf", emf([(39, [1, 0, red, 0]), (37, [1]), (38, [2, 0, 3, 0, blue]),
                                    (37, [2]), (43, [10, 10, 90, 60]), (42, [100, 10, 190, 90]),
                                    (27, [0, 0]), (54, [199, 99])]))
    write("emf", "stock_objects.emf", emf([(37, [0x80000000 - 2**32]), (37, [0x80000007 - 2**32]),
                                           (43, [0, 0, 50, 50])]))
    # POLYGON16: bounds, count, points.
    write("emf", "polygon16.emf",
          emf([(86, [0, 0, 40, 40, 3, 0 | (40 << 16), 40 | (40 << 16), 20])]))


# ---- metafiles --------------------------------------------------------------

def wmf(records, placeable=None, objects=4):
    out = b""
    if placeable:
        left, top, right, bottom, inch = placeable
        head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, left, top, right, bottom, inch, 0)
        checksum = 0
        for i in range(0, 20, 2):
            checksum ^= struct.unpack_from("<H", head, i)[0]
        out = head + struct.pack("<H", checksum)
    body = b""
    largest = 3
    for function, params in records:
        words = 3 + len(params)
        largest = max(largest, words)
        body += struct.pack("<IH", words, function) + struct.pack(f"<{len(params)}h", *params)
    body += struct.pack("<IH", 3, 0)
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, objects, largest, 0)
    return out + header + body


def wmf_seeds():
    window = [(0x020B, [0, 0]), (0x020C, [100, 200])]
    shapes = [(0x02FC, [0, 0x00FF, 0, 0]), (0x012D, [0]), (0x02FA, [0, 2, 0, 0, 0x00FF]),
              (0x012D, [1]), (0x041B, [60, 90, 10, 10]), (0x0418, [90, 190, 10, 100]),
              (0x0214, [0, 0]), (0x0213, [99, 199]), (0x01F0, [0])]
    write("wmf", "placeable_shapes.wmf", wmf(window + shapes, placeable=(0, 0, 200, 100, 96)))
    write("wmf", "plain_shapes.wmf", wmf(window + shapes))
    write("wmf", "pie.wmf", wmf(window + [(0x081A, [10, 0, 0, 100, 90, 190, 10, 10])],
                                placeable=(0, 0, 200, 100, 1440)))
    # POLYGON: count then points.
    write("wmf", "polygon.wmf", wmf(window + [(0x0324, [3, 0, 0, 50, 80, 20, 40])],
                                    placeable=(0, 0, 200, 100, 96)))


if __name__ == "__main__":
    bitmap_seeds()
    radius_seeds()
    icon_seeds()
    emf_seeds()
    wmf_seeds()
