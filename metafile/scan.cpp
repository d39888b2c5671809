#include "metafile/scan.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/bmp.h"
#include "image/little_endian.h"
#include "image/user_error.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

[[noreturn]] void invalid() { throw UserError("Metafile is not valid"); }

void require(bool ok) {
  if (!ok) invalid();
}

// Little-endian reads; every read past the span's end refuses the file.
std::uint16_t u16(Bytes b, std::size_t at) {
  require(at <= b.size() && b.size() - at >= 2);
  return readU16LE(b, at);
}
std::uint32_t u32(Bytes b, std::size_t at) {
  require(at <= b.size() && b.size() - at >= 4);
  return readU32LE(b, at);
}
std::int16_t i16(Bytes b, std::size_t at) { return static_cast<std::int16_t>(u16(b, at)); }
std::int32_t i32(Bytes b, std::size_t at) { return static_cast<std::int32_t>(u32(b, at)); }

// [offset, offset + size) lies inside a block of `total` bytes (64-bit sums, no wrap).
bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
  return offset <= total && size <= total - offset;
}

bool canvasWithinCaps(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= metafileMaxSide && height <= metafileMaxSide &&
         width * height <= metafileMaxPixels;
}

// ---------------------------------------------------------------------------
// Embedded device-independent bitmaps (both formats)


struct DibHeader {
  std::int64_t width = 0;
  std::int64_t height = 0;  // absolute value
  int bitCount = 0;
  std::uint32_t compression = kBmpRgb;
  std::uint64_t colourTableBytes = 0;  // colour table plus any bit-field masks
  std::uint32_t headerSize = 0;
};

// Reads a BITMAPINFOHEADER (or the old 12-byte core header) and checks that its
// dimensions stay within the caps. `entrySize` is 2 for palette-index colour
// tables, else 4 (3 for core headers).
DibHeader readDibHeader(Bytes info, int entrySize) {
  // The header's fields as image/bmp.h reads them; the rules below are the
  // embedding formats' own (palette-index colour tables, no file header).
  require(info.size() >= 4);
  const std::uint32_t headerSize = u32(info, 0);
  require(headerSize == 12 || (headerSize >= 40 && headerSize <= info.size()));
  require(info.size() >= headerSize);
  const DibFields f = readDibFields(info);
  DibHeader h;
  h.headerSize = f.headerSize;
  h.width = f.width;
  h.height = std::abs(f.height);
  h.bitCount = f.bitsPerPixel;
  h.compression = f.compression;
  if (h.headerSize == 12) {
    entrySize = entrySize == 2 ? 2 : 3;
    if (h.bitCount <= 8) {
      h.colourTableBytes = (std::uint64_t{1} << h.bitCount) * static_cast<std::uint64_t>(entrySize);
    }
  } else {
    require(f.colorsUsed <= 65536);
    std::uint64_t entries = f.colorsUsed;
    if (entries == 0 && h.bitCount >= 1 && h.bitCount <= 8) entries = 1u << h.bitCount;
    h.colourTableBytes = entries * static_cast<std::uint64_t>(entrySize);
    // Masks follow a 40-byte header; longer headers hold them inside.
    if (h.headerSize == 40 && (h.compression == kBmpBitFields || h.compression == kBmpAlphaBitFields)) {
      h.colourTableBytes += h.compression == kBmpBitFields ? 12 : 16;
    }
  }
  const int depth = h.bitCount;
  require(depth == 0 || depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 ||
          depth == 32);
  require(h.width > 0 && h.height > 0 && h.width <= 65536 && h.height <= 65536 &&
          h.width * h.height <= metafileMaxPixels);
  return h;
}

// Uncompressed rows are padded to 4 bytes; they must all be present.
void checkDibBits(const DibHeader& h, std::uint64_t bitsSize) {
  if (h.compression != kBmpRgb && h.compression != kBmpBitFields &&
      h.compression != kBmpAlphaBitFields) {
    return;
  }
  require(h.bitCount != 0);
  const std::uint64_t stride = (static_cast<std::uint64_t>(h.width) * h.bitCount + 31) / 32 * 4;
  require(stride * static_cast<std::uint64_t>(h.height) <= bitsSize);
}

// A DIB given as header-plus-colours and pixel bits held apart (enhanced metafiles).
void checkSplitDib(Bytes info, Bytes bits, int entrySize) {
  const DibHeader h = readDibHeader(info, entrySize);
  require(fits(h.headerSize, h.colourTableBytes, info.size()));
  checkDibBits(h, bits.size());
}

