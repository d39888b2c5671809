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


# ---- FDDB annotation files -------------------------------------------------

def fddb_seeds():
    write("fddb", "two_pictures.txt",
          b"2002/08/11/big/img_591\n1\n123.583300 85.549500 1.265839 269.693400 161.781200  1\n"
          b"2002/08/26/big/img_265\n3\n67.363819 44.511485 -1.476417 105.249970 87.209036  1\n"
          b"41.936870 27.064477 1.471906 184.070915 129.345601  1\n"
          b"70.993052 43.355200 1.370217 340.894300 117.498951  1\n")
    write("fddb", "crlf_blank_lines_and_no_faces.txt",
          b"\r\n  face \r\n2\r\n\r\n20 15 1.57 20 20\r\n1e1 8 0 -5 1.5e2 1\r\nplain\n0\n")
    write("fddb", "refused_count.txt", b"pic\n-1\n")
    write("fddb", "refused_field.txt", b"pic\n1\n1 x 0 5 5 1\n")


# ---- model descriptions -----------------------------------------------------

def description_seeds():
    write("description", "whole.json",
          b'{\n  "ellipse": {"down": 0.025, "halfWidth": 0.47, "halfHeight": 0.55},\n  "floor": 0.6,\n'
          b'  "measured": "faces.txt: 7 of 9 faces matched"\n}\n')
    write("description", "floor_only.json", b'{"floor": 0}')
    write("description", "refused_unknown_key.json", b'{"ellipse": {"down": 0, "halfwidth": 0.5, "halfHeight": 0.5}}')
    write("description", "refused_string_factor.json", b'{"ellipse": {"down": "0.1", "halfWidth": 2, "halfHeight": 1e-300}}')
    write("description", "refused_overflow.json", b'{"floor": 1e400}')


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

def emf_record(kind, params):
    """params: 32-bit values, or the record's bytes after type and size (padded to 4)."""
    if not isinstance(params, bytes):
        params = struct.pack(f"<{len(params)}i", *params)
    params += b"\0" * (-len(params) % 4)
    return struct.pack("<II", kind, 8 + len(params)) + params


def dib_info(width, height, bits, colours=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 0, 0, colours, 0)


