#include "picture/picture.h"

#include <span>
#include <string>

#include "image/bmp.h"
#include "image/user_error.h"
#include "picture/budget.h"
#include "picture/file_io.h"
#include "picture/gui_reader.h"
#include "picture/photo.h"
#include "picture/picture_files.h"

namespace {

// The largest file a maximal picture could need: a bitmap of Bitmap::maxPixels
// pixels one column wide spends 4 bytes per pixel on padded rows (and RLE no more
// than that), plus headers and a full colour table well inside 64 KiB.
constexpr qint64 kMaxPictureFileBytes = 4 * Bitmap::maxPixels + 64 * 1024;

std::string formatWord(PictureFormat format);

// For the command line, beside the refusal of a name without an extension:
// what the content says (a file it cannot open gets no note).
std::string contentNote(const std::filesystem::path& path, const std::string& extension) {
  if (!extension.empty()) return {};
  try {
    const std::vector<std::uint8_t> head = InputFile(path, kMaxPictureFileBytes).readHead(kBmpHeadBytes);
    const PictureFormat format = sniffPicture(head);
    if (format == PictureFormat::Unknown)
      return "its content is not recognised either (not a " + formatNamesOr() + " picture)";
    return "its content looks like a " + formatWord(format) + " picture: name it with its extension (." + formatWord(format) + ")";
  } catch (const std::exception&) {
    return {};
  }
}

// The name's extension in lower case when it names a picture file: a bitmap or
// photo extension, "ico", "emf" or "wmf"; anything else is refused before the
// file is opened. The extension is what follows the name's last dot, as the
// message shows it.
std::string pictureKindOf(const std::filesystem::path& path) {
  const std::string extension = extensionOf(path);
  const std::string kind = lowerCase(extension);
  if (!isWorkingPictureExtension(kind) && kind != "ico" && kind != "emf" && kind != "wmf")
    throw UserError("Unknown picture file extension (." + extension + ")", contentNote(path, extension));
  return kind;
}

[[noreturn]] void unknownContent(std::span<const std::uint8_t> bytes, const std::string& name) {
  std::string message = "Unknown picture content in " + name +
                        ": not a " + formatNamesOr() + " picture";
  const std::string other = otherFormatName(bytes);
  if (bytes.empty()) {
    message += " (the file is empty)";
  } else if (!other.empty()) {
    message += " (it looks like a " + other + " file)";
  }
  throw UserError(message);
}

Picture photoPicture(PictureFormat format, std::span<const std::uint8_t> bytes,
                     const std::string& name) {
  Picture p;
  p.kind = PictureKind::Bitmap;
  p.bitmap = decodePhoto(format, bytes, name);
  p.width = p.bitmap.width();
  p.height = p.bitmap.height();
  p.bits = p.bitmap.bitsPerPixel();
  return p;
}

// Standard input holds a bitmap or a photo, told by its content.
constexpr const char* kStandardInput = "standard input";

Picture bitmapPicture(std::span<const std::uint8_t> bytes, const std::string& name) {
  // The budget is asked from the headers; what they refuse, decoding says.
  BmpInfo info;
  try {
    info = readBmpInfo(bytes);
  } catch (const UserError&) {
    info = {};
  }
  if (info.width > 0) admitPicture("Bitmap", name, info.width, info.height, 3 * std::int64_t(info.width) * info.height + std::int64_t(bytes.size()));
  Picture p;
  p.kind = PictureKind::Bitmap;
  p.bitmap = decodeBmp(bytes);
  p.width = p.bitmap.width();
  p.height = p.bitmap.height();
  p.bits = p.bitmap.bitsPerPixel();
  return p;
}

// An icon or a metafile, through the picture module (Qt Gui).
Picture guiPicture(std::span<const std::uint8_t> bytes, const std::string& kind, QSize box) {
  const GuiPicture gui = box.isValid() ? readGuiPicture(bytes, kind, box.width(), box.height())
                                       : readGuiPicture(bytes, kind);
  Picture p;
  p.kind = kind == "ico" ? PictureKind::Icon : PictureKind::Metafile;
  p.width = gui.width;
  p.height = gui.height;
  p.bits = gui.bits;
  p.display = DisplayImage(gui.image);
  return p;
}

// The word info prints for a bitmap's or photo's format; a .bmp file without
// the signature reads as a bitmap.
std::string formatWord(PictureFormat format) {
  const PictureFormatRecord* record = formatRecord(format);
  return record ? record->word : "bmp";
}

}  // namespace