// A packed DIB: header, colours and bits one after the other (metafiles).
void checkPackedDib(Bytes dib, int entrySize) {
  const DibHeader h = readDibHeader(dib, entrySize);
  require(fits(h.headerSize, h.colourTableBytes, dib.size()));
  checkDibBits(h, dib.size() - h.headerSize - h.colourTableBytes);
}

// ---------------------------------------------------------------------------
// Enhanced metafiles

constexpr std::uint32_t kEmrHeader = 1;
constexpr std::uint32_t kEmrEof = 14;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::size_t kEmfHeaderMinSize = 88;

// Smallest size of each record type that carries fixed fields after the
// 8-byte type-and-size prefix; types not listed need nothing more.
std::uint32_t emfMinimumSize(std::uint32_t type) {
  switch (type) {
    case 2: case 3: case 4: case 5: case 6:            // POLYBEZIER .. POLYLINETO
    case 85: case 86: case 87: case 88: case 89:       // their 16-bit forms
    case 56: case 92:                                  // POLYDRAW, POLYDRAW16
      return 28;
    case 7: case 8: case 90: case 91:                  // POLYPOLYLINE/GON (16)
      return 32;
    case 9: case 10: case 11: case 12: case 13:        // window/viewport ext/org, brush org
    case 26: case 27: case 54:                         // OFFSETCLIPRGN, MOVETOEX, LINETO
      return 16;
    case 14: return 20;                                // EOF
    case 15: return 20;                                // SETPIXELV
    case 16: case 17: case 18: case 19: case 20: case 21: case 22:
    case 24: case 25: case 34: case 37: case 40: case 48:
    case 57: case 58: case 67: case 98: case 100: case 101: case 115:
      return 12;
    case 23: return 32;                                // SETCOLORADJUSTMENT
    case 29: case 30: case 42: case 43: case 53:       // clip rects, ELLIPSE, RECTANGLE, EXTFLOODFILL
    case 31: case 32:                                  // SCALE*EXTEX
    case 62: case 63: case 64:                         // FILL/STROKE paths
      return 24;
    case 35: return 32;                                // SETWORLDTRANSFORM
    case 36: return 36;                                // MODIFYWORLDTRANSFORM
    case 38: return 28;                                // CREATEPEN
    case 39: return 24;                                // CREATEBRUSHINDIRECT
    case 41: return 28;                                // ANGLEARC
    case 44: return 32;                                // ROUNDRECT
    case 45: case 46: case 47: case 55: return 40;     // ARC, CHORD, PIE, ARCTO
    case 49: return 16;                                // CREATEPALETTE
    case 50: return 20;                                // SETPALETTEENTRIES
    case 51: return 16;                                // RESIZEPALETTE
    case 70: return 12;                                // COMMENT
    case 71: return 32;                                // FILLRGN
    case 72: return 40;                                // FRAMERGN
    case 73: case 74: return 28;                       // INVERTRGN, PAINTRGN
    case 75: return 16;                                // EXTSELECTCLIPRGN
    case 76: return 100;                               // BITBLT
    case 77: return 108;                               // STRETCHBLT
    case 78: return 128;                               // MASKBLT
    case 79: return 140;                               // PLGBLT
    case 80: return 76;                                // SETDIBITSTODEVICE
    case 81: return 80;                                // STRETCHDIBITS
    case 82: return 104;                               // EXTCREATEFONTINDIRECTW
    case 83: case 84: return 76;                       // EXTTEXTOUTA/W
    case 93: case 94: return 32;                       // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
    case 95: return 52;                                // EXTCREATEPEN
    case 99: return 340;                               // CREATECOLORSPACE
    case 104: return 48;                               // PIXELFORMAT
    case 108: return 36;                               // SMALLTEXTOUT
    case 114: case 116: return 108;                    // ALPHABLEND, TRANSPARENTBLT
    case 118: return 36;                               // GRADIENTFILL
    case 122: return 608;                              // CREATECOLORSPACEW
    default: return 8;
  }
}

// Region data: a 32-byte header and nCount rectangles.
void checkEmfRegion(Bytes rec, std::size_t sizeAt, std::size_t dataAt) {
  const std::uint32_t size = u32(rec, sizeAt);
  require(fits(dataAt, size, rec.size()) && size >= 32);
  const std::uint32_t count = u32(rec, dataAt + 8);
  require(32 + std::uint64_t{count} * 16 <= size);
}

