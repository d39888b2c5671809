// TIFF through libtiff: its first picture, through libtiff's RGBA reader (every
// photometric, depth and compression it knows), with the orientation tag.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/user_error.h"
#include "picture/photo_readers.h"

namespace {

constexpr const char* kTiff = "TIFF";

struct TiffSource {
  PhotoBytes file;
  toff_t at = 0;
  std::string failure;  // libtiff's first error text
};

tmsize_t tiffRead(thandle_t handle, void* to, tmsize_t n) {
  auto* s = static_cast<TiffSource*>(handle);
  if (n <= 0 || s->at >= s->file.size()) return 0;
  const std::size_t k = std::min<std::size_t>(std::size_t(n), s->file.size() - std::size_t(s->at));
  std::memcpy(to, s->file.data() + s->at, k);
  s->at += k;
  return tmsize_t(k);
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<TiffSource*>(handle);
  toff_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->file.size() : 0;
  s->at = base + offset;
  return s->at;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->file.size(); }
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

int tiffError(TIFF*, void* data, const char*, const char* format, va_list args) {
  auto* s = static_cast<TiffSource*>(data);
  if (s->failure.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    s->failure = text;
    // libtiff starts most texts with the name it was given.
    if (s->failure.rfind("picture: ", 0) == 0) s->failure.erase(0, 9);
  }
  return 1;  // handled: nothing reaches stderr
}
int tiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

class TiffReader {
 public:
  TiffReader(PhotoBytes file, const std::string& name) : name_(name) {
    source_.file = file;
    checkDirectory();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &source_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, &source_);
    // No single allocation beyond the largest working image's bytes.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(Bitmap::maxPixels) * 4);
    tif_.reset(TIFFClientOpenExt("picture", "rm", &source_, tiffRead, tiffWrite, tiffSeek, tiffClose,
                                 tiffSize, tiffMap, tiffUnmap, options));
    TIFFOpenOptionsFree(options);
    if (!tif_) fail();
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif_.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif_.get(), TIFFTAG_IMAGELENGTH, &height);
    checkPhotoSize(kTiff, width, height, file.size(), name);
    width_ = int(width);
    height_ = int(height);
    std::uint16_t bits = 1, samples = 1, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_ORIENTATION, &orientation);
    bits_ = int(bits) * int(samples);
    orientation_ = orientation;
    checkData();
  }

  [[noreturn]] void fail() const {
    photoNotValid(kTiff, name_, source_.failure.empty() ? "it cannot be read" : source_.failure);
  }

  int width() const { return width_; }
  int height() const { return height_; }
  int bits() const { return bits_; }
  int orientation() const { return orientation_; }

  Bitmap decode() {
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tif_.get(), message)) photoNotValid(kTiff, name_, message);
    TIFFRGBAImage reader;
    if (!TIFFRGBAImageBegin(&reader, tif_.get(), 1, message)) photoNotValid(kTiff, name_, message);
    // Rows in file order; the orientation is applied afterwards, all eight kinds.
    reader.req_orientation = ORIENTATION_TOPLEFT;
    reader.orientation = ORIENTATION_TOPLEFT;
    std::vector<std::uint32_t> raster(std::size_t(width_) * std::size_t(height_));
    const int ok = TIFFRGBAImageGet(&reader, raster.data(), std::uint32_t(width_), std::uint32_t(height_));
    const bool alpha = reader.alpha != 0;  // libtiff hands alpha over premultiplied
    TIFFRGBAImageEnd(&reader);
    if (!ok) fail();
    Bitmap image(width_, height_, clBlack, bits_);
    for (int y = 0; y < height_; ++y) {
      const std::uint32_t* from = raster.data() + std::size_t(y) * std::size_t(width_);
      std::uint8_t* to = image.row(y);
      for (int x = 0; x < width_; ++x, to += 3) {
        const std::uint32_t p = from[x];
        const unsigned white = alpha ? 255u - TIFFGetA(p) : 0u;
        to[0] = std::uint8_t(std::min(255u, TIFFGetB(p) + white));
        to[1] = std::uint8_t(std::min(255u, TIFFGetG(p) + white));
        to[2] = std::uint8_t(std::min(255u, TIFFGetR(p) + white));
      }
    }
    return orientPicture(std::move(image), orientation_);
  }

 private:
  // A classic TIFF's first directory, which holds the size, is often written
  // last: past the end, the file was cut short.
  void checkDirectory() const {
    const PhotoBytes f = source_.file;
    if (f.size() < 8 || f[2] + f[3] != 42) return;  // BigTIFF: libtiff says
    const bool little = f[0] == 'I';
    const std::uint64_t at = little ? f[4] | (f[5] << 8) | (f[6] << 16) | (std::uint64_t(f[7]) << 24)
                                    : (std::uint64_t(f[4]) << 24) | (f[5] << 16) | (f[6] << 8) | f[7];
    if (at + 2 > f.size())
      photoCutShort(kTiff, name_, "its directory (where the picture's size is kept) lies past the end");
  }

  // Every strip or tile must lie inside the file: one past its end is a file
  // cut short, refused before anything is decoded.
  void checkData() const {
    TIFF* tif = tif_.get();
    const std::uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      int error = 0;
      const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
      const std::uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
      if (error) fail();
      if (bytes > 0) end = std::max(end, offset + bytes);
    }
    const std::uint64_t size = source_.file.size();
    if (end > size)
      photoCutShort(kTiff, name_, std::to_string(end - size) + " bytes of its picture data are missing");
  }

  std::string name_;
  TiffSource source_;
  std::unique_ptr<TIFF, TiffClose> tif_;
  int width_ = 0, height_ = 0, bits_ = 0, orientation_ = 1;
};

}  // namespace

PhotoInfo tiffInfo(PhotoBytes file, const std::string& name) {
  const TiffReader reader(file, name);
  const bool turned = reader.orientation() >= 5;
  return {turned ? reader.height() : reader.width(), turned ? reader.width() : reader.height(), reader.bits()};
}

Bitmap decodeTiff(PhotoBytes file, const std::string& name) {
  TiffReader reader(file, name);
  return reader.decode();
}
