#pragma once
// Photos (JPEG, PNG, WebP, TIFF) through their kept decoders, recognised by
// their content. No Qt here: the command line reads photos without Qt.
//
// Rules every photo reader keeps:
// - Limits are checked from the headers, before any pixel memory is taken: at
//   most Bitmap::maxPixels pixels (the working image's own limit, as for
//   bitmaps), and at most kMaxPixelsPerFileByte pixels per byte of the file —
//   more than any of these formats can hold (a deflate stream of 1-bit pixels,
//   PNG's densest case, expands at most 1032:1, i.e. 8256 pixels a byte), so a
//   small file claiming a huge picture is refused before it costs anything.
// - A file cut short is refused, its message naming the file and the row or
//   how many bytes are missing; it never opens as a silently grey or black part.
// - Transparent parts are composited on white (as a page or a viewer shows them).
// - A JPEG's EXIF orientation and a TIFF's orientation tag are honoured: the
//   working image is the picture upright, and its size the upright size.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "image/bitmap.h"

enum class PictureFormat { Unknown, Bmp, Jpeg, Png, Webp, Tiff };

// One kind of file that becomes a working image. Everything that lists the
// formats (the sniffing, the names, the extensions, the open dialog's photo
// entry, the help, the "not a ..." message) is derived from pictureFormats().
struct PictureFormatRecord {
  PictureFormat format;
  const char* name;  // in messages: "JPEG"
  const char* word;  // in info's format field: "jpeg"
  // Lower case, without the dot; the first `shown` are named in the help.
  std::span<const char* const> extensions;
  std::size_t shown;
  // True when the first bytes (a 12-byte head is enough) are this format's.
  bool (*looksLike)(std::span<const std::uint8_t> head);
  // The module that reads it (picture/photo_readers.h), nullptr for the
  // bitmap, read by the decoder built in.
  const char* module;
  bool isPhoto() const { return module != nullptr; }
};
// Bitmap first, then the photos in the order the help names them.
std::span<const PictureFormatRecord> pictureFormats();
// The record of `format`; nullptr for Unknown.
const PictureFormatRecord* formatRecord(PictureFormat format);

// The format the first bytes announce (a 12-byte head is enough); Unknown when
// none of the above. An empty file is Unknown.
PictureFormat sniffPicture(std::span<const std::uint8_t> head);
// "bitmap", "JPEG", "PNG", "WebP", "TIFF".
const char* formatName(PictureFormat format);
// True for the formats read by a photo module (all but the bitmap).
bool isPhotoFormat(PictureFormat format);
// "bitmap, JPEG, PNG, WebP or TIFF": every format's name.
std::string formatNamesOr();
// The extensions the help names, with their dots: ".bmp, .jpg, .jpeg, .png, .webp, .tif, .tiff".
std::string shownExtensions();
// The photos' extensions as the open dialog's filter: "*.jpg *.jpeg ... *.tiff".
std::string photoExtensionPatterns();
// For a file none of the readers takes: the other kind of file it starts like
// ("GIF", "HEIF", "PDF"...), or "" when unknown.
std::string otherFormatName(std::span<const std::uint8_t> head);

constexpr std::int64_t kMaxPixelsPerFileByte = 8256;

struct PhotoInfo {
  int width = 0;   // upright
  int height = 0;
  int bits = 0;    // bits per pixel as stored (e.g. 24, 8 for a palette, 48, 32 with alpha)
};

// `name` is what messages call the file (a full path, or "standard input").
// Throws UserError with the reason a file is refused: not valid, cut short,
// too large, a feature the decoder lacks.
PhotoInfo readPhotoInfo(PictureFormat format, std::span<const std::uint8_t> file,
                        const std::string& name);
// The picture as a 24-bit working image whose bitsPerPixel() is the file's depth.
Bitmap decodePhoto(PictureFormat format, std::span<const std::uint8_t> file,
                   const std::string& name);

// EXIF orientation (1 to 8, as in the EXIF and TIFF tags) applied to `stored`,
// the pixels in file order: the upright picture. 1 and unknown values give it back.
Bitmap orientPicture(Bitmap&& stored, int orientation);
// The orientation an EXIF block (a TIFF structure, as after "Exif\0\0") names,
// or 1 when it names none or is not valid.
int exifOrientation(std::span<const std::uint8_t> tiff);