void checkEmfDib(Bytes rec, std::size_t fieldsAt, int entrySize) {
  const std::uint32_t offBmi = u32(rec, fieldsAt);
  const std::uint32_t cbBmi = u32(rec, fieldsAt + 4);
  const std::uint32_t offBits = u32(rec, fieldsAt + 8);
  const std::uint32_t cbBits = u32(rec, fieldsAt + 12);
  if (cbBmi == 0) return;  // no source bitmap (pattern-only raster operation)
  require(offBmi >= 8 && fits(offBmi, cbBmi, rec.size()) && fits(offBits, cbBits, rec.size()));
  checkSplitDib(rec.subspan(offBmi, cbBmi), rec.subspan(offBits, cbBits), entrySize);
}

int usageEntrySize(std::uint32_t usage) { return usage == 1 ? 2 : 4; }  // DIB_PAL_COLORS

void checkEmfPoints(Bytes rec, std::size_t pointSize) {
  const std::uint32_t count = u32(rec, 24);
  require(28 + std::uint64_t{count} * pointSize <= rec.size());
}

void checkEmfPolyPoly(Bytes rec, std::size_t pointSize) {
  const std::uint32_t polys = u32(rec, 24);
  const std::uint32_t points = u32(rec, 28);
  require(32 + std::uint64_t{polys} * 4 + std::uint64_t{points} * pointSize <= rec.size());
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < polys; ++i) sum += u32(rec, 32 + std::size_t{i} * 4);
  require(sum <= points);
}

void checkEmfText(Bytes rec, std::size_t charSize) {
  const std::uint32_t chars = u32(rec, 44);
  const std::uint32_t offString = u32(rec, 48);
  const std::uint32_t offDx = u32(rec, 72);
  if (chars == 0) return;
  require(fits(offString, std::uint64_t{chars} * charSize, rec.size()));
  if (offDx != 0) require(fits(offDx, std::uint64_t{chars} * 4, rec.size()));
}

void checkEmfSmallText(Bytes rec) {
  const std::uint32_t chars = u32(rec, 16);
  const std::uint32_t options = u32(rec, 20);
  const std::uint64_t rect = (options & 0x100) ? 0 : 16;         // ETO_NO_RECT
  const std::uint64_t charSize = (options & 0x200) ? 1 : 2;      // ETO_SMALL_CHARS
  require(36 + rect + std::uint64_t{chars} * charSize <= rec.size());
}

void checkEmfGradient(Bytes rec) {
  const std::uint32_t vertices = u32(rec, 24);
  const std::uint32_t shapes = u32(rec, 28);
  const std::uint32_t mode = u32(rec, 32);
  const std::uint64_t indices = mode == 2 ? 3 : 2;  // GRADIENT_FILL_TRIANGLE
  const std::uint64_t vertexEnd = 36 + std::uint64_t{vertices} * 16;
  require(vertexEnd + std::uint64_t{shapes} * indices * 4 <= rec.size());
  for (std::uint64_t i = 0; i < std::uint64_t{shapes} * indices; ++i) {
    require(u32(rec, vertexEnd + i * 4) < vertices);
  }
}

