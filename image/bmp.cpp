#include "image/bmp.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "image/little_endian.h"
#include "image/user_error.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;  // 16-bit sizes, 3-byte palette entries
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kHeaderSizes[] = {12, 40, 52, 56, 64, 108, 124};

// ---- reading -------------------------------------------------------------

[[noreturn]] void streamReadError() { throw UserError("Stream read error"); }
[[noreturn]] void notValid() { throw UserError("Bitmap image is not valid"); }

// The leading bytes of a file (all of it, or at least kBmpHeadBytes) and its size.
struct Head {
  Bytes bytes;
  std::uint64_t fileSize = 0;
};

// Headers and colour table must be there in full; a short file is a read error.
// (A head shorter than the caller promised reads as a short file, never past its end.)
void requireBytes(const Head& head, std::uint64_t end) {
  if (head.fileSize < end || head.bytes.size() < end) streamReadError();
}
void requireBytes(Bytes bytes, std::uint64_t end) {
  if (bytes.size() < end) streamReadError();
}

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// ---- colour masks --------------------------------------------------------

// One channel of a 16- or 32-bit pixel: its bits, and a table widening them to
// 8 bits by bit replication, so the largest value of any width gives 255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;  // channel width, at most 8: wider channels keep their top 8 bits
  std::array<std::uint8_t, 256> widen{};

  std::uint8_t of(std::uint32_t pixel) const {
    std::uint32_t v = (pixel & mask) >> shift;
    return widen[v];
  }
};

int lowestBit(std::uint32_t m) { int s = 0; while (!(m & 1u)) { m >>= 1; ++s; } return s; }
int bitCount(std::uint32_t m) { int n = 0; for (; m; m &= m - 1) ++n; return n; }

std::uint8_t replicateTo8(std::uint32_t v, int bits) {
  std::uint32_t out = 0;
  int have = 0;
  while (have < 8) {
    out = (out << bits) | v;
    have += bits;
  }
  return static_cast<std::uint8_t>(out >> (have - 8));
}

// A channel of more than 8 bits keeps its top 8: the mask drops the low bits.
Channel makeChannel(std::uint32_t mask) {
  Channel c;
  c.shift = lowestBit(mask);
  c.bits = bitCount(mask);
  if (c.bits > 8) {
    c.shift += c.bits - 8;
    c.bits = 8;
  }
  c.mask = mask & (0xFFu << c.shift);
  for (std::uint32_t v = 0; v < (1u << c.bits); ++v) c.widen[v] = replicateTo8(v, c.bits);
  return c;
}

void checkMasks(const std::array<std::uint32_t, 3>& masks, int bitsPerPixel) {
  static const char* const names[] = {"red", "green", "blue"};
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t m = masks[i];
    const std::string which = std::string("Bitmap colour mask for ") + names[i];
    if (m == 0) throw UserError(which + " is zero");
    if (bitsPerPixel < 32 && (m >> bitsPerPixel) != 0)
      throw UserError(which + " (" + hex(m) + ") does not fit " +
                      std::to_string(bitsPerPixel) + " bits per pixel");
    const std::uint32_t shifted = m >> lowestBit(m);
    if ((shifted & (shifted + 1)) != 0)
      throw UserError(which + " (" + hex(m) + ") is not one run of bits");
  }
  if ((masks[0] & masks[1]) || (masks[0] & masks[2]) || (masks[1] & masks[2]))
    throw UserError("Bitmap colour masks overlap (" + hex(masks[0]) + ", " + hex(masks[1]) +
                    ", " + hex(masks[2]) + ")");
}

// ---- headers -------------------------------------------------------------

// Everything decoding needs, checked: the public info plus masks, palette and offset.
struct BmpLayout {
  BmpInfo info;
  std::array<Channel, 3> channels;  // red, green, blue; for 16- and 32-bit pictures
  // Blue, green, red per index; indexes past the file's colour table stay black.
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  std::uint32_t pixelOffset = 0;
};

// OS/2 headers of 64 bytes give 3 and 4 their own meanings.
std::string compressionName(std::uint32_t c, std::uint32_t headerSize, int bits) {
  const bool os2 = headerSize == 64;
  switch (c) {
    case kBmpRgb: return "none";
    case kBmpRle8: return "RLE8";
    case kBmpRle4: return "RLE4";
    case kBmpBitFields: return os2 && bits == 1 ? "3 (Huffman 1D)" : "bit fields";
    case 4: return os2 && bits == 24 ? "4 (RLE24)" : "4 (JPEG)";
    case 5: return "5 (PNG)";
    default: return std::to_string(c);
  }
}

