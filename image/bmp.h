#pragma once
// Bitmap (.bmp) files: the project's own decoder and a 24-bit writer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/bitmap.h"

// The compression field of a bitmap info header (4 and 5 are JPEG and PNG,
// which this decoder refuses by name).
constexpr std::uint32_t kBmpRgb = 0;
constexpr std::uint32_t kBmpRle8 = 1;
constexpr std::uint32_t kBmpRle4 = 2;
constexpr std::uint32_t kBmpBitFields = 3;
constexpr std::uint32_t kBmpAlphaBitFields = 6;

// What a bitmap file's headers say, checked before any pixel is decoded.
struct BmpInfo {
  int width = 0;
  int height = 0;         // always positive; topDown tells the row order
  bool topDown = false;
  int bitsPerPixel = 0;   // 1, 4, 8, 16, 24 or 32
  std::uint32_t compression = 0;
  std::uint32_t headerSize = 0;
};

// The fields of a bitmap info header as stored, before any check. `header`
// starts at the header: after the 14-byte file header in a .bmp file, at the
// start of a bitmap embedded in another format (metafiles). A 12-byte core
// header has 16-bit sizes and no compression or colour count (both 0).
struct DibFields {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: top-down
  std::uint32_t planes = 0;
  int bitsPerPixel = 0;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
};

// Throws UserError("Stream read error") when `header` is shorter than the
// fields its size announces (12 bytes for a core header, else 40).
DibFields readDibFields(std::span<const std::uint8_t> header);

// The leading bytes that hold every header and colour table a bitmap file can
// have: file header, the largest info header, masks and 256 colours.
constexpr std::size_t kBmpHeadBytes = 14 + 124 + 12 + 256 * 4;

// Reads and validates the headers of a .bmp file of `fileSize` bytes from its
// first bytes, `head`: the whole file or at least kBmpHeadBytes of it. An empty
// file is a valid 0 x 0 picture. Throws UserError: "Bitmap image is not valid"
// (signature, planes), "Stream read error" (headers or colour table cut short),
// or a message naming what else is wrong. Never allocates pixel memory.
BmpInfo readBmpInfo(std::span<const std::uint8_t> head, std::uint64_t fileSize);
// The same for a whole file in memory.
BmpInfo readBmpInfo(std::span<const std::uint8_t> file);

// True when a file whose headers passed can still be refused for its pixel data
// (run-length data is checked run by run); uncompressed data never fails.
bool bmpDataCanFail(const BmpInfo& info);

// Everything decodeBmp would refuse, without decoding or allocating pixel memory:
// the headers, then run-length data. Its cost follows the file's size, not the
// picture's.
BmpInfo checkBmp(std::span<const std::uint8_t> file);

// Decodes a whole .bmp file into a 24-bit working image whose bitsPerPixel()
// records the file's depth. Pixel data cut short (or a pixel data offset at or
// past the end of the file) leaves the missing pixels black; they cost no memory
// until written.
Bitmap decodeBmp(std::span<const std::uint8_t> file);

// A 24-bit, bottom-up, uncompressed .bmp file of the image: the header, then the
// rows from the bottom, each followed by bmp24RowPadding zero bytes. An empty
// image is an empty file (no header).
std::vector<std::uint8_t> encodeBmp24(const Bitmap& image);
std::vector<std::uint8_t> bmp24Header(const Bitmap& image);
std::size_t bmp24RowPadding(const Bitmap& image);
