#include "picture/photo.h"

#include <cstring>
#include <memory>
#include <vector>

#include "image/plugin.h"
#include "image/user_error.h"
#include "picture/budget.h"
#include "picture/photo_readers.h"

namespace {

bool startsWith(PhotoBytes head, std::size_t at, const char* text, std::size_t n) {
  return head.size() >= at + n && std::memcmp(head.data() + at, text, n) == 0;
}

}  // namespace

namespace {

bool isBmp(PhotoBytes head) { return startsWith(head, 0, "BM", 2); }
bool isJpeg(PhotoBytes head) { return startsWith(head, 0, "\xFF\xD8\xFF", 3); }
bool isPng(PhotoBytes head) { return startsWith(head, 0, "\x89PNG\r\n\x1a\n", 8); }
bool isWebp(PhotoBytes head) { return startsWith(head, 0, "RIFF", 4) && startsWith(head, 8, "WEBP", 4); }
bool isTiff(PhotoBytes head) {
  return startsWith(head, 0, "II*\0", 4) || startsWith(head, 0, "MM\0*", 4) || startsWith(head, 0, "II+\0", 4) ||
         startsWith(head, 0, "MM\0+", 4);
}

constexpr const char* kBmpExtensions[] = {"bmp"};
constexpr const char* kJpegExtensions[] = {"jpg", "jpeg", "jpe", "jfif"};
constexpr const char* kPngExtensions[] = {"png"};
constexpr const char* kWebpExtensions[] = {"webp"};
constexpr const char* kTiffExtensions[] = {"tif", "tiff"};
constexpr const char* kPngModule = "ovalface-photo-png.so";

constexpr PictureFormatRecord kFormats[] = {
    {PictureFormat::Bmp, "bitmap", "bmp", kBmpExtensions, 1, isBmp, nullptr},
    {PictureFormat::Jpeg, "JPEG", "jpeg", kJpegExtensions, 2, isJpeg, "ovalface-photo-jpeg.so"},
    {PictureFormat::Png, "PNG", "png", kPngExtensions, 1, isPng, kPngModule},
    {PictureFormat::Webp, "WebP", "webp", kWebpExtensions, 1, isWebp, "ovalface-photo-webp.so"},
    {PictureFormat::Tiff, "TIFF", "tiff", kTiffExtensions, 2, isTiff, "ovalface-photo-tiff.so"},
};

}  // namespace

std::span<const PictureFormatRecord> pictureFormats() { return kFormats; }

const PictureFormatRecord* formatRecord(PictureFormat format) {
  for (const PictureFormatRecord& record : kFormats)
    if (record.format == format) return &record;
  return nullptr;
}

PictureFormat sniffPicture(std::span<const std::uint8_t> head) {
  for (const PictureFormatRecord& record : kFormats)
    if (record.looksLike(head)) return record.format;
  return PictureFormat::Unknown;
}

const char* formatName(PictureFormat format) {
  const PictureFormatRecord* record = formatRecord(format);
  return record ? record->name : "unknown";
}

bool isPhotoFormat(PictureFormat format) {
  const PictureFormatRecord* record = formatRecord(format);
  return record && record->isPhoto();
}

std::string formatNamesOr() {
  std::string names;
  const std::size_t n = std::size(kFormats);
  for (std::size_t i = 0; i < n; ++i)
    names += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::string(kFormats[i].name);
  return names;
}

std::string shownExtensions() {
  std::string list;
  for (const PictureFormatRecord& record : kFormats)
    for (std::size_t i = 0; i < record.shown; ++i) list += (list.empty() ? "." : ", .") + std::string(record.extensions[i]);
  return list;
}

std::string photoExtensionPatterns() {
  std::string list;
  for (const PictureFormatRecord& record : kFormats)
    if (record.isPhoto())
      for (const char* extension : record.extensions) list += (list.empty() ? "*." : " *.") + std::string(extension);
  return list;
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

// The module reading a photo format, opened on its first picture.
const PhotoReaderTable& photoModule(PictureFormat format) {
  static const std::vector<std::unique_ptr<PluginTable>> modules = [] {
    std::vector<std::unique_ptr<PluginTable>> tables;
    for (const PictureFormatRecord& record : kFormats)
      tables.push_back(record.isPhoto() ? std::make_unique<PluginTable>("photo module", record.module,
                                                                        "ovalface_photo_reader", kPhotoReaderVersion)
                                        : nullptr);
    return tables;
  }();
  return modules[std::size_t(formatRecord(format) - kFormats)]->table<PhotoReaderTable>();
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

namespace {

// The reader's question, answered by the budget (picture/budget.h).
int admit(void*, const char* format, const std::string* name, std::int64_t width, std::int64_t height,
          std::int64_t bytes, std::string* message) {
  try {
    admitPicture(format, *name, width, height, bytes);
    return 0;
  } catch (const UserError& e) {
    *message = e.what();
    return 1;
  }
}

}  // namespace

Bitmap decodePhoto(PictureFormat format, std::span<const std::uint8_t> file,
                   const std::string& name) {
  if (!isPhotoFormat(format)) throw UserError("Unknown picture content in " + name);
  Bitmap image;
  std::string message, reason;
  const PhotoAdmission admission{nullptr, admit};
  rethrowModuleStatus(
      photoModule(format).decode(file.data(), file.size(), &name, &admission, &image, &message, &reason), message,
      reason);
  return image;
}