// Compressions this decoder does not know, refused before the bit count so a
// JPEG or PNG inside a bitmap file (bit count 0) is called what it is.
void checkCompressionKnown(std::uint32_t compression, std::uint32_t headerSize, int bits) {
  const bool os2Special = headerSize == 64 && compression == kBmpBitFields && bits == 1;
  if (compression > kBmpBitFields || os2Special)
    throw UserError("Bitmap compression " + compressionName(compression, headerSize, bits) +
                    " is not supported");
}

void checkCompressionFits(std::uint32_t compression, int bits) {
  const bool fits = (compression == kBmpRgb) || (compression == kBmpRle8 && bits == 8) ||
                    (compression == kBmpRle4 && bits == 4) ||
                    (compression == kBmpBitFields && (bits == 16 || bits == 32));
  if (!fits)
    throw UserError("Bitmap compression " + compressionName(compression, 0, bits) +
                    " cannot be used with " + std::to_string(bits) + " bits per pixel");
}

void checkBitCount(int bits) {
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw UserError("Bitmap bit count " + std::to_string(bits) + " is not supported");
}

void checkHeaderSize(std::uint32_t size) {
  if (std::find(std::begin(kHeaderSizes), std::end(kHeaderSizes), size) == std::end(kHeaderSizes))
    throw UserError("Bitmap header size " + std::to_string(size) + " is not supported");
}

// Width and height as the header has them (height signed: negative is top-down).
void checkSize(std::int64_t width, std::int64_t height, std::uint32_t compression) {
  if (width <= 0) throw UserError("Bitmap width " + std::to_string(width) + " is not valid");
  if (height == 0) throw UserError("Bitmap height 0 is not valid");
  if (height < 0 && (compression == kBmpRle8 || compression == kBmpRle4))
    throw UserError("Bitmap with run-length compression cannot be top-down");
  const std::int64_t rows = height < 0 ? -height : height;
  if (width * rows > Bitmap::maxPixels)
    throw UserError("Bitmap size " + std::to_string(width) + " x " + std::to_string(rows) +
                    " is too large");
}

std::array<Channel, 3> readChannels(const Head& head, std::size_t maskAt, const BmpInfo& info) {
  const Bytes file = head.bytes;
  std::array<std::uint32_t, 3> masks = {0x7C00, 0x03E0, 0x001F};  // 16-bit default: 5-5-5
  if (info.bitsPerPixel == 32) masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
  if (info.compression == kBmpBitFields) {
    requireBytes(head, maskAt + 12);
    masks = {readU32LE(file, maskAt), readU32LE(file, maskAt + 4), readU32LE(file, maskAt + 8)};
    checkMasks(masks, info.bitsPerPixel);
  }
  return {makeChannel(masks[0]), makeChannel(masks[1]), makeChannel(masks[2])};
}

// Reads the colour table that starts at `at`.
void readPalette(const Head& head, std::uint64_t at, std::uint32_t colorsUsed, bool core,
                 BmpLayout& layout) {
  const Bytes file = head.bytes;
  const int bits = layout.info.bitsPerPixel;
  if (bits > 8) return;
  const std::uint32_t full = 1u << bits;
  // More entries than the depth can index are never used; they are not read.
  const std::uint32_t count = (core || colorsUsed == 0) ? full : std::min(colorsUsed, full);
  const std::uint32_t entrySize = core ? 3 : 4;
  const std::uint64_t end = at + std::uint64_t(count) * entrySize;
  requireBytes(head, end);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t p = at + std::size_t(i) * entrySize;
    layout.palette[i] = {file[p], file[p + 1], file[p + 2]};
  }
}

// The offset may point into the colour table, never into the headers. At or
// past the end of the file it only means the pixel data is cut short: all of it.
void checkPixelOffset(std::uint32_t offset, std::uint64_t headersEnd) {
  if (offset < headersEnd)
    throw UserError("Bitmap pixel data offset " + std::to_string(offset) +
                    " lies inside the headers");
}

