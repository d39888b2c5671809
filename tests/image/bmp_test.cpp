#include "image/bmp.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "image/user_error.h"
#include "tests/support/support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::vector<TColor>>;  // top row first

constexpr std::uint32_t kRle8 = 1, kRle4 = 2, kBitFields = 3;

constexpr TColor K = clBlack, W = clWhite, R = clRed;
constexpr TColor G = 0x0000FF00, B = 0x00FF0000, Y = 0x0000FFFF;

void put16(Bytes& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A .bmp file described field by field; bytes() lays it out the way writers do,
// so one field at a time can be changed to make a variant or a damaged file.
struct BmpFile {
  std::uint32_t headerSize = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: top-down
  std::uint16_t planes = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  std::vector<TColor> palette;                       // written as blue, green, red[, 0]
  std::optional<std::array<std::uint32_t, 3>> masks;  // red, green, blue
  Bytes pixels;                                      // as stored, rows already padded
  std::optional<std::uint32_t> pixelOffset;          // default: right after the palette

  Bytes bytes() const {
    Bytes header;
    if (headerSize == 12) {
      put32(header, 12);
      put16(header, std::uint16_t(width));
      put16(header, std::uint16_t(height));
      put16(header, planes);
      put16(header, bits);
    } else {
      put32(header, headerSize);
      put32(header, std::uint32_t(width));
      put32(header, std::uint32_t(height));
      put16(header, planes);
      put16(header, bits);
      put32(header, compression);
      put32(header, std::uint32_t(pixels.size()));
      put32(header, 2835);
      put32(header, 2835);
      put32(header, colorsUsed);
      put32(header, 0);
      if (headerSize > 40 || masks) {
        const auto m = masks.value_or(std::array<std::uint32_t, 3>{});
        for (std::uint32_t v : m) put32(header, v);
      }
      if (headerSize > 40) header.resize(headerSize, 0);
    }
    Bytes palBytes;
    for (TColor c : palette) {
      palBytes.push_back(blueOf(c));
      palBytes.push_back(greenOf(c));
      palBytes.push_back(redOf(c));
      if (headerSize != 12) palBytes.push_back(0);
    }
    Bytes out = {'B', 'M'};
    const std::uint32_t offset =
        pixelOffset.value_or(std::uint32_t(14 + header.size() + palBytes.size()));
    put32(out, std::uint32_t(14 + header.size() + palBytes.size() + pixels.size()));
    put32(out, 0);
    put32(out, offset);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), palBytes.begin(), palBytes.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }
};

