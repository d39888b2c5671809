#pragma once
// The photo readers behind picture/photo.h, one file each, and what they share.
// Each format lives in a module of its own, ovalface-photo-<format>.so
// (photo_module.cpp), opened by photo.cpp the first time a picture of that
// format is read, so a process that reads none never loads its libraries
// (libtiff alone brings six more). The PNG module also writes .png files
// (png_writer.cpp).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "picture/photo.h"

using PhotoBytes = std::span<const std::uint8_t>;

// Asked by a reader once the headers are read, before any pixel memory is
// taken: `bytes` is what its stages take at their peak (the working image
// among them) for an upright picture of width x height. 0: go on; 1: refused,
// *message says why (picture/budget.h decides).
struct PhotoAdmission {
  void* context = nullptr;
  int (*admit)(void* context, const char* format, const std::string* name, std::int64_t width,
               std::int64_t height, std::int64_t bytes, std::string* message) = nullptr;
};
// Asks `admission` (none: admitted) for a picture whose stages take
// `bytesPerPixel` bytes a pixel at their peak plus `moreBytes`, the file's
// bytes added; throws UserError when refused.
void admitPhoto(const PhotoAdmission* admission, const char* format, const std::string& name, PhotoBytes file,
                std::int64_t width, std::int64_t height, double bytesPerPixel, std::int64_t moreBytes = 0);

PhotoInfo jpegInfo(PhotoBytes file, const std::string& name);
Bitmap decodeJpeg(PhotoBytes file, const std::string& name, const PhotoAdmission* admission);
PhotoInfo pngInfo(PhotoBytes file, const std::string& name);
Bitmap decodePng(PhotoBytes file, const std::string& name, const PhotoAdmission* admission);
PhotoInfo webpInfo(PhotoBytes file, const std::string& name);
Bitmap decodeWebp(PhotoBytes file, const std::string& name, const PhotoAdmission* admission);
PhotoInfo tiffInfo(PhotoBytes file, const std::string& name);
Bitmap decodeTiff(PhotoBytes file, const std::string& name, const PhotoAdmission* admission);

// Refuses (UserError) a picture of the stored size the headers claim when it
// is empty, beyond Bitmap::maxPixels, or beyond what `fileBytes` can hold.
// `format` names it in the message ("JPEG").
void checkPhotoSize(const char* format, std::int64_t width, std::int64_t height,
                    std::size_t fileBytes, const std::string& name);

// "<format> picture <name> is not valid: <reason>".
[[noreturn]] void photoNotValid(const char* format, const std::string& name,
                                const std::string& reason);
// "<format> picture <name> is cut short: <what is missing>".
[[noreturn]] void photoCutShort(const char* format, const std::string& name,
                                const std::string& missing);

// Rows of a picture as stored (width x height, blue-green-red), written where
// they belong in the upright picture its orientation (1 to 8, as in the EXIF
// and TIFF tags; others count as 1) names: the turn is done on the rows as
// they come, without holding the stored picture.
class UprightRows {
 public:
  UprightRows(int width, int height, int orientation, int bitsPerPixel);
  // Rows come in order, the top one first.
  void put(int y, const std::uint8_t* row);
  // Whether put() may be given the upright picture's own row y to fill (as
  // it comes) instead of a row of its own.
  bool inPlace() const { return orientation_ == 1; }
  std::uint8_t* row(int y) { return image_.row(y); }
  Bitmap take();

 private:
  // A row that becomes a column waits in a band of rows, written out
  // together: each upright row then takes a run of pixels at once, not one.
  static constexpr int kBand = 16;
  void flushBand();

  int width_, height_, orientation_;
  Bitmap image_;
  std::vector<std::uint8_t> band_;
  int bandTop_ = 0, bandRows_ = 0;
};

// One 8-bit colour channel with its alpha, on white.
inline std::uint8_t onWhite(unsigned value, unsigned alpha) {
  return std::uint8_t((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// A photo module's one entry point, ovalface_photo_reader(), gives this table.
// Each function returns 0: done; 1: UserError (message, reason); 2: out of
// memory; 3: another failure (message).
struct PhotoReaderTable {
  int version;  // kPhotoReaderVersion
  int (*info)(const std::uint8_t* bytes, std::size_t size, const std::string* name, PhotoInfo* out,
              std::string* message, std::string* reason);
  int (*decode)(const std::uint8_t* bytes, std::size_t size, const std::string* name,
                const PhotoAdmission* admission, Bitmap* out, std::string* message, std::string* reason);
};
constexpr int kPhotoReaderVersion = 2;

// Takes the next n bytes of a PNG file; 0: done, otherwise *failure says why.
using PngSink = int (*)(void* context, const std::uint8_t* bytes, std::size_t n, std::string* failure);

// The PNG module's second entry point, ovalface_png_writer(), gives this table.
struct PngWriterTable {
  int version;  // kPngWriterVersion
  // The image as a 24-bit PNG, row by row. 0: done; 1: failed, *failure says
  // why (the sink's message or libpng's); 2: out of memory.
  int (*write)(const Bitmap* image, PngSink sink, void* context, std::string* failure);
};
constexpr int kPngWriterVersion = 1;

// The PNG module's writer, opened on first use (photo.cpp). Throws UserError
// when the module is missing.
const PngWriterTable& pngWriter();
