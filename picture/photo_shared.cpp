// What the photo readers share: their messages, the size limits and the
// orientation. Linked into the picture library and into every photo module.
#include <algorithm>
#include <string>

#include "image/little_endian.h"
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

void admitPhoto(const PhotoAdmission* admission, const char* format, const std::string& name, PhotoBytes file,
                std::int64_t width, std::int64_t height, double bytesPerPixel, std::int64_t moreBytes) {
  if (!admission || !admission->admit) return;
  const double pixels = double(width) * double(height);
  const std::int64_t bytes = std::int64_t(pixels * bytesPerPixel) + moreBytes + std::int64_t(file.size());
  std::string message;
  if (admission->admit(admission->context, format, &name, width, height, bytes, &message) != 0)
    throw UserError(message);
}

UprightRows::UprightRows(int width, int height, int orientation, int bitsPerPixel)
    : width_(width), height_(height), orientation_(orientation < 1 || orientation > 8 ? 1 : orientation) {
  const bool transposed = orientation_ >= 5;
  image_ = Bitmap(transposed ? height : width, transposed ? width : height, clBlack, bitsPerPixel);
}

void UprightRows::put(int y, const std::uint8_t* row) {
  const int w = width_, h = height_;
  const auto copy = [](std::uint8_t* to, const std::uint8_t* from) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  };
  switch (orientation_) {
    case 1:
      if (row != image_.row(y)) std::copy(row, row + 3 * std::size_t(w), image_.row(y));
      return;
    case 2:  // mirrored
    case 3:  // upside down
    case 4: {  // mirrored upside down
      std::uint8_t* to = image_.row(orientation_ == 2 ? y : h - 1 - y);
      if (orientation_ == 4) {
        std::copy(row, row + 3 * std::size_t(w), to);
        return;
      }
      for (int x = 0; x < w; ++x) copy(to + 3 * std::size_t(w - 1 - x), row + 3 * std::size_t(x));
      return;
    }
    default:  // transposed (5), turned left (6), transversed (7), turned right (8): a row becomes a column
      if (bandRows_ == 0) bandTop_ = y;
      if (band_.empty()) band_.resize(std::size_t(kBand) * 3 * std::size_t(w));
      std::copy(row, row + 3 * std::size_t(w), band_.begin() + std::ptrdiff_t(bandRows_) * 3 * w);
      if (++bandRows_ == kBand || y == h - 1) flushBand();
  }
}

void UprightRows::flushBand() {
  const int w = width_, h = height_;
  const bool upward = orientation_ == 7 || orientation_ == 8;
  const bool sameWay = orientation_ == 5 || orientation_ == 8;  // stored row y is column y, else h - 1 - y
  for (int x = 0; x < w; ++x) {
    std::uint8_t* to = image_.row(upward ? w - 1 - x : x);
    for (int k = 0; k < bandRows_; ++k) {
      const int column = sameWay ? bandTop_ + k : h - 1 - (bandTop_ + k);
      const std::uint8_t* from = band_.data() + (std::size_t(k) * std::size_t(w) + std::size_t(x)) * 3;
      to[3 * column] = from[0];
      to[3 * column + 1] = from[1];
      to[3 * column + 2] = from[2];
    }
  }
  bandRows_ = 0;
}

Bitmap UprightRows::take() {
  if (bandRows_ > 0) flushBand();
  return std::move(image_);
}

Bitmap orientPicture(Bitmap&& stored, int orientation) {
  if (orientation < 2 || orientation > 8 || stored.empty()) return std::move(stored);
  UprightRows upright(stored.width(), stored.height(), orientation, stored.bitsPerPixel());
  for (int y = 0; y < stored.height(); ++y) upright.put(y, stored.row(y));
  return upright.take();
}

int exifOrientation(std::span<const std::uint8_t> tiff) {
  if (tiff.size() < 8) return 1;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  const auto u16 = [&](std::size_t at) -> unsigned {
    return little ? readU16LE(&tiff[at]) : readU16BE(&tiff[at]);
  };
  const auto u32 = [&](std::size_t at) -> std::uint64_t {
    return little ? readU32LE(&tiff[at]) : readU32BE(&tiff[at]);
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
