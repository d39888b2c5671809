#pragma once
// The photo readers behind picture/photo.h, one file each, and what they share.
// Each format lives in a module of its own, ovalface-photo-<format>.so
// (photo_module.cpp), opened by photo.cpp the first time a picture of that
// format is read, so a process that reads none never loads its libraries
// (libtiff alone brings six more). The PNG module also writes .png files
// (png_writer.cpp).
#include <cstdint>
#include <span>
#include <string>

#include "image/bitmap.h"
#include "picture/photo.h"

using PhotoBytes = std::span<const std::uint8_t>;

PhotoInfo jpegInfo(PhotoBytes file, const std::string& name);
Bitmap decodeJpeg(PhotoBytes file, const std::string& name);
PhotoInfo pngInfo(PhotoBytes file, const std::string& name);
Bitmap decodePng(PhotoBytes file, const std::string& name);
PhotoInfo webpInfo(PhotoBytes file, const std::string& name);
Bitmap decodeWebp(PhotoBytes file, const std::string& name);
PhotoInfo tiffInfo(PhotoBytes file, const std::string& name);
Bitmap decodeTiff(PhotoBytes file, const std::string& name);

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
  int (*decode)(const std::uint8_t* bytes, std::size_t size, const std::string* name, Bitmap* out,
                std::string* message, std::string* reason);
};
constexpr int kPhotoReaderVersion = 1;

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