void checkEmfRecord(std::uint32_t type, Bytes rec) {
  require(rec.size() >= emfMinimumSize(type));
  switch (type) {
    case 2: case 3: case 4: case 5: case 6: checkEmfPoints(rec, 8); break;
    case 85: case 86: case 87: case 88: case 89: checkEmfPoints(rec, 4); break;
    case 56: checkEmfPoints(rec, 9); break;   // points and one type byte each
    case 92: checkEmfPoints(rec, 5); break;
    case 7: case 8: checkEmfPolyPoly(rec, 8); break;
    case 90: case 91: checkEmfPolyPoly(rec, 4); break;
    case 49: require(16 + std::uint64_t{u16(rec, 14)} * 4 <= rec.size()); break;
    case 50: require(20 + std::uint64_t{u32(rec, 16)} * 4 <= rec.size()); break;
    case 14: {  // EOF: an optional palette inside the record
      const std::uint32_t entries = u32(rec, 8);
      if (entries != 0) require(fits(u32(rec, 12), std::uint64_t{entries} * 4, rec.size()));
      break;
    }
    case 70: require(fits(12, u32(rec, 8), rec.size())); break;
    case 71: checkEmfRegion(rec, 24, 32); break;
    case 72: checkEmfRegion(rec, 24, 40); break;
    case 73: case 74: checkEmfRegion(rec, 24, 28); break;
    case 75: {
      const std::uint32_t size = u32(rec, 8);
      if (size != 0) checkEmfRegion(rec, 8, 16);  // empty data resets the clip (RGN_COPY)
      break;
    }
    case 76: case 77: case 114: case 116: checkEmfDib(rec, 84, usageEntrySize(u32(rec, 80))); break;
    case 78:
      checkEmfDib(rec, 84, usageEntrySize(u32(rec, 80)));
      checkEmfDib(rec, 112, 4);
      break;
    case 79:
      checkEmfDib(rec, 96, usageEntrySize(u32(rec, 92)));
      checkEmfDib(rec, 124, 4);
      break;
    case 80: checkEmfDib(rec, 48, usageEntrySize(u32(rec, 64))); break;
    case 81: checkEmfDib(rec, 48, usageEntrySize(u32(rec, 64))); break;
    case 83: checkEmfText(rec, 1); break;
    case 84: checkEmfText(rec, 2); break;
    case 93: case 94: checkEmfDib(rec, 16, usageEntrySize(u32(rec, 12))); break;
    case 95:
      require(52 + std::uint64_t{u32(rec, 48)} * 4 <= rec.size());
      checkEmfDib(rec, 12, 4);
      break;
    case 108: checkEmfSmallText(rec); break;
    case 118: checkEmfGradient(rec); break;
    case 122: require(fits(608, u32(rec, 604), rec.size())); break;
    default: break;
  }
}

// Walks the records; returns the end of the end-of-file record.
std::size_t walkEmfRecords(Bytes bytes) {
  std::size_t offset = 0;
  for (std::uint32_t count = 0;; ++count) {
    require(count < metafileMaxRecords);
    const std::uint32_t type = u32(bytes, offset);
    const std::uint32_t size = u32(bytes, offset + 4);
    require(size >= 8 && size % 4 == 0 && fits(offset, size, bytes.size()));
    require((type == kEmrHeader) == (offset == 0));
    if (offset != 0) checkEmfRecord(type, bytes.subspan(offset, size));
    offset += size;
    if (type == kEmrEof) return offset;
  }
}

}  // namespace

EmfLayout scanEnhancedMetafile(Bytes bytes) {
  require(bytes.size() >= kEmfHeaderMinSize);
  require(u32(bytes, 0) == kEmrHeader && u32(bytes, 40) == kEmfSignature);
  const std::uint32_t headerSize = u32(bytes, 4);
  require(headerSize >= kEmfHeaderMinSize);
  require(u32(bytes, 52) <= metafileMaxRecords);  // nRecords
  // The description (UTF-16) lies inside the header record.
  const std::uint32_t descriptionChars = u32(bytes, 60), descriptionAt = u32(bytes, 64);
  if (descriptionChars != 0) {
    require(descriptionAt >= kEmfHeaderMinSize &&
            fits(descriptionAt, std::uint64_t{descriptionChars} * 2, std::min<std::uint64_t>(headerSize, bytes.size())));
  }

  EmfLayout layout;
  layout.length = walkEmfRecords(bytes);

  const std::int64_t boundsLeft = i32(bytes, 8), boundsTop = i32(bytes, 12);
  const std::int64_t boundsRight = i32(bytes, 16), boundsBottom = i32(bytes, 20);
  const std::int64_t frameLeft = i32(bytes, 24), frameTop = i32(bytes, 28);
  const std::int64_t frameRight = i32(bytes, 32), frameBottom = i32(bytes, 36);
  const std::int64_t deviceX = i32(bytes, 72), deviceY = i32(bytes, 76);
  const std::int64_t millimetresX = i32(bytes, 80), millimetresY = i32(bytes, 84);

  // Reference-device pixels per 0.01 mm.
  const bool deviceKnown = deviceX > 0 && deviceY > 0 && millimetresX > 0 && millimetresY > 0;
  const double scaleX = deviceKnown ? double(deviceX) / (double(millimetresX) * 100) : 0;
  const double scaleY = deviceKnown ? double(deviceY) / (double(millimetresY) * 100) : 0;

  if (deviceKnown && frameRight > frameLeft && frameBottom > frameTop) {
    const double width = std::round(double(frameRight - frameLeft) * scaleX);
    const double height = std::round(double(frameBottom - frameTop) * scaleY);
    require(width <= metafileMaxSide && height <= metafileMaxSide);
    layout.width = std::max(1, static_cast<int>(width));
    layout.height = std::max(1, static_cast<int>(height));
    layout.boundsX = double(boundsLeft) - double(frameLeft) * scaleX;
    layout.boundsY = double(boundsTop) - double(frameTop) * scaleY;
  } else {
    // Bounds are inclusive: right == left is one pixel wide.
    require(boundsRight >= boundsLeft && boundsBottom >= boundsTop);
    require(boundsRight - boundsLeft < metafileMaxSide && boundsBottom - boundsTop < metafileMaxSide);
    layout.width = static_cast<int>(boundsRight - boundsLeft + 1);
    layout.height = static_cast<int>(boundsBottom - boundsTop + 1);
  }
  require(canvasWithinCaps(layout.width, layout.height));
  return layout;
}