// Packs rows of values (palette indexes, 16- or 32-bit words, 0x00RRGGBB for 24
// bits) in file order, each padded to 4 bytes.
Bytes packRows(int bits, const std::vector<std::vector<std::uint32_t>>& rows) {
  Bytes out;
  for (const auto& row : rows) {
    Bytes r;
    if (bits < 8) {
      r.resize((row.size() * bits + 7) / 8, 0);
      for (std::size_t x = 0; x < row.size(); ++x) {
        const std::size_t bit = x * bits;
        r[bit / 8] |= std::uint8_t(row[x] << (8 - bits - bit % 8));
      }
    } else {
      for (std::uint32_t v : row)
        for (int i = 0; i < bits / 8; ++i) r.push_back(std::uint8_t(v >> (8 * i)));
    }
    r.resize((r.size() + 3) / 4 * 4, 0);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

std::vector<TColor> distinctColours(int n) {
  std::vector<TColor> out;
  for (int i = 0; i < n; ++i) out.push_back(rgb(std::uint8_t(i * 37 + 5), std::uint8_t(200 - i), std::uint8_t(i * 11 + 1)));
  return out;
}

void expectPicture(const Bitmap& image, const Rows& expected) {
  ASSERT_EQ(image.height(), int(expected.size()));
  ASSERT_EQ(image.width(), expected.empty() ? 0 : int(expected[0].size()));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      EXPECT_EQ(image.pixel(x, y), expected[y][x]) << "at (" << x << ", " << y << ")";
}

Bitmap decode(const Bytes& file) { return decodeBmp(file); }

// ---- decoded variants -----------------------------------------------------

struct Variant {
  const char* name;
  BmpFile file;
  Rows expected;
};

BmpFile with(BmpFile f, const std::function<void(BmpFile&)>& change) {
  change(f);
  return f;
}

BmpFile paletted(int bits, int width, int height, std::vector<TColor> palette,
                 const std::vector<std::vector<std::uint32_t>>& fileRows) {
  BmpFile f;
  f.bits = std::uint16_t(bits);
  f.width = width;
  f.height = height;
  f.colorsUsed = std::uint32_t(palette.size());
  f.palette = std::move(palette);
  f.pixels = packRows(bits, fileRows);
  return f;
}

BmpFile direct(int bits, int width, int height,
               const std::vector<std::vector<std::uint32_t>>& fileRows,
               std::optional<std::array<std::uint32_t, 3>> masks = std::nullopt) {
  BmpFile f;
  f.bits = std::uint16_t(bits);
  f.width = width;
  f.height = height;
  if (masks) {
    f.compression = kBitFields;
    f.masks = masks;
  }
  f.pixels = packRows(bits, fileRows);
  return f;
}

BmpFile rle(std::uint32_t compression, int width, int height, std::vector<TColor> palette,
            Bytes data) {
  BmpFile f;
  f.bits = compression == kRle8 ? 8 : 4;
  f.compression = compression;
  f.width = width;
  f.height = height;
  f.colorsUsed = std::uint32_t(palette.size());
  f.palette = std::move(palette);
  f.pixels = std::move(data);
  return f;
}

const std::vector<TColor> kPal4 = {W, R, G, B};

std::vector<Variant> variants() {
  return {
      {"24-bit bottom-up, width 3 (rows padded)",
       direct(24, 3, 2, {{0xFF0000, 0x00FF00, 0x0000FF}, {0x123456, 0xFFFFFF, 0}}),
       {{rgb(0x12, 0x34, 0x56), W, K}, {R, G, B}}},
      {"24-bit top-down",
       direct(24, 3, -2, {{0xFF0000, 0x00FF00, 0x0000FF}, {0x123456, 0xFFFFFF, 0}}),
       {{R, G, B}, {rgb(0x12, 0x34, 0x56), W, K}}},
      {"32-bit plain ignores the fourth byte",
       direct(32, 2, 1, {{0xAAFF0000, 0x55010203}}), {{R, rgb(1, 2, 3)}}},
      {"32-bit masks in unusual places",
       direct(32, 2, 1, {{0x0000FF00, 0x12345600}}, {{{0x0000FF00, 0x00FF0000, 0xFF000000}}}),
       {{R, rgb(0x56, 0x34, 0x12)}}},
      {"32-bit 10-10-10 masks keep the top 8 bits",
       direct(32, 2, 1, {{0x3FF00000, (0x200u << 20) | (0x0FFu << 10) | 0x3FC}},
              {{{0x3FF00000, 0x000FFC00, 0x000003FF}}}),
       {{R, rgb(0x80, 0x3F, 0xFF)}}},
      {"16-bit default 5-5-5 widens by bit replication",
       direct(16, 5, 1, {{0x7FFF, 0x7C00, 0x03E0, 0x0010, 0x8001}}),
       {{W, R, G, rgb(0, 0, 132), rgb(0, 0, 8)}}},
      {"16-bit 5-6-5 masks",
       direct(16, 3, 1, {{0xF800, 0x07E0, 0x0020}}, {{{0xF800, 0x07E0, 0x001F}}}),
       {{R, G, rgb(0, 4, 0)}}},
      {"16-bit 1-bit and 4-bit channels",
       direct(16, 2, 1, {{0x8F0F, 0x0A05}}, {{{0x8000, 0x0F00, 0x000F}}}),
       {{rgb(255, 255, 255), rgb(0, 0xAA, 0x55)}}},
      {"1-bit palette, width 9 crosses a byte",
       paletted(1, 9, 1, {K, W}, {{1, 0, 1, 1, 0, 0, 0, 0, 1}}),
       {{W, K, W, W, K, K, K, K, W}}},
      {"4-bit palette, odd width",
       paletted(4, 3, 2, distinctColours(16), {{15, 0, 7}, {1, 2, 3}}),
       {{distinctColours(16)[1], distinctColours(16)[2], distinctColours(16)[3]},
        {distinctColours(16)[15], distinctColours(16)[0], distinctColours(16)[7]}}},
      {"8-bit full palette",
       with(paletted(8, 3, 1, distinctColours(256), {{255, 0, 128}}),
            [](BmpFile& f) { f.colorsUsed = 0; }),
       {{distinctColours(256)[255], distinctColours(256)[0], distinctColours(256)[128]}}},
      {"8-bit short palette: indexes past it are black",
       paletted(8, 3, 1, {R, W}, {{1, 2, 255}}), {{W, K, K}}},
      {"colour count above the depth's range reads only what the depth can index",
       with(paletted(1, 2, 1, {R, G}, {{1, 0}}), [](BmpFile& f) { f.colorsUsed = 1000; }),
       {{G, R}}},
      {"core header: 3-byte palette, 16-bit size fields",
       with(paletted(4, 3, 2, distinctColours(16), {{1, 2, 3}, {4, 5, 6}}),
            [](BmpFile& f) { f.headerSize = 12; }),
       {{distinctColours(16)[4], distinctColours(16)[5], distinctColours(16)[6]},
        {distinctColours(16)[1], distinctColours(16)[2], distinctColours(16)[3]}}},
      {"core header, 24-bit",
       with(direct(24, 1, 2, {{0x0000FF}, {0xFF0000}}), [](BmpFile& f) { f.headerSize = 12; }),
       {{R}, {B}}},
      {"bit fields after a 40-byte header, 5-5-5",
       direct(16, 1, 1, {{0x7C00}}, {{{0x7C00, 0x03E0, 0x001F}}}), {{R}}},
      {"RLE8: run, absolute with padding, end of line, delta, end of bitmap",
       rle(kRle8, 5, 3, {K, R, G, B, W},
           {2, 1,              // two red
            0, 3, 2, 3, 4, 0,  // absolute: green blue white, padded
            0, 0,              // end of line (row was full)
            0, 2, 1, 1,        // delta: right 1, up 1
            2, 4,              // two white
            0, 1}),            // end of bitmap
       {{K, W, W, K, K}, {K, K, K, K, K}, {R, R, G, B, W}}},
      {"RLE8: end of line part way leaves the rest black",
       rle(kRle8, 4, 2, {K, R, G}, {2, 1, 0, 0, 1, 2, 0, 1}), {{G, K, K, K}, {R, R, K, K}}},
      {"RLE4: alternating run, odd absolute with padding, delta",
       rle(kRle4, 6, 2, {K, R, G, B, W},
           {5, 0x12,                    // R G R G R
            0, 0,                       // end of line
            0, 2, 1, 0,                 // delta right 1
            0, 5, 0x34, 0x34, 0x30, 0,  // absolute: B W B W B, three bytes padded
            0, 1}),
       {{K, B, W, B, W, B}, {R, G, R, G, R, K}}},
      {"RLE8 data without end-of-bitmap code", rle(kRle8, 2, 2, {K, R}, {2, 1}),
       {{K, K}, {R, R}}},
  };
}

TEST(BmpDecode, Variants) {
  for (const Variant& v : variants()) {
    SCOPED_TRACE(v.name);
    const Bytes file = v.file.bytes();
    const Bitmap image = decode(file);
    expectPicture(image, v.expected);
    EXPECT_EQ(image.bitsPerPixel(), v.file.bits);
    const BmpInfo info = readBmpInfo(file);
    EXPECT_EQ(info.width, image.width());
    EXPECT_EQ(info.height, image.height());
    EXPECT_EQ(info.topDown, v.file.height < 0);
    EXPECT_EQ(info.compression, v.file.compression);
    EXPECT_EQ(bmpDataCanFail(info), v.file.compression == kRle8 || v.file.compression == kRle4);
    EXPECT_NO_THROW(checkBmp(file));
  }
}

// Every header size with every depth it can carry, on a random picture.
TEST(BmpDecode, EveryHeaderSizeWithEveryDepth) {
  std::mt19937 rng(7);
  const std::uint32_t sizes[] = {12, 40, 52, 56, 64, 108, 124};
  const int depths[] = {1, 4, 8, 16, 24, 32};
  for (std::uint32_t size : sizes) {
    for (int bits : depths) {
      for (bool masks : {false, true}) {
        if (masks && (size == 12 || (bits != 16 && bits != 32))) continue;
        SCOPED_TRACE(testing::Message() << "header " << size << ", " << bits << " bits"
                                        << (masks ? ", bit fields" : ""));
        const int width = 7, height = 3;
        const std::vector<TColor> palette =
            bits <= 8 ? distinctColours(1 << bits) : std::vector<TColor>{};
        std::vector<std::vector<std::uint32_t>> fileRows(height);
        Rows expected(height, std::vector<TColor>(width));
        for (int r = 0; r < height; ++r) {
          for (int x = 0; x < width; ++x) {
            std::uint32_t v = rng();
            TColor c;
            if (bits <= 8) {
              v %= palette.size();
              c = palette[v];
            } else if (bits == 16) {
              // Channels at 0 or full scale: 5-5-5 by default, 5-6-5 with masks.
              const bool r = v & 1, g = v & 2, b = v & 4;
              v = (r ? (masks ? 0xF800 : 0x7C00) : 0) | (g ? (masks ? 0x07E0 : 0x03E0) : 0) |
                  (b ? 0x1F : 0);
              c = rgb(r ? 255 : 0, g ? 255 : 0, b ? 255 : 0);
            } else {
              c = rgb(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v));
              if (bits == 24) v &= 0xFFFFFF;
            }
            fileRows[r].push_back(v);
            expected[height - 1 - r][x] = c;
          }
        }
        BmpFile f = bits <= 8 ? paletted(bits, width, height, palette, fileRows)
                              : direct(bits, width, height, fileRows);
        f.headerSize = size;
        if (size == 12) f.colorsUsed = 0;
        if (masks) {
          f.compression = kBitFields;
          f.masks = bits == 16 ? std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F}
                               : std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
        }
        expectPicture(decode(f.bytes()), expected);
      }
    }
  }
}