Picture loadPicture(const std::filesystem::path& path, QSize metafileBox) {
  if (path == "-") {
    const FileBytes input = readStandardInput(kMaxPictureFileBytes);
    const PictureFormat format = sniffPicture(input.bytes());
    if (format == PictureFormat::Bmp) return bitmapPicture(input.bytes(), kStandardInput);
    if (!isPhotoFormat(format)) unknownContent(input.bytes(), kStandardInput);
    return photoPicture(format, input.bytes(), kStandardInput);
  }
  // Whether it is a picture file at all comes from the extension, before the
  // file is opened; which kind of bitmap or photo, from its content.
  const std::string kind = pictureKindOf(path);
  const FileBytes file = InputFile(path, kMaxPictureFileBytes).readAll();
  if (isWorkingPictureExtension(kind)) {
    const PictureFormat format = sniffPicture(file.bytes());
    if (isPhotoFormat(format)) return photoPicture(format, file.bytes(), displayPath(path));
    if (format == PictureFormat::Bmp || kind == "bmp") return bitmapPicture(file.bytes(), displayPath(path));
    unknownContent(file.bytes(), displayPath(path));
  }
  return guiPicture(file.bytes(), kind, metafileBox);
}

PictureInfo readPictureInfo(const std::filesystem::path& path) {
  if (path == "-") {
    const FileBytes input = readStandardInput(kMaxPictureFileBytes);
    const PictureFormat format = sniffPicture(input.bytes());
    if (format != PictureFormat::Bmp && !isPhotoFormat(format)) unknownContent(input.bytes(), kStandardInput);
    const Picture p = format == PictureFormat::Bmp ? bitmapPicture(input.bytes(), kStandardInput)
                                                   : photoPicture(format, input.bytes(), kStandardInput);
    return {p.kind, p.width, p.height, p.bits, formatWord(format)};
  }
  const std::string kind = pictureKindOf(path);
  const InputFile file(path, kMaxPictureFileBytes);
  const std::vector<std::uint8_t> head = file.readHead(kBmpHeadBytes);
  // Icons and metafiles go by their extension alone.
  const PictureFormat format = isWorkingPictureExtension(kind) ? sniffPicture(head) : PictureFormat::Unknown;
  if (isPhotoFormat(format)) {
    // The decoders read their headers from the whole file: what follows the
    // first bytes (markers, chunks, directories) decides the size.
    const PhotoInfo info = readPhotoInfo(format, file.readAll().bytes(), displayPath(path));
    return {PictureKind::Bitmap, info.width, info.height, info.bits, formatWord(format)};
  }
  if (format == PictureFormat::Bmp || kind == "bmp") {
    BmpInfo info = readBmpInfo(head, file.size());
    // Run-length data can still be refused: check it as loading would, at the
    // cost of the file's size, never the picture's.
    if (bmpDataCanFail(info)) info = checkBmp(file.readAll().bytes());
    const int bits = info.width == 0 ? 0 : info.bitsPerPixel;  // an empty file has no depth
    return {PictureKind::Bitmap, info.width, info.height, bits, "bmp"};
  }
  if (isWorkingPictureExtension(kind)) unknownContent(head, displayPath(path));
  if (kind == "emf" || kind == "wmf") {
    // Drawn into one pixel: a small file claiming a huge canvas costs little.
    const GuiPicture size = guiMetafileSize(file.readAll().bytes(), kind);
    return {PictureKind::Metafile, size.width, size.height, 0, kind};
  }
  const Picture p = guiPicture(file.readAll().bytes(), kind, QSize());
  return {p.kind, p.width, p.height, p.bits, kind};
}

Picture pictureFromBytes(std::span<const std::uint8_t> bytes, const std::string& kind,
                         QSize metafileBox) {
  if (isWorkingPictureExtension(kind)) {
    const PictureFormat format = sniffPicture(bytes);
    if (isPhotoFormat(format)) return photoPicture(format, bytes, "in memory");
    if (format == PictureFormat::Bmp || kind == "bmp") return bitmapPicture(bytes, "in memory");
    unknownContent(bytes, "in memory");
  }
  if (kind == "ico" || kind == "emf" || kind == "wmf") return guiPicture(bytes, kind, metafileBox);
  throw UserError("Unknown picture file extension (." + kind + ")");
}

Bitmap toBitmap(const Picture& picture) {
  if (picture.kind != PictureKind::Bitmap) throw UserError("Cannot assign a Picture to a Bitmap");
  return picture.bitmap;
}

Bitmap toBitmap(Picture&& picture) {
  if (picture.kind != PictureKind::Bitmap) throw UserError("Cannot assign a Picture to a Bitmap");
  return std::move(picture.bitmap);
}

const char* kindName(PictureKind kind) {
  switch (kind) {
    case PictureKind::Bitmap: return "bitmap";
    case PictureKind::Icon: return "icon";
    case PictureKind::Metafile: return "metafile";
  }
  return "bitmap";
}