// ---------------------------------------------------------------------------
// Metafiles

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kWmfHeaderSize = 18;

// Record functions.
enum : std::uint16_t {
  kEof = 0x0000,
  kSaveDc = 0x001E,
  kRestoreDc = 0x0127,
  kSetMapMode = 0x0103,
  kSetWindowOrg = 0x020B,
  kSetWindowExt = 0x020C,
  kSetViewportOrg = 0x020D,
  kSetViewportExt = 0x020E,
  kOffsetWindowOrg = 0x020F,
  kOffsetViewportOrg = 0x0211,
  kScaleWindowExt = 0x0410,
  kScaleViewportExt = 0x0412,
};

constexpr int kMmText = 1, kMmIsotropic = 7, kMmAnisotropic = 8;

// A record's parameters: 16-bit words after the size and function.
struct WmfRecord {
  std::uint16_t function = 0;
  Bytes params;
  std::size_t words() const { return params.size() / 2; }
  std::uint16_t word(std::size_t i) const { return u16(params, i * 2); }
  std::int16_t signedWord(std::size_t i) const { return i16(params, i * 2); }
};

// Fewest parameter words each fixed-layout record needs.
std::size_t wmfMinimumWords(std::uint16_t function) {
  switch (function) {
    case 0x0102: case 0x0103: case 0x0104: case 0x0106: case 0x0107: case 0x0108:
    case 0x0127: case 0x012A: case 0x012B: case 0x012C: case 0x012D: case 0x012E:
    case 0x0234: case 0x0139: case 0x01F0:
      return 1;
    case 0x0201: case 0x0209: case 0x020A: case 0x020B: case 0x020C: case 0x020D:
    case 0x020E: case 0x020F: case 0x0211: case 0x0213: case 0x0214: case 0x0220:
    case 0x0228: case 0x0231:
      return 2;
    case 0x0410: case 0x0412: case 0x0415: case 0x0416: case 0x0418: case 0x0419:
    case 0x041B: case 0x041F: case 0x0429: case 0x02FC:
      return 4;
    case 0x0548: case 0x02FA: return 5;               // EXTFLOODFILL, CREATEPENINDIRECT
    case 0x061C: case 0x061D: return 6;               // ROUNDRECT, PATBLT
    case 0x0817: case 0x081A: case 0x0830: return 8;  // ARC, PIE, CHORD
    case 0x02FB: return 9;                            // CREATEFONTINDIRECT
    case 0x0922: return 8;                            // BITBLT (old bitmap form)
    case 0x0B23: return 10;                           // STRETCHBLT (old bitmap form)
    default: return 0;
  }
}

std::size_t halfUp(std::size_t bytes) { return (bytes + 1) / 2; }

// Region object: an 11-word header, then ScanCount scans of 3 + count + 1 words.
void checkWmfRegion(const WmfRecord& r) {
  require(r.words() >= 11);
  const std::size_t scans = r.word(5);
  std::size_t at = 11;
  for (std::size_t i = 0; i < scans; ++i) {
    require(at + 3 <= r.words());
    at += 3 + std::size_t{r.word(at)} + 1;
    require(at <= r.words());
  }
}

// Bitmap records carry a packed DIB after `fixedWords`; the same function with
// exactly `fixedWords + 1` words (a reserved word) has no bitmap.
void checkWmfDib(const WmfRecord& r, std::size_t fixedWords, std::size_t usageWord) {
  require(r.words() >= fixedWords);
  if (r.words() <= fixedWords + 1) return;
  const int entrySize = usageWord != SIZE_MAX && r.word(usageWord) == 1 ? 2 : 4;
  checkPackedDib(r.params.subspan(fixedWords * 2), entrySize);
}

