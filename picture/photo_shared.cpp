// What the photo readers share: their messages, the size limits and the
// orientation. Linked into the picture library and into every photo module.
#include <string>

#include "image/user_error.h"
#include "picture/photo.h"
#include "picture/photo_readers.h"

void photoNotValid(const char* format, const std::string& name, const std::string& reason) {
  throw UserError(std::string(format) + " picture " + name + " is not valid: " + reason);
}

void photoCutShort(const char* format, const std::string& name, const std::string& missing) {
  throw UserError(std::string(format) + " picture " + name + " is cut short: " + missing);
}

void checkPhotoSize(const char* format, std::int64_t width, std::int64_t height,
                    std::size_t fileBytes, const std::string& name) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width <= 0 || height <= 0) photoNotValid(format, name, "its size is " + size);
  if (width > Bitmap::maxPixels / height)
    throw UserError(std::string(format) + " picture " + name + " is too large: " + size +
                    " pixels, at most " + std::to_string(Bitmap::maxPixels) +
                    " pixels (768 MiB in memory) are read");
  if (width * height > std::int64_t(fileBytes) * kMaxPixelsPerFileByte)
    throw UserError(std::string(format) + " picture " + name + " claims " + size +
                    " pixels, more than its " + std::to_string(fileBytes) +
                    " bytes can hold (at most " + std::to_string(kMaxPixelsPerFileByte) +
                    " pixels a byte): a decompression bomb or a damaged file");
}

// ---- orientation ------------------------------------------------------------

Bitmap orientPicture(Bitmap&& stored, int orientation) {
  if (orientation < 2 || orientation > 8 || stored.empty()) return std::move(stored);
  const int w = stored.width(), h = stored.height();
  const bool transposed = orientation >= 5;
  Bitmap out(transposed ? h : w, transposed ? w : h, clBlack, stored.bitsPerPixel());
  const int ow = out.width(), oh = out.height();
  for (int y = 0; y < oh; ++y) {
    std::uint8_t* to = out.row(y);
    for (int x = 0; x < ow; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;                   // mirrored
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;   // upside down
        case 4: sy = h - 1 - y; break;                   // mirrored upside down
        case 5: sx = y; sy = x; break;                   // transposed
        case 6: sx = y; sy = h - 1 - x; break;           // turned left: turn right
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;   // transversed
        case 8: sx = w - 1 - y; sy = x; break;           // turned right: turn left
      }
      const std::uint8_t* from = stored.row(sy) + 3 * std::size_t(sx);
      to[3 * x] = from[0];
      to[3 * x + 1] = from[1];
      to[3 * x + 2] = from[2];
    }
  }
  return out;
}

int exifOrientation(std::span<const std::uint8_t> tiff) {
  if (tiff.size() < 8) return 1;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  const auto u16 = [&](std::size_t at) -> unsigned {
    return little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1];
  };
  const auto u32 = [&](std::size_t at) -> std::uint64_t {
    return little ? (std::uint64_t(u16(at + 2)) << 16) | u16(at)
                  : (std::uint64_t(u16(at)) << 16) | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  const std::uint64_t ifd = u32(4);
  if (ifd + 2 > tiff.size()) return 1;
  const unsigned entries = u16(std::size_t(ifd));
  for (unsigned i = 0; i < entries; ++i) {
    const std::uint64_t at = ifd + 2 + 12 * std::uint64_t(i);
    if (at + 12 > tiff.size()) return 1;
    if (u16(std::size_t(at)) != 0x0112) continue;
    // A SHORT, count 1, stored in the entry itself.
    if (u16(std::size_t(at) + 2) != 3 || u32(std::size_t(at) + 4) != 1) return 1;
    const unsigned value = u16(std::size_t(at) + 8);
    return value >= 1 && value <= 8 ? int(value) : 1;
  }
  return 1;
}
