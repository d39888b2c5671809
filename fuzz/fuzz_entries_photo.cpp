// Entries for the photo readers: the content sniffing and dispatch, and each
// format's limits and conversion into the working image. Every input must be
// refused (UserError) or give a picture that keeps the readers' promises.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "image/user_error.h"
#include "picture/photo.h"
#include "picture/picture.h"

namespace {

// The promises of picture/photo.h: the header's size is the picture's, within
// the limits, and the depth is the stored one.
bool keepsContract(const Bitmap& image, const PhotoInfo& info, std::size_t fileBytes) {
  const std::int64_t pixels = std::int64_t(image.width()) * image.height();
  return image.width() == info.width && image.height() == info.height && image.width() > 0 &&
         image.height() > 0 && pixels <= Bitmap::maxPixels &&
         pixels <= std::int64_t(fileBytes) * kMaxPixelsPerFileByte && image.bitsPerPixel() == info.bits;
}

int decodeAs(PictureFormat format, const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  PhotoInfo info;
  try {
    info = readPhotoInfo(format, bytes, "input");
  } catch (const UserError&) {
    // Refused from the headers: decoding must refuse it too.
    try {
      decodePhoto(format, bytes, "input");
    } catch (const UserError&) {
      return 0;
    }
    __builtin_trap();
  }
  try {
    const Bitmap image = decodePhoto(format, bytes, "input");
    if (!keepsContract(image, info, size)) __builtin_trap();
  } catch (const UserError&) {
  }
  return 0;
}

// The PNG's chunks with their CRCs made right, so that changed bytes reach
// the picture data and the pixels instead of stopping at a CRC check.
std::vector<std::uint8_t> withRightCrcs(const std::uint8_t* data, std::size_t size) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::vector<std::uint8_t> png(data, data + size);
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                               std::size_t(png[at + 2]) << 8 | png[at + 3];
    if (length > png.size() - at - 12) break;
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = at + 4; i < at + 8 + length; ++i) crc = table[(crc ^ png[i]) & 0xff] ^ (crc >> 8);
    crc ^= 0xffffffffu;
    for (int k = 0; k < 4; ++k) png[at + 8 + length + std::size_t(k)] = std::uint8_t(crc >> (24 - 8 * k));
    at += 12 + length;
  }
  return png;
}

}  // namespace

// Any bytes under a photo's name: sniffed, then read by whichever reader they
// look like (or the bitmap decoder, or refused as unknown content).
int fuzzPhoto(const std::uint8_t* data, std::size_t size) {
  try {
    const Picture picture = pictureFromBytes(std::span<const std::uint8_t>(data, size), "jpg");
    if (picture.kind != PictureKind::Bitmap || picture.width != picture.bitmap.width() ||
        picture.height != picture.bitmap.height())
      __builtin_trap();
  } catch (const UserError&) {
  }
  return 0;
}

int fuzzJpeg(const std::uint8_t* data, std::size_t size) { return decodeAs(PictureFormat::Jpeg, data, size); }
// As they come, and with every chunk's CRC made right.
int fuzzPng(const std::uint8_t* data, std::size_t size) {
  decodeAs(PictureFormat::Png, data, size);
  const std::vector<std::uint8_t> fixed = withRightCrcs(data, size);
  return decodeAs(PictureFormat::Png, fixed.data(), fixed.size());
}
int fuzzWebp(const std::uint8_t* data, std::size_t size) { return decodeAs(PictureFormat::Webp, data, size); }
int fuzzTiff(const std::uint8_t* data, std::size_t size) { return decodeAs(PictureFormat::Tiff, data, size); }