void checkWmfRecord(const WmfRecord& r) {
  require(r.words() >= wmfMinimumWords(r.function));
  switch (r.function) {
    case 0x0324: case 0x0325:  // POLYGON, POLYLINE
      require(r.words() >= 1 && r.words() >= 1 + std::size_t{r.word(0)} * 2);
      break;
    case 0x0538: {  // POLYPOLYGON
      require(r.words() >= 1);
      const std::size_t polys = r.word(0);
      require(r.words() >= 1 + polys);
      std::size_t points = 0;
      for (std::size_t i = 0; i < polys; ++i) points += r.word(1 + i);
      require(r.words() >= 1 + polys + points * 2);
      break;
    }
    case 0x0521:  // TEXTOUT: count, string, y, x
      require(r.words() >= 1 && r.words() >= 1 + halfUp(r.word(0)) + 2);
      break;
    case 0x0A32: {  // EXTTEXTOUT: y, x, count, options, [rect], string, [dx]
      require(r.words() >= 4);
      const std::size_t rect = (r.word(3) & 0x0006) ? 4 : 0;  // ETO_OPAQUE | ETO_CLIPPED
      require(r.words() >= 4 + rect + halfUp(r.word(2)));
      break;
    }
    case 0x0626:  // ESCAPE: function, byte count, data
      require(r.words() >= 2 && r.words() >= 2 + halfUp(r.word(1)));
      break;
    case 0x00F7: case 0x0037: case 0x0436:  // palettes: start, count, entries
      require(r.words() >= 2 && r.words() >= 2 + std::size_t{r.word(1)} * 2);
      break;
    case 0x06FF: checkWmfRegion(r); break;
    case 0x0940: checkWmfDib(r, 8, SIZE_MAX); break;   // DIBBITBLT
    case 0x0B41: checkWmfDib(r, 10, SIZE_MAX); break;  // DIBSTRETCHBLT
    case 0x0F43: checkWmfDib(r, 11, 2); break;         // STRETCHDIB
    case 0x0D33: checkWmfDib(r, 9, 0); break;          // SETDIBTODEV
    case 0x0142: checkWmfDib(r, 2, 1); break;          // DIBCREATEPATTERNBRUSH
    default: break;
  }
}

bool isDrawing(std::uint16_t function) {
  switch (function) {
    case 0x0213: case 0x0817: case 0x0418: case 0x0419: case 0x081A: case 0x041B:
    case 0x061C: case 0x061D: case 0x041F: case 0x0521: case 0x0922: case 0x0B23:
    case 0x0324: case 0x0325: case 0x0228: case 0x0429: case 0x012A: case 0x012B:
    case 0x0830: case 0x0A32: case 0x0D33: case 0x0538: case 0x0940: case 0x0B41:
    case 0x0F43: case 0x0548:
      return true;
    default:
      return false;
  }
}

// The player's logical-to-device mapping, followed record by record up to the
// first drawing. Window settings belong to the saved/restored state; the viewport
// is global to the player.
struct WmfMapping {
  struct Window {
    int mapMode = kMmText;
    double orgX = 0, orgY = 0;
    double extX = 1024, extY = 1024;
    bool extSet = false;
  };
  Window window;
  std::vector<Window> saved;
  double viewportExtX = 1024, viewportExtY = 1024;
  bool viewportExtSet = false;
  double viewportOrgX = 0, viewportOrgY = 0;  // device units
  bool placeable = false;
  double placeableUnit = 0;  // points per logical unit when a placeable file sets no map mode