BmpLayout parseHeaders(const Head& head) {
  BmpLayout layout;
  const Bytes file = head.bytes;
  if (head.fileSize == 0) return layout;  // an empty file is an empty picture

  // Signature first, on whatever bytes there are, so a file of another kind is
  // called invalid rather than short.
  if (file.empty() || file[0] != 'B' || (file.size() > 1 && file[1] != 'M')) notValid();
  requireBytes(head, kFileHeaderSize + 4);
  const std::uint32_t headerSize = readU32LE(file, kFileHeaderSize);
  checkHeaderSize(headerSize);
  requireBytes(head, kFileHeaderSize + headerSize);

  const DibFields f = readDibFields(file.subspan(kFileHeaderSize));
  if (f.planes != 1) notValid();
  checkCompressionKnown(f.compression, headerSize, f.bitsPerPixel);
  checkBitCount(f.bitsPerPixel);
  checkCompressionFits(f.compression, f.bitsPerPixel);
  checkSize(f.width, f.height, f.compression);

  BmpInfo& info = layout.info;
  info.headerSize = headerSize;
  info.bitsPerPixel = f.bitsPerPixel;
  info.compression = f.compression;
  info.width = static_cast<int>(f.width);
  info.topDown = f.height < 0;
  info.height = static_cast<int>(f.height < 0 ? -f.height : f.height);

  // Masks follow a 40-byte header, or sit inside the larger ones.
  std::uint64_t headersEnd = kFileHeaderSize + headerSize;
  if (info.bitsPerPixel == 16 || info.bitsPerPixel == 32)
    layout.channels = readChannels(head, kFileHeaderSize + kInfoHeaderSize, info);
  if (headerSize == kInfoHeaderSize && info.compression == kBmpBitFields) headersEnd += 12;

  readPalette(head, headersEnd, f.colorsUsed, headerSize == kCoreHeaderSize, layout);
  layout.pixelOffset = readU32LE(file, 10);
  checkPixelOffset(layout.pixelOffset, headersEnd);
  return layout;
}

// ---- uncompressed rows ---------------------------------------------------

void putColour(std::uint8_t* dst, const std::array<std::uint8_t, 3>& bgr) {
  dst[0] = bgr[0];
  dst[1] = bgr[1];
  dst[2] = bgr[2];
}

// Decodes the first `count` pixels of one file row into a 24-bit image row.
void decodeRow(const BmpLayout& l, const std::uint8_t* src, int count, std::uint8_t* dst) {
  const auto& [red, green, blue] = l.channels;
  switch (l.info.bitsPerPixel) {
    case 1:
      // A byte at a time: eight pixels, the highest bit first.
      for (int x = 0; x < count; x += 8) {
        const std::uint8_t byte = src[x >> 3];
        const int n = std::min(8, count - x);
        for (int i = 0; i < n; ++i) putColour(dst + 3 * (x + i), l.palette[(byte >> (7 - i)) & 1]);
      }
      break;
    case 4:
      // A byte at a time: two pixels, the high nibble first.
      for (int x = 0; x + 1 < count; x += 2) {
        const std::uint8_t byte = src[x >> 1];
        putColour(dst + 3 * x, l.palette[byte >> 4]);
        putColour(dst + 3 * x + 3, l.palette[byte & 0xF]);
      }
      if (count & 1) putColour(dst + 3 * (count - 1), l.palette[src[(count - 1) >> 1] >> 4]);
      break;
    case 8:
      for (int x = 0; x < count; ++x) putColour(dst + 3 * x, l.palette[src[x]]);
      break;
    case 16:
      for (int x = 0; x < count; ++x) {
        const std::uint32_t v = readU16LE(src + 2 * x);
        dst[3 * x] = blue.of(v);
        dst[3 * x + 1] = green.of(v);
        dst[3 * x + 2] = red.of(v);
      }
      break;
    case 24:
      std::copy(src, src + 3 * std::size_t(count), dst);
      break;
    case 32:
      for (int x = 0; x < count; ++x) {
        const std::uint32_t v = readU32LE(src + 4 * x);
        dst[3 * x] = blue.of(v);
        dst[3 * x + 1] = green.of(v);
        dst[3 * x + 2] = red.of(v);
      }
      break;
  }
}

int imageRow(const BmpInfo& info, std::int64_t fileRow) {
  return static_cast<int>(info.topDown ? fileRow : info.height - 1 - fileRow);
}