def emf(records, bounds=(0, 0, 199, 99), frame=(0, 0, 5291, 2645), handles=4):
    body = b"".join(emf_record(t, p) for t, p in records)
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
    # EXTCREATEFONTINDIRECTW (LOGFONTW), then EXTTEXTOUTW: bounds, mode, scales,
    # reference point, chars, offString, options, rectangle, offDx; string, dx.
    logfont = struct.pack("<iiiiiBBBBBBBB", -16, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0)
    logfont += "Sans".encode("utf-16-le").ljust(64, b"\0")
    text = "Hi".encode("utf-16-le")
    exttext = struct.pack("<4iIffiiIII4iI", 0, 0, 60, 30, 1, 1.0, 1.0, 10, 10, 2, 76, 0,
                          0, 0, 0, 0, 80) + text + struct.pack("<II", 9, 9)
    write("emf", "text.emf", emf([(82, struct.pack("<I", 1) + logfont), (37, [1]),
                                  (24, [blue]), (18, [1]), (84, exttext)]))
    # STRETCHDIBITS: bounds, dest x y, src x y cx cy, offBmi cbBmi offBits cbBits,
    # usage, raster operation, dest cx cy; a 2 x 2 24-bit bitmap.
    bits = bytes([0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0])
    stretch = struct.pack("<4i6i4III2i", 0, 0, 40, 40, 10, 10, 0, 0, 2, 2, 80, 40, 120,
                          len(bits), 0, 0x00CC0020, 40, 40) + dib_info(2, 2, 24) + bits
    write("emf", "stretchdibits.emf", emf([(81, stretch)]))
    # A path, mapping and clipping: SAVEDC, SETMAPMODE, window and viewport
    # extents, INTERSECTCLIPRECT, BEGINPATH, MOVETOEX, LINETO, ENDPATH,
    # STROKEANDFILLPATH, RESTOREDC, SETWORLDTRANSFORM, ROUNDRECT, PIE, POLYLINE16,
    # POLYPOLYGON16.
    identity = struct.pack("<6f", 1.0, 0.0, 0.0, 1.0, 5.0, 5.0)
    write("emf", "path_and_mapping.emf",
          emf([(33, []), (17, [8]), (9, [100, 50]), (11, [200, 100]), (30, [0, 0, 90, 45]),
               (59, []), (27, [5, 5]), (54, [80, 40]), (54, [5, 40]), (60, []),
               (63, [0, 0, 100, 50]), (34, [-1]), (35, identity), (44, [10, 10, 60, 40, 8, 8]),
               (47, [100, 10, 190, 90, 190, 50, 100, 50]),
               (87, [0, 0, 50, 50, 3, 0 | (5 << 16), 25 | (45 << 16), 50 | (5 << 16)]),
               (91, [0, 0, 90, 90, 2, 6, 3, 3, 10 | (10 << 16), 30 | (10 << 16), 20 | (30 << 16),
                     50 | (50 << 16), 90 | (50 << 16), 70 | (90 << 16)])]))
    # EXTCREATEPEN (offBmi cbBmi offBits cbBits, style width brushstyle colour hatch
    # entries) and CREATEDIBPATTERNBRUSHPT with a 1-bit 8 x 8 pattern.
    pattern = dib_info(8, 8, 1, 2) + struct.pack("<II", 0, 0x00FFFFFF) + bytes([0xAA, 0, 0, 0, 0x55, 0, 0, 0] * 4)
    write("emf", "pens_and_patterns.emf",
          emf([(95, [1, 0, 0, 0, 0, 0x00010200, 4, 0, red, 0, 0]), (37, [1]),
               (94, struct.pack("<IIIIII", 2, 0, 32, 48, 80, 32) + pattern), (37, [2]),
               (43, [10, 10, 120, 80]), (45, [20, 20, 180, 90, 180, 55, 20, 55])]))


# ---- metafiles --------------------------------------------------------------

def words(data):
    """Bytes as 16-bit record parameters, padded to an even length."""
    data += b"\0" * (len(data) % 2)
    return list(struct.unpack(f"<{len(data) // 2}h", data))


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
    box = (0, 0, 200, 100, 96)
    # CREATEFONTINDIRECT (height, width, escapement, orientation, weight, 8 flag
    # bytes, face name), SETTEXTCOLOR, TEXTOUT (count, string, y, x) and EXTTEXTOUT
    # (y, x, count, options, rectangle, string, dx).
    font = struct.pack("<5h8B", -16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0) + b"Sans\0\0"
    write("wmf", "text.wmf",
          wmf(window + [(0x02FB, words(font)), (0x012D, [0]), (0x0209, [0x00FF, 0]),
                        (0x0521, [2] + words(b"Hi") + [20, 10]),
                        (0x0A32, [60, 10, 3, 4, 0, 0, 100, 90] + words(b"abc\0") + [8, 8, 8])],
              placeable=box))
    # STRETCHDIB (raster operation, usage, source and destination boxes, a 2 x 2
    # 24-bit bitmap) and DIBSTRETCHBLT with a 1-bit one.
    dib24 = dib_info(2, 2, 24) + bytes([0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0])
    dib1 = dib_info(8, 2, 1, 2) + struct.pack("<II", 0, 0x00FFFFFF) + bytes([0xA5, 0, 0, 0, 0x5A, 0, 0, 0])
    write("wmf", "bitmaps.wmf",
          wmf(window + [(0x0F43, [0x0020, 0x00CC, 0, 2, 2, 0, 0, 40, 40, 10, 10] + words(dib24)),
                        (0x0B41, [0x0020, 0x00CC, 2, 8, 0, 0, 30, 60, 50, 100] + words(dib1))],
              placeable=box))
    # SAVEDC, SETMAPMODE anisotropic with a viewport extent, INTERSECTCLIPRECT,
    # POLYLINE, POLYPOLYGON, ARC, CHORD, ROUNDRECT, SETPIXEL, CREATEPALETTE, RESTOREDC.
    write("wmf", "shapes_and_clipping.wmf",
          wmf([(0x001E, []), (0x0103, [8]), (0x020C, [100, 200]), (0x020E, [50, 100]),
               (0x0416, [90, 190, 5, 5]), (0x0325, [3, 0, 0, 50, 80, 100, 0]),
               (0x0538, [2, 3, 3, 10, 10, 30, 10, 20, 30, 50, 50, 90, 50, 70, 90]),
               (0x0817, [50, 0, 50, 200, 90, 190, 10, 10]), (0x0830, [50, 0, 50, 200, 90, 190, 10, 10]),
               (0x061C, [10, 10, 60, 90, 20, 20]), (0x041F, [0x00FF, 0, 50, 100]),
               (0x00F7, [0x0300, 2, 0x00FF, 0, 0xFF00 - 0x10000, 0]), (0x0127, [-1])]))