TEST(BmpDecode, EmptyFileIsAnEmptyPicture) {
  const Bitmap image = decode({});
  EXPECT_EQ(image.width(), 0);
  EXPECT_EQ(image.height(), 0);
  const BmpInfo info = readBmpInfo({});
  EXPECT_EQ(info.width, 0);
  EXPECT_EQ(info.height, 0);
}

TEST(BmpDecode, PixelDataCutShortLeavesMissingPixelsBlack) {
  // Palette entry 0 is white, so a missing pixel read as index 0 would show.
  const BmpFile f = paletted(8, 3, 3, {W, R, G}, {{1, 1, 1}, {2, 2, 2}, {1, 2, 1}});
  Bytes file = f.bytes();
  file.resize(file.size() - 3);  // top row: padding and two pixels gone
  expectPicture(decode(file), {{R, K, K}, {G, G, G}, {R, R, R}});

  // Cut inside a 24-bit pixel: the partial pixel is missing too.
  Bytes wide = direct(24, 2, 1, {{0x0000FF, 0x00FF00}}).bytes();
  wide.resize(wide.size() - 2 - 2);  // padding and one byte of the second pixel
  expectPicture(decode(wide), {{B, K}});

  // No pixel data at all: the offset is the end of the file, or lies past it.
  Bytes none = direct(24, 2, 2, {}).bytes();
  expectPicture(decode(none), {{K, K}, {K, K}});
  for (std::uint32_t offset : {75u, 200u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << "offset " << offset);
    BmpFile f = paletted(8, 3, 2, {W, R, G}, {{0, 1, 2}, {2, 1, 0}});
    f.pixelOffset = offset;
    const Bytes past = f.bytes();
    expectPicture(decode(past), {{K, K, K}, {K, K, K}});
    EXPECT_EQ(readBmpInfo(past).width, 3);
  }
}