void decodeUncompressed(const BmpLayout& l, Bytes data, Bitmap& out) {
  const BmpInfo& info = l.info;
  // File rows are padded to a multiple of 4 bytes.
  const std::int64_t stride = (std::int64_t(info.width) * info.bitsPerPixel + 31) / 32 * 4;
  for (std::int64_t r = 0; r < info.height; ++r) {
    const std::int64_t start = r * stride;
    if (start >= std::int64_t(data.size())) break;  // cut short: the rest stays black
    const std::int64_t avail = std::min<std::int64_t>(stride, std::int64_t(data.size()) - start);
    const int whole = static_cast<int>(
        std::min<std::int64_t>(info.width, avail * 8 / info.bitsPerPixel));
    decodeRow(l, data.data() + start, whole, out.row(imageRow(info, r)));
  }
}

// ---- run-length rows -----------------------------------------------------

// Bottom-up RLE4/RLE8 stream. Pixels it never sets stay black; data ending
// before the end-of-bitmap code leaves the rest black too. Without an image it
// only checks the runs, at the cost of the data's size rather than the picture's.
class RleDecoder {
 public:
  RleDecoder(const BmpLayout& l, Bytes data, Bitmap* out)
      : l_(l), data_(data), out_(out), nibbles_(l.info.compression == kBmpRle4) {}

  void run() {
    while (has(2)) {
      const std::uint8_t count = data_[pos_], value = data_[pos_ + 1];
      pos_ += 2;
      if (count > 0) {
        encodedRun(count, value);
      } else if (value == 0) {
        endOfLine();
      } else if (value == 1) {
        return;  // end of bitmap
      } else if (value == 2) {
        if (!has(2)) return;
        delta(data_[pos_], data_[pos_ + 1]);
        pos_ += 2;
      } else if (!absoluteRun(value)) {
        return;
      }
    }
  }

 private:
  bool has(std::size_t n) const { return data_.size() - pos_ >= n; }

  void checkRoom(int n) const {
    if (row_ >= l_.info.height) throw UserError("Bitmap RLE data runs past the end of the picture");
    if (x_ + n > l_.info.width) throw UserError("Bitmap RLE data runs past the end of a row");
  }

  void put(std::uint8_t index) {
    if (out_) putColour(out_->row(imageRow(l_.info, row_)) + 3 * std::size_t(x_), l_.palette[index]);
    ++x_;
  }

  void encodedRun(int count, std::uint8_t value) {
    checkRoom(count);
    for (int i = 0; i < count; ++i)
      put(nibbles_ ? ((i & 1) ? value & 0xF : value >> 4) : value);
  }

  void endOfLine() {
    if (row_ >= l_.info.height) throw UserError("Bitmap RLE data runs past the end of the picture");
    x_ = 0;
    ++row_;
  }

  void delta(int dx, int dy) {
    if (x_ + dx > l_.info.width) throw UserError("Bitmap RLE data runs past the end of a row");
    if (row_ + dy > l_.info.height)
      throw UserError("Bitmap RLE data runs past the end of the picture");
    x_ += dx;
    row_ += dy;
  }

  // `count` literal pixels, padded to a 16-bit boundary; false when cut short.
  bool absoluteRun(int count) {
    checkRoom(count);
    const std::size_t bytes = nibbles_ ? (std::size_t(count) + 1) / 2 : std::size_t(count);
    const std::size_t avail = std::min(bytes, data_.size() - pos_);
    const std::uint8_t* src = data_.data() + pos_;
    const int whole = static_cast<int>(nibbles_ ? std::min<std::size_t>(count, avail * 2) : avail);
    for (int i = 0; i < whole; ++i)
      put(nibbles_ ? ((i & 1) ? src[i >> 1] & 0xF : src[i >> 1] >> 4) : src[i]);
    if (avail < bytes) return false;
    pos_ = std::min(data_.size(), pos_ + bytes + (bytes & 1));
    return true;
  }

  const BmpLayout& l_;
  Bytes data_;
  Bitmap* out_;
  const bool nibbles_;
  std::size_t pos_ = 0;
  int x_ = 0;
  int row_ = 0;  // file row: 0 is the bottom of the picture
};

bool isRunLength(const BmpLayout& l) {
  return l.info.compression == kBmpRle8 || l.info.compression == kBmpRle4;
}

