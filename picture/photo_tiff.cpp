// TIFF through libtiff: its first picture, through libtiff's RGBA reader (every
// photometric, depth and compression it knows), a band of strips or tiles at
// a time, each band's rows put upright as its orientation tag says.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/little_endian.h"
#include "image/user_error.h"
#include "picture/photo_readers.h"

namespace {

constexpr const char* kTiff = "TIFF";

// Tiles may cover at most this many times the picture's pixels, plus a
// tile of 2048 x 2048 (a small picture in one large tile is common).
constexpr std::uint64_t kMaxTileOverhang = 4;
constexpr std::uint64_t kTileSlack = std::uint64_t(1) << 22;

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

  // The rows of a band: a strip's, or a row of tiles'.
  int bandRows() const {
    std::uint32_t rows = 0;
    if (TIFFIsTiled(tif_.get())) {
      TIFFGetField(tif_.get(), TIFFTAG_TILELENGTH, &rows);
    } else {
      rows = std::uint32_t(height_);
      TIFFGetFieldDefaulted(tif_.get(), TIFFTAG_ROWSPERSTRIP, &rows);
    }
    return int(std::clamp<std::uint32_t>(rows, 1, std::uint32_t(height_)));
  }

  // The bytes decoding takes besides the working image: a band's RGBA rows
  // and libtiff's buffer of one strip or tile.
  std::int64_t bandBytes() const {
    TIFF* tif = tif_.get();
    const std::uint64_t piece = TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    return 4 * std::int64_t(width_) * bandRows() + std::int64_t(std::min<std::uint64_t>(piece, 1ull << 40));
  }

  Bitmap decode() {
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tif_.get(), message)) photoNotValid(kTiff, name_, message);
    TIFFRGBAImage reader;
    if (!TIFFRGBAImageBegin(&reader, tif_.get(), 1, message)) photoNotValid(kTiff, name_, message);
    // Rows in file order; the orientation is applied as they come, all eight kinds.
    reader.req_orientation = ORIENTATION_TOPLEFT;
    reader.orientation = ORIENTATION_TOPLEFT;
    const bool alpha = reader.alpha != 0;  // libtiff hands alpha over premultiplied
    const int band = bandRows();
    std::vector<std::uint32_t> raster(std::size_t(width_) * std::size_t(band));
    std::vector<std::uint8_t> row(std::size_t(width_) * 3);
    UprightRows image(width_, height_, orientation_, bits_);
    int ok = 1;
    for (int top = 0; ok && top < height_; top += band) {
      const int rows = std::min(band, height_ - top);
      reader.row_offset = top;
      reader.col_offset = 0;
      ok = TIFFRGBAImageGet(&reader, raster.data(), std::uint32_t(width_), std::uint32_t(rows));
      for (int y = 0; ok && y < rows; ++y) {
        const std::uint32_t* from = raster.data() + std::size_t(y) * std::size_t(width_);
        std::uint8_t* to = row.data();
        for (int x = 0; x < width_; ++x, to += 3) {
          const std::uint32_t p = from[x];
          const unsigned white = alpha ? 255u - TIFFGetA(p) : 0u;
          to[0] = std::uint8_t(std::min(255u, TIFFGetB(p) + white));
          to[1] = std::uint8_t(std::min(255u, TIFFGetG(p) + white));
          to[2] = std::uint8_t(std::min(255u, TIFFGetR(p) + white));
        }
        image.put(top + y, row.data());
      }
    }
    TIFFRGBAImageEnd(&reader);
    if (!ok) fail();
    return image.take();
  }

 private:
  // A classic TIFF's first directory, which holds the size, is often written
  // last: past the end, the file was cut short.
  void checkDirectory() const {
    const PhotoBytes f = source_.file;
    if (f.size() < 8 || f[2] + f[3] != 42) return;  // BigTIFF: libtiff says
    const std::uint64_t at = f[0] == 'I' ? readU32LE(f, 4) : readU32BE(&f[4]);
    if (at + 2 > f.size())
      photoCutShort(kTiff, name_, "its directory (where the picture's size is kept) lies past the end");
  }

  // Every strip or tile must lie inside the file: one past its end is a file
  // cut short, refused before anything is decoded. No two may share their
  // bytes, and tiles may not overhang the picture by much: either way a small
  // file would be decoded many times over (16,384 tiles of one run of zeros:
  // 5 minutes; one pixel in a 16384 x 16384 tile: 1 GB).
  void checkData() const {
    TIFF* tif = tif_.get();
    const bool tiled = TIFFIsTiled(tif);
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;  // offset, bytes
    pieces.reserve(count);
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      int error = 0;
      const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
      const std::uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
      if (error) fail();
      if (bytes > 0) {
        end = std::max(end, offset + bytes);
        pieces.emplace_back(offset, bytes);
      }
    }
    const std::uint64_t size = source_.file.size();
    if (end > size)
      photoCutShort(kTiff, name_, std::to_string(end - size) + " bytes of its picture data are missing");
    std::sort(pieces.begin(), pieces.end());
    for (std::size_t i = 1; i < pieces.size(); ++i)
      if (pieces[i - 1].first + pieces[i - 1].second > pieces[i].first)
        photoNotValid(kTiff, name_, std::string("several of its ") + (tiled ? "tiles" : "strips") + " share their data");
    if (tiled) {
      std::uint32_t tileWidth = 0, tileHeight = 0;
      TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
      const auto cover = [](std::uint64_t n, std::uint64_t tile) { return tile == 0 ? n : (n + tile - 1) / tile * tile; };
      const std::uint64_t pixels = std::uint64_t(width_) * std::uint64_t(height_);
      const std::uint64_t decoded = cover(std::uint64_t(width_), tileWidth) * cover(std::uint64_t(height_), tileHeight);
      if (decoded > kMaxTileOverhang * pixels + kTileSlack)
        photoNotValid(kTiff, name_,
                      "its tiles of " + std::to_string(tileWidth) + " x " + std::to_string(tileHeight) +
                          " pixels are far larger than the picture");
    }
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

Bitmap decodeTiff(PhotoBytes file, const std::string& name, const PhotoAdmission* admission) {
  TiffReader reader(file, name);
  const bool turned = reader.orientation() >= 5;
  admitPhoto(admission, kTiff, name, file, turned ? reader.height() : reader.width(),
             turned ? reader.width() : reader.height(), 3, reader.bandBytes());
  return reader.decode();
}
