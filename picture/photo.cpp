#include "picture/photo.h"

#include <cstring>

#include "image/user_error.h"
#include "picture/photo_readers.h"

namespace {

bool startsWith(PhotoBytes head, std::size_t at, const char* text, std::size_t n) {
  return head.size() >= at + n && std::memcmp(head.data() + at, text, n) == 0;
}

}  // namespace

PictureFormat sniffPicture(std::span<const std::uint8_t> head) {
  if (startsWith(head, 0, "\x89PNG\r\n\x1a\n", 8)) return PictureFormat::Png;
  if (startsWith(head, 0, "\xFF\xD8\xFF", 3)) return PictureFormat::Jpeg;
  if (startsWith(head, 0, "RIFF", 4) && startsWith(head, 8, "WEBP", 4)) return PictureFormat::Webp;
  if (startsWith(head, 0, "II*\0", 4) || startsWith(head, 0, "MM\0*", 4) ||
      startsWith(head, 0, "II+\0", 4) || startsWith(head, 0, "MM\0+", 4))
    return PictureFormat::Tiff;
  if (startsWith(head, 0, "BM", 2)) return PictureFormat::Bmp;
  return PictureFormat::Unknown;
}

const char* formatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::Bmp: return "bitmap";
    case PictureFormat::Jpeg: return "JPEG";
    case PictureFormat::Png: return "PNG";
    case PictureFormat::Webp: return "WebP";
    case PictureFormat::Tiff: return "TIFF";
    case PictureFormat::Unknown: break;
  }
  return "unknown";
}

std::string otherFormatName(std::span<const std::uint8_t> head) {
  if (startsWith(head, 0, "GIF8", 4)) return "GIF";
  if (startsWith(head, 4, "ftypavif", 8) || startsWith(head, 4, "ftypavis", 8)) return "AVIF";
  if (startsWith(head, 4, "ftyp", 4)) return "HEIF or another ISO media";
  if (startsWith(head, 0, "%PDF", 4)) return "PDF";
  if (startsWith(head, 0, "\0\0\x01\0", 4)) return "icon";
  if (startsWith(head, 0, "\xD7\xCD\xC6\x9A", 4)) return "metafile";
  if (startsWith(head, 0, "\x01\0\0\0", 4) && startsWith(head, 40, " EMF", 4)) return "enhanced metafile";
  if (startsWith(head, 0, "\0\0\0\x0CjP  ", 8) || startsWith(head, 0, "\xFF\x4F\xFF\x51", 4))
    return "JPEG 2000";
  if (startsWith(head, 0, "8BPS", 4)) return "Photoshop";
  if (startsWith(head, 0, "PK\x03\x04", 4)) return "ZIP";
  return {};
}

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

PhotoInfo readPhotoInfo(PictureFormat format, std::span<const std::uint8_t> file,
                        const std::string& name) {
  switch (format) {
    case PictureFormat::Jpeg: return jpegInfo(file, name);
    case PictureFormat::Png: return pngInfo(file, name);
    case PictureFormat::Webp: return webpInfo(file, name);
    case PictureFormat::Tiff: return tiffInfo(file, name);
    default: break;
  }
  throw UserError("Unknown picture content in " + name);
}

Bitmap decodePhoto(PictureFormat format, std::span<const std::uint8_t> file,
                   const std::string& name) {
  switch (format) {
    case PictureFormat::Jpeg: return decodeJpeg(file, name);
    case PictureFormat::Png: return decodePng(file, name);
    case PictureFormat::Webp: return decodeWebp(file, name);
    case PictureFormat::Tiff: return decodeTiff(file, name);
    default: break;
  }
  throw UserError("Unknown picture content in " + name);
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