// info reads only the head of a file: the result must be the same as from the
// whole file, with the largest header and colour table there are.
TEST(BmpDecode, HeadersReadFromTheHeadOfALargeFile) {
  std::vector<std::vector<std::uint32_t>> rows(40, std::vector<std::uint32_t>(200, 7));
  BmpFile f = paletted(8, 200, 40, distinctColours(256), rows);
  f.headerSize = 124;
  const Bytes file = f.bytes();
  ASSERT_GT(file.size(), kBmpHeadBytes);
  ASSERT_EQ(std::size_t(14 + 124 + 256 * 4 + 40 * 200), file.size());
  const std::span<const std::uint8_t> head(file.data(), kBmpHeadBytes);
  const BmpInfo fromHead = readBmpInfo(head, file.size());
  const BmpInfo whole = readBmpInfo(file);
  EXPECT_EQ(fromHead.width, 200);
  EXPECT_EQ(fromHead.height, whole.height);
  EXPECT_EQ(fromHead.bitsPerPixel, 8);
  EXPECT_EQ(fromHead.headerSize, 124u);
  // The colour table ends before kBmpHeadBytes; a shorter file than the table
  // needs is still a read error when only its size says so.
  EXPECT_EQ(messageOf([&] { readBmpInfo(head, 14 + 124 + 100); }), "Stream read error");
}