# ---- ONNX interfaces and CNN outputs -----------------------------------------

def pb_bytes(number, data):
    """A length-delimited protocol buffer field (lengths under 128)."""
    assert len(data) < 128
    return bytes([number << 3 | 2, len(data)]) + data


def pb_varint(number, value):
    assert value < 128
    return bytes([number << 3, value])


def value_info(name, dims):
    shape = b"".join(pb_bytes(1, pb_bytes(2, b"N") if d < 0 else pb_varint(1, d)) for d in dims)
    return pb_bytes(1, name) + pb_bytes(2, pb_bytes(1, pb_varint(1, 1) + pb_bytes(2, shape)))


def onnx_seeds():
    blaze = pb_bytes(11, value_info(b"input:0", [1, 64, 64, 3]))
    for name, dims in ((b"Identity:0", [1, 64, 1]), (b"Identity_1:0", [1, 32, 1])):
        blaze += pb_bytes(12, value_info(name, dims))
    write("onnx", "blazeface_like.onnx", pb_varint(1, 7) + pb_bytes(7, blaze))
    yunet = pb_bytes(11, value_info(b"input", [1, 3, -1, -1])) + pb_bytes(5, pb_bytes(8, b"w"))
    for kind in (b"cls_", b"obj_", b"bbox_", b"kps_"):
        for s in (b"8", b"16", b"32"):
            yunet += pb_bytes(12, value_info(kind + s, [1, -1, 1]))
    write("onnx", "yunet_like.onnx", pb_varint(1, 7) + b"\x3a" + bytes([len(yunet) & 0x7F | 0x80, len(yunet) >> 7]) + yunet)


def cnn_seeds():
    floats = lambda *v: struct.pack("<%df" % len(v), *v)
    write("cnn", "yunet_faces.bin", bytes([0, 1, 1, 80, 0, 0]) + floats(0.9, 1.0, 0.2, -0.3, 0.5, 0.5, 0.1, 0.4))
    write("cnn", "yunet_missing_output.bin", bytes([0, 3, 0, 10, 1, 5]) + floats(1.0, 1.0))
    write("cnn", "blazeface_faces.bin", bytes([1, 1, 0, 100, 0, 0]) + floats(3.0, 0.5, -1.0, 20.0, 30.0, 4.0))
    write("cnn", "blazeface_nan.bin", bytes([1, 0, 0, 0, 0, 0]) + floats(float("nan"), float("inf"), 1e30))


if __name__ == "__main__":
    bitmap_seeds()
    radius_seeds()
    fddb_seeds()
    description_seeds()
    onnx_seeds()
    cnn_seeds()
    icon_seeds()
    emf_seeds()
    wmf_seeds()