// The pixel data: from the offset to the end of the file, none when the offset
// lies at or past the end.
Bytes pixelData(Bytes file, const BmpLayout& l) {
  return l.pixelOffset < file.size() ? file.subspan(l.pixelOffset) : Bytes();
}

}  // namespace

DibFields readDibFields(std::span<const std::uint8_t> header) {
  requireBytes(header, 4);
  DibFields f;
  f.headerSize = readU32LE(header, 0);
  if (f.headerSize == kCoreHeaderSize) {
    requireBytes(header, kCoreHeaderSize);
    f.width = readU16LE(header, 4);
    f.height = readU16LE(header, 6);
    f.planes = readU16LE(header, 8);
    f.bitsPerPixel = readU16LE(header, 10);
  } else {
    requireBytes(header, kInfoHeaderSize);
    f.width = readI32LE(header, 4);
    f.height = readI32LE(header, 8);
    f.planes = readU16LE(header, 12);
    f.bitsPerPixel = readU16LE(header, 14);
    f.compression = readU32LE(header, 16);
    f.colorsUsed = readU32LE(header, 32);
  }
  return f;
}

BmpInfo readBmpInfo(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
  return parseHeaders({head, fileSize}).info;
}

BmpInfo readBmpInfo(std::span<const std::uint8_t> file) { return readBmpInfo(file, file.size()); }

bool bmpDataCanFail(const BmpInfo& info) {
  return info.compression == kBmpRle8 || info.compression == kBmpRle4;
}

BmpInfo checkBmp(std::span<const std::uint8_t> file) {
  const BmpLayout layout = parseHeaders({file, file.size()});
  if (isRunLength(layout)) RleDecoder(layout, pixelData(file, layout), nullptr).run();
  return layout.info;
}

Bitmap decodeBmp(std::span<const std::uint8_t> file) {
  const BmpLayout layout = parseHeaders({file, file.size()});
  const BmpInfo& info = layout.info;
  if (info.width == 0) {
    Bitmap empty;
    empty.setBitsPerPixel(0);
    return empty;
  }
  // A new image is black without being cleared (zero pages): the decoder writes
  // each pixel the file holds once, and what it does not hold costs nothing.
  Bitmap out(info.width, info.height, clBlack, info.bitsPerPixel);
  const Bytes data = pixelData(file, layout);
  if (isRunLength(layout)) {
    RleDecoder(layout, data, &out).run();
  } else {
    decodeUncompressed(layout, data, out);
  }
  return out;
}

// ---- writer --------------------------------------------------------------

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

std::size_t bmp24RowPadding(const Bitmap& image) { return (4 - image.rowBytes() % 4) % 4; }

// An empty image becomes an empty file, which reads back as an empty picture;
// a header cannot describe a 0 x 0 bitmap.
std::vector<std::uint8_t> bmp24Header(const Bitmap& image) {
  if (image.empty()) return {};
  const std::uint32_t stride = static_cast<std::uint32_t>(image.rowBytes() + bmp24RowPadding(image));
  const std::uint32_t pixelBytes = stride * static_cast<std::uint32_t>(image.height());
  const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize;
  std::vector<std::uint8_t> out;
  out.reserve(offset);
  out.push_back('B');
  out.push_back('M');
  put32(out, offset + pixelBytes);
  put32(out, 0);  // reserved
  put32(out, offset);
  put32(out, kInfoHeaderSize);
  put32(out, static_cast<std::uint32_t>(image.width()));
  put32(out, static_cast<std::uint32_t>(image.height()));  // positive: bottom-up
  put16(out, 1);                                           // planes
  put16(out, 24);
  put32(out, kBmpRgb);
  put32(out, pixelBytes);
  put32(out, 2835);  // 72 dpi, in pixels per metre
  put32(out, 2835);
  put32(out, 0);  // colours used
  put32(out, 0);  // colours important
  return out;
}

std::vector<std::uint8_t> encodeBmp24(const Bitmap& image) {
  std::vector<std::uint8_t> out = bmp24Header(image);
  if (image.empty()) return out;
  const std::size_t padding = bmp24RowPadding(image);
  out.reserve(out.size() + (image.rowBytes() + padding) * std::size_t(image.height()));
  for (int y = image.height() - 1; y >= 0; --y) {
    const std::uint8_t* row = image.row(y);
    out.insert(out.end(), row, row + image.rowBytes());
    out.resize(out.size() + padding, 0);
  }
  return out;
}