  bool scaled() const {
    return window.mapMode == kMmIsotropic || window.mapMode == kMmAnisotropic;
  }
  // Points per logical unit of the fixed map modes; MM_TEXT counts a unit as a point.
  double unit() const {
    switch (window.mapMode) {
      case kMmText: return 1;
      case 2: return 72 * 0.1 / 25.4;   // MM_LOMETRIC
      case 3: return 72 * 0.01 / 25.4;  // MM_HIMETRIC
      case 4: return 72 * 0.01;         // MM_LOENGLISH
      case 5: return 72 * 0.001;        // MM_HIENGLISH
      case 6: return 0.05;              // MM_TWIPS
      default: return placeableUnit;    // the placeable file's own units
    }
  }
  // Stored pixel size: signed ratio for scaled modes, the unit otherwise.
  double storedScaleX() const {
    return scaled() ? (window.extX != 0 ? viewportExtX / window.extX : 1) : unit();
  }
  double storedScaleY() const {
    return scaled() ? (window.extY != 0 ? viewportExtY / window.extY : 1) : unit();
  }
  double scaleX() const {
    return scaled() ? storedScaleX() : (window.extX < 0 ? -unit() : unit());
  }
  double scaleY() const {
    return scaled() ? storedScaleY() : (window.extY < 0 ? -unit() : unit());
  }
  double deviceX(double x) const { return (x - window.orgX) * scaleX() - viewportOrgX; }
  double deviceY(double y) const { return (y - window.orgY) * scaleY() - viewportOrgY; }

  void setMapMode(int mode) {
    const bool known = (mode >= kMmText && mode <= kMmAnisotropic);
    if (known) window.mapMode = mode;
    else if (placeable) window.mapMode = 0;  // the player falls back to the file's units
  }

  void apply(const WmfRecord& r) {
    switch (r.function) {
      case kSetMapMode: setMapMode(r.word(0)); break;
      case kSetWindowOrg: window.orgY = r.signedWord(0); window.orgX = r.signedWord(1); break;
      case kSetWindowExt:
        window.extY = r.signedWord(0);
        window.extX = r.signedWord(1);
        window.extSet = true;
        break;
      case kOffsetWindowOrg: window.orgY += r.signedWord(0); window.orgX += r.signedWord(1); break;
      case kSetViewportOrg:
        viewportOrgY = r.signedWord(0) * storedScaleY();
        viewportOrgX = r.signedWord(1) * storedScaleX();
        break;
      case kOffsetViewportOrg:
        viewportOrgY += r.signedWord(0) * storedScaleY();
        viewportOrgX += r.signedWord(1) * storedScaleX();
        break;
      case kSetViewportExt:
        viewportExtY = r.signedWord(0);
        viewportExtX = r.signedWord(1);
        viewportExtSet = true;
        break;
      case kScaleWindowExt: scaleExtent(r, window.extX, window.extY); break;
      case kScaleViewportExt: scaleExtent(r, viewportExtX, viewportExtY); break;
      case kSaveDc: saved.push_back(window); break;
      case kRestoreDc:
        if (!saved.empty()) {
          window = saved.back();
          saved.pop_back();
        }
        break;
      default: break;
    }
  }

  // Parameters: yDenom, yNum, xDenom, xNum. Extents stay whole numbers.
  static void scaleExtent(const WmfRecord& r, double& x, double& y) {
    const double yDenom = r.signedWord(0), yNum = r.signedWord(1);
    const double xDenom = r.signedWord(2), xNum = r.signedWord(3);
    if (xDenom == 0 || yDenom == 0) return;  // the player refuses the file itself
    x = std::trunc(x * xNum / xDenom);
    y = std::trunc(y * yNum / yDenom);
  }
};

DeviceRect deviceRect(const WmfMapping& m, double left, double top, double right, double bottom) {
  const double x1 = m.deviceX(left), x2 = m.deviceX(right);
  const double y1 = m.deviceY(top), y2 = m.deviceY(bottom);
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Extents are logical units, not pixels: too large a canvas is scaled down.
void fitExtent(double width, double height, int& outWidth, int& outHeight) {
  width = std::abs(width);
  height = std::abs(height);
  double scale = 1;
  scale = std::min(scale, metafileMaxSide / width);
  scale = std::min(scale, metafileMaxSide / height);
  scale = std::min(scale, std::sqrt(double(metafileMaxPixels) / (width * height)));
  // The tolerance keeps an exact fit (8192 x 8192) from flooring one pixel short.
  outWidth = std::clamp(static_cast<int>(std::floor(width * scale + 1e-6)), 1, metafileMaxSide);
  outHeight = std::clamp(static_cast<int>(std::floor(height * scale + 1e-6)), 1, metafileMaxSide);
  while (std::int64_t{outWidth} * outHeight > metafileMaxPixels) {
    if (outWidth >= outHeight) --outWidth;
    else --outHeight;
  }
}

struct WmfRecords {
  std::size_t end = 0;
  std::uint32_t maxWords = 0;
  WmfMapping mapping;  // as at the first drawing record, or at the end
};

WmfRecords walkWmfRecords(Bytes bytes, std::size_t offset, WmfMapping mapping) {
  WmfRecords out;
  bool drawingSeen = false;
  for (std::uint32_t count = 0;; ++count) {
    require(count < metafileMaxRecords);
    const std::uint32_t words = u32(bytes, offset);
    const std::uint16_t function = u16(bytes, offset + 4);
    require(words >= 3 && fits(offset, std::uint64_t{words} * 2, bytes.size()));
    out.maxWords = std::max(out.maxWords, words);
    if (function == kEof) {
      // The player ends only at a 3-word end record; any other size would let it
      // read on past the end.
      require(words == 3);
      out.end = offset + 6;
      break;
    }
    const WmfRecord record{function, bytes.subspan(offset + 6, std::size_t{words} * 2 - 6)};
    checkWmfRecord(record);
    if (!drawingSeen && isDrawing(function)) drawingSeen = true;
    if (!drawingSeen) mapping.apply(record);
    offset += std::size_t{words} * 2;
  }
  out.mapping = mapping;
  return out;
}

}  // namespace