TEST(BmpDecode, RleCutShortLeavesTheRestBlack) {
  const Bytes data = {0, 4, 1, 2, 1, 0};  // absolute run of four, only three bytes left
  expectPicture(decode(rle(kRle8, 4, 1, {K, R, G}, data).bytes()), {{R, G, R, K}});
  const Bytes delta = {2, 1, 0, 2, 1};  // delta without its second byte
  expectPicture(decode(rle(kRle8, 4, 1, {K, R}, delta).bytes()), {{R, R, K, K}});
}

// ---- malformed files --------------------------------------------------------

BmpFile validPaletted() { return paletted(8, 3, 2, {W, R, G}, {{0, 1, 2}, {2, 1, 0}}); }

struct Damage {
  const char* name;
  std::function<Bytes()> file;
  std::string message;
  bool inHeaders = true;  // readBmpInfo refuses it too
};

Bytes bytesOf(BmpFile f) { return f.bytes(); }
Bytes changed(const std::function<void(BmpFile&)>& change) { return with(validPaletted(), change).bytes(); }
Bytes cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}
Bytes rleData(std::uint32_t compression, int width, int height, Bytes data) {
  return rle(compression, width, height, {K, R}, std::move(data)).bytes();
}

std::vector<Damage> damages() {
  const Bytes good = validPaletted().bytes();
  const BmpFile bitFields = direct(16, 1, 1, {{0}}, {{{0xF800, 0x07E0, 0x001F}}});
  const auto masks = [bitFields](std::array<std::uint32_t, 3> m) {
    return with(bitFields, [m](BmpFile& f) { f.masks = m; }).bytes();
  };
  return {
      {"signature", [=] { Bytes b = good; b[1] = 'A'; return b; }, "Bitmap image is not valid"},
      {"text file", [] { return Bytes{'h', 'e', 'l', 'l', 'o'}; }, "Bitmap image is not valid"},
      {"one byte B", [] { return Bytes{'B'}; }, "Stream read error"},
      {"planes 0", [] { return changed([](BmpFile& f) { f.planes = 0; }); }, "Bitmap image is not valid"},
      {"planes 2", [] { return changed([](BmpFile& f) { f.planes = 2; }); }, "Bitmap image is not valid"},
      {"core header planes 3",
       [] { return changed([](BmpFile& f) { f.headerSize = 12; f.planes = 3; }); },
       "Bitmap image is not valid"},
      {"file header cut", [=] { return cut(good, 10); }, "Stream read error"},
      {"info header cut", [=] { return cut(good, 14 + 30); }, "Stream read error"},
      {"colour table cut", [=] { return cut(good, 14 + 40 + 3 * 4 - 1); }, "Stream read error"},
      {"full colour table expected (colour count 0)",
       [] { return changed([](BmpFile& f) { f.colorsUsed = 0; }); }, "Stream read error"},
      {"core colour table cut",
       [] { return changed([](BmpFile& f) { f.headerSize = 12; }); }, "Stream read error"},
      {"masks after 40-byte header cut", [=] { return cut(bitFields.bytes(), 14 + 40 + 8); },
       "Stream read error"},
      {"header size 20", [] { return changed([](BmpFile& f) { f.headerSize = 20; }); },
       "Bitmap header size 20 is not supported"},
      {"header size 0", [] { return changed([](BmpFile& f) { f.headerSize = 0; }); },
       "Bitmap header size 0 is not supported"},
      {"bit count 2", [] { return changed([](BmpFile& f) { f.bits = 2; }); },
       "Bitmap bit count 2 is not supported"},
      {"bit count 0", [] { return changed([](BmpFile& f) { f.bits = 0; }); },
       "Bitmap bit count 0 is not supported"},
      {"compression 7", [] { return changed([](BmpFile& f) { f.compression = 7; }); },
       "Bitmap compression 7 is not supported"},
      {"JPEG compression (bit count 0)",
       [] { return changed([](BmpFile& f) { f.compression = 4; f.bits = 0; }); },
       "Bitmap compression 4 (JPEG) is not supported"},
      {"PNG compression", [] { return changed([](BmpFile& f) { f.compression = 5; }); },
       "Bitmap compression 5 (PNG) is not supported"},
      {"OS/2 Huffman 1D",
       [] { return changed([](BmpFile& f) { f.headerSize = 64; f.bits = 1; f.compression = 3; }); },
       "Bitmap compression 3 (Huffman 1D) is not supported"},
      {"OS/2 RLE24",
       [] { return changed([](BmpFile& f) { f.headerSize = 64; f.bits = 24; f.compression = 4; }); },
       "Bitmap compression 4 (RLE24) is not supported"},
      {"RLE4 with 8 bits", [] { return changed([](BmpFile& f) { f.compression = kRle4; }); },
       "Bitmap compression RLE4 cannot be used with 8 bits per pixel"},
      {"bit fields with 24 bits",
       [] { return bytesOf(direct(24, 1, 1, {{0}}, {{{0xFF0000, 0xFF00, 0xFF}}})); },
       "Bitmap compression bit fields cannot be used with 24 bits per pixel"},
      {"width 0", [] { return changed([](BmpFile& f) { f.width = 0; }); },
       "Bitmap width 0 is not valid"},
      {"negative width", [] { return changed([](BmpFile& f) { f.width = -3; }); },
       "Bitmap width -3 is not valid"},
      {"height 0", [] { return changed([](BmpFile& f) { f.height = 0; }); },
       "Bitmap height 0 is not valid"},
      {"core width 0", [] { return changed([](BmpFile& f) { f.headerSize = 12; f.width = 0; }); },
       "Bitmap width 0 is not valid"},
      {"top-down RLE",
       [] { return bytesOf(with(rle(kRle8, 2, 2, {K}, {0, 1}), [](BmpFile& f) { f.height = -2; })); },
       "Bitmap with run-length compression cannot be top-down"},
      {"2^28 + 2^14 pixels", [] { return changed([](BmpFile& f) { f.width = 16384; f.height = 16385; }); },
       "Bitmap size 16384 x 16385 is too large"},
      {"top-down height of -2^31",
       [] { return changed([](BmpFile& f) { f.height = INT_MIN; }); },
       "Bitmap size 3 x 2147483648 is too large"},
      {"widest int", [] { return changed([](BmpFile& f) { f.width = INT_MAX; f.height = 1; }); },
       "Bitmap size 2147483647 x 1 is too large"},
      {"red mask zero", [=] { return masks({0, 0x07E0, 0x001F}); },
       "Bitmap colour mask for red is zero"},
      {"masks overlap", [=] { return masks({0xFC00, 0x07E0, 0x001F}); },
       "Bitmap colour masks overlap (0x0000FC00, 0x000007E0, 0x0000001F)"},
      {"mask with a gap", [=] { return masks({0xF800, 0x0660, 0x001F}); },
       "Bitmap colour mask for green (0x00000660) is not one run of bits"},
      {"mask beyond 16 bits", [=] { return masks({0xF800, 0x07E0, 0x1F0000}); },
       "Bitmap colour mask for blue (0x001F0000) does not fit 16 bits per pixel"},
      {"masks inside a 56-byte header",
       [=] { return bytesOf(with(bitFields, [](BmpFile& f) { f.headerSize = 56; f.masks = {{1, 1, 2}}; })); },
       "Bitmap colour masks overlap (0x00000001, 0x00000001, 0x00000002)"},
      {"offset inside the headers",
       [] { return changed([](BmpFile& f) { f.pixelOffset = 20; }); },
       "Bitmap pixel data offset 20 lies inside the headers"},
      {"RLE8 run past a row", [] { return rleData(kRle8, 3, 1, {4, 1, 0, 1}); },
       "Bitmap RLE data runs past the end of a row", false},
      {"RLE8 run after two runs past a row", [] { return rleData(kRle8, 3, 1, {2, 1, 2, 1}); },
       "Bitmap RLE data runs past the end of a row", false},
      {"RLE4 absolute past a row", [] { return rleData(kRle4, 2, 1, {0, 3, 0x11, 0x10}); },
       "Bitmap RLE data runs past the end of a row", false},
      {"RLE delta past a row", [] { return rleData(kRle8, 3, 2, {0, 2, 4, 0}); },
       "Bitmap RLE data runs past the end of a row", false},
      {"RLE delta past the picture", [] { return rleData(kRle8, 3, 2, {0, 2, 0, 3}); },
       "Bitmap RLE data runs past the end of the picture", false},
      {"RLE run after the last row",
       [] { return rleData(kRle8, 1, 1, {1, 1, 0, 0, 1, 1}); },
       "Bitmap RLE data runs past the end of the picture", false},
      {"RLE end of line after the last row", [] { return rleData(kRle8, 1, 1, {0, 0, 0, 0}); },
       "Bitmap RLE data runs past the end of the picture", false},
  };
}

