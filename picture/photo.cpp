#include "picture/photo.h"

#include <cstring>

#include "image/plugin.h"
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

namespace {

constexpr const char* kPngModule = "ovalface-photo-png.so";

// The module reading `format` (a photo format), opened on its first picture.
const PhotoReaderTable& photoModule(PictureFormat format) {
  constexpr const char* kWhat = "photo module";
  constexpr const char* kEntry = "ovalface_photo_reader";
  if (format == PictureFormat::Jpeg) {
    static PluginTable jpeg(kWhat, "ovalface-photo-jpeg.so", kEntry, kPhotoReaderVersion);
    return jpeg.table<PhotoReaderTable>();
  }
  if (format == PictureFormat::Png) {
    static PluginTable png(kWhat, kPngModule, kEntry, kPhotoReaderVersion);
    return png.table<PhotoReaderTable>();
  }
  if (format == PictureFormat::Webp) {
    static PluginTable webp(kWhat, "ovalface-photo-webp.so", kEntry, kPhotoReaderVersion);
    return webp.table<PhotoReaderTable>();
  }
  static PluginTable tiff(kWhat, "ovalface-photo-tiff.so", kEntry, kPhotoReaderVersion);
  return tiff.table<PhotoReaderTable>();
}


bool isPhotoFormat(PictureFormat format) {
  return format == PictureFormat::Jpeg || format == PictureFormat::Png || format == PictureFormat::Webp ||
         format == PictureFormat::Tiff;
}

}  // namespace

const PngWriterTable& pngWriter() {
  static PluginTable png("photo module", kPngModule, "ovalface_png_writer", kPngWriterVersion);
  return png.table<PngWriterTable>();
}

PhotoInfo readPhotoInfo(PictureFormat format, std::span<const std::uint8_t> file,
                        const std::string& name) {
  if (!isPhotoFormat(format)) throw UserError("Unknown picture content in " + name);
  PhotoInfo info;
  std::string message, reason;
  rethrowModuleStatus(photoModule(format).info(file.data(), file.size(), &name, &info, &message, &reason), message,
                      reason);
  return info;
}

Bitmap decodePhoto(PictureFormat format, std::span<const std::uint8_t> file,
                   const std::string& name) {
  if (!isPhotoFormat(format)) throw UserError("Unknown picture content in " + name);
  Bitmap image;
  std::string message, reason;
  rethrowModuleStatus(photoModule(format).decode(file.data(), file.size(), &name, &image, &message, &reason),
                      message, reason);
  return image;
}