void fitContentSize(double width, double height, int& outWidth, int& outHeight) {
  require(std::isfinite(width) && std::isfinite(height));
  fitExtent(std::max(1.0, std::ceil(std::abs(width))), std::max(1.0, std::ceil(std::abs(height))),
            outWidth, outHeight);
}

WmfLayout scanMetafile(Bytes bytes) {
  WmfLayout layout;
  WmfMapping mapping;
  std::int16_t boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
  std::uint16_t inch = 0;
  if (bytes.size() >= 4 && u32(bytes, 0) == kPlaceableKey) {
    boxLeft = i16(bytes, 6);
    boxTop = i16(bytes, 8);
    boxRight = i16(bytes, 10);
    boxBottom = i16(bytes, 12);
    inch = u16(bytes, 14);
    require(inch != 0 && boxRight != boxLeft && boxBottom != boxTop);
    mapping.placeable = true;
    mapping.placeableUnit = 72.0 / inch;
    mapping.window.mapMode = 0;
    layout.headerOffset = kPlaceableSize;
  }

  const std::size_t h = layout.headerOffset;
  const std::uint16_t type = u16(bytes, h);
  const std::uint16_t headerWords = u16(bytes, h + 2);
  const std::uint16_t version = u16(bytes, h + 4);
  require((type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300));

  const WmfRecords records = walkWmfRecords(bytes, h + kWmfHeaderSize, mapping);
  layout.length = records.end;
  layout.maxRecordWords = records.maxWords;
  const WmfMapping& m = records.mapping;

  if (mapping.placeable) {
    const double width = std::round(std::abs(double(boxRight) - boxLeft) * 96 / inch);
    const double height = std::round(std::abs(double(boxBottom) - boxTop) * 96 / inch);
    require(canvasWithinCaps(std::max(1.0, width), std::max(1.0, height)));
    layout.width = std::max(1, static_cast<int>(width));
    layout.height = std::max(1, static_cast<int>(height));
    layout.frame = deviceRect(m, boxLeft, boxTop, boxRight, boxBottom);
  } else if ((m.scaled() && m.viewportExtSet && m.viewportExtX != 0 && m.viewportExtY != 0)) {
    fitExtent(m.viewportExtX, m.viewportExtY, layout.width, layout.height);
    layout.frame = deviceRect(m, m.window.orgX, m.window.orgY, m.window.orgX + m.window.extX,
                              m.window.orgY + m.window.extY);
  } else if (m.window.extSet && m.window.extX != 0 && m.window.extY != 0) {
    // Fixed map modes measure the extent in points; MM_TEXT and the scaled modes
    // take one logical unit as one pixel.
    const double toPixels = m.scaled() || m.window.mapMode == kMmText ? 1 : m.unit() * 96 / 72;
    fitExtent(m.window.extX * toPixels, m.window.extY * toPixels, layout.width, layout.height);
    layout.frame = deviceRect(m, m.window.orgX, m.window.orgY, m.window.orgX + m.window.extX,
                              m.window.orgY + m.window.extY);
  } else {
    layout.sizeFromContent = true;
  }
  if (!layout.sizeFromContent) {
    const DeviceRect& f = layout.frame;
    require(std::isfinite(f.left) && std::isfinite(f.right) && std::isfinite(f.top) &&
            std::isfinite(f.bottom) && f.right - f.left > 1e-6 && f.bottom - f.top > 1e-6);
  }
  return layout;
}