TEST(BmpDecode, MalformedFilesAreRefusedWithTheirOwnMessage) {
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.name);
    const Bytes file = d.file();
    EXPECT_EQ(messageOf([&] { decode(file); }), d.message);
    EXPECT_EQ(messageOf([&] { checkBmp(file); }), d.message);
    if (d.inHeaders) {
      EXPECT_EQ(messageOf([&] { readBmpInfo(file); }), d.message);
    } else {
      EXPECT_NO_THROW(readBmpInfo(file));
    }
  }
}

TEST(BmpDecode, OffsetMayPointIntoTheColourTable) {
  // Three colours stored, but pixel data declared to start at the second: the
  // pixel byte is that entry's blue byte, 0, which indexes red.
  BmpFile f = paletted(8, 1, 1, {R, G, B}, {});
  f.pixelOffset = 14 + 40 + 4;
  expectPicture(decode(f.bytes()), {{R}});
}

// Every prefix of a file either decodes or is refused; none may crash.
TEST(BmpDecode, EveryTruncationDecodesOrIsRefused) {
  for (const Variant& v : variants()) {
    SCOPED_TRACE(v.name);
    const Bytes file = v.file.bytes();
    for (std::size_t n = 0; n <= file.size(); ++n) {
      const Bytes prefix(file.begin(), file.begin() + std::ptrdiff_t(n));
      try {
        const Bitmap image = decode(prefix);
        if (n > 0) {
          EXPECT_EQ(image.width(), v.file.width) << n << " bytes";
        }
      } catch (const UserError&) {
      }
    }
  }
}

