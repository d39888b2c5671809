// Entries for the photo readers: the content sniffing and dispatch, and each
// format's limits and conversion into the working image. Every input must be
// refused (UserError) or give a picture that keeps the readers' promises.
#include <cstdint>
#include <span>
#include <string>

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
int fuzzPng(const std::uint8_t* data, std::size_t size) { return decodeAs(PictureFormat::Png, data, size); }
int fuzzWebp(const std::uint8_t* data, std::size_t size) { return decodeAs(PictureFormat::Webp, data, size); }
int fuzzTiff(const std::uint8_t* data, std::size_t size) { return decodeAs(PictureFormat::Tiff, data, size); }