// ---- writer -----------------------------------------------------------------

Bitmap randomImage(int width, int height, std::mt19937& rng) {
  Bitmap image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, rng() & 0xFFFFFF);
  return image;
}

TEST(BmpEncode, RoundTripKeepsEveryPixel) {
  std::mt19937 rng(11);
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {3, 2}, {4, 4}, {5, 7}, {17, 1}, {1, 9}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const Bitmap image = randomImage(w, h, rng);
    const Bytes file = encodeBmp24(image);
    EXPECT_EQ(file.size(), 54 + std::size_t((w * 3 + 3) / 4 * 4) * h);
    EXPECT_EQ(decode(file), image);
  }
}

TEST(BmpEncode, WritesBottomUp24BitWith40ByteHeader) {
  Bitmap image(1, 2);
  image.setPixel(0, 0, R);
  image.setPixel(0, 1, B);
  const Bytes file = encodeBmp24(image);
  const BmpInfo info = readBmpInfo(file);
  EXPECT_EQ(info.headerSize, 40u);
  EXPECT_EQ(info.bitsPerPixel, 24);
  EXPECT_FALSE(info.topDown);
  ASSERT_EQ(file.size(), 54u + 8u);
  EXPECT_EQ(file[54], 0xFF);  // bottom row first: blue
  EXPECT_EQ(file[58 + 2], 0xFF);  // then the top row: red
}

TEST(BmpEncode, EmptyImageIsAnEmptyFileThatReadsBack) {
  const Bytes file = encodeBmp24(Bitmap());
  EXPECT_TRUE(file.empty());
  EXPECT_TRUE(decode(file).empty());
}

}  // namespace
