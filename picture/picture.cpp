#include "picture/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <span>
#include <string>

#include "image/bmp.h"
#include "image/little_endian.h"
#include "image/user_error.h"
#include "metafile/metafile.h"
#include "picture/file_io.h"

namespace {

// The largest file a maximal picture could need: a bitmap of Bitmap::maxPixels
// pixels one column wide spends 4 bytes per pixel on padded rows (and RLE no more
// than that), plus headers and a full colour table well inside 64 KiB.
constexpr qint64 kMaxPictureFileBytes = 4 * Bitmap::maxPixels + 64 * 1024;

std::span<const std::uint8_t> asBytes(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

QByteArray asQByteArray(std::span<const std::uint8_t> bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// "bmp", "ico", "emf" or "wmf" from the name's extension (any case); anything
// else is refused before the file is opened. The extension is what follows the
// name's last dot, as the message shows it.
std::string pictureKindOf(const std::filesystem::path& path) {
  const std::string extension = extensionOf(path);
  const std::string kind = lowerCase(extension);
  if (kind != "bmp" && kind != "ico" && kind != "emf" && kind != "wmf")
    throw UserError("Unknown picture file extension (." + extension + ")");
  return kind;
}

std::filesystem::path nativePath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

Picture bitmapPicture(std::span<const std::uint8_t> bytes) {
  Picture p;
  p.kind = PictureKind::Bitmap;
  p.bitmap = decodeBmp(bytes);
  p.width = p.bitmap.width();
  p.height = p.bitmap.height();
  p.bits = p.bitmap.bitsPerPixel();
  return p;
}

// Bit depth of the icon's first image (the one shown): from its bitmap header,
// or the decoded depth when the image is stored as PNG.
int iconBits(const QByteArray& bytes, const QImage& image) {
  const auto b = asBytes(bytes);
  constexpr std::size_t kFirstEntry = 6, kEntrySize = 16;
  if (b.size() < kFirstEntry + kEntrySize) return image.depth();
  const std::uint64_t imageAt = readU32LE(b, kFirstEntry + 12);
  if (imageAt + 16 > b.size() || b[imageAt] == 0x89) return image.depth();  // PNG
  return readU16LE(b, std::size_t(imageAt) + 14);
}

Picture iconPicture(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  QImage image = reader.read();
  if (image.isNull()) throw UserError("Icon image is not valid");
  Picture p;
  p.kind = PictureKind::Icon;
  p.width = image.width();
  p.height = image.height();
  p.bits = iconBits(bytes, image);
  p.display = std::move(image);
  return p;
}

Picture metafilePicture(QImage image) {
  Picture p;
  p.kind = PictureKind::Metafile;
  p.width = image.width();
  p.height = image.height();
  p.bits = 0;  // metafiles are drawings, not pixels
  p.display = std::move(image);
  return p;
}

}  // namespace

Picture loadPicture(const std::filesystem::path& path, QSize metafileBox) {
  // The kind comes from the extension alone, before the file is opened.
  const std::string kind = pictureKindOf(path);
  const FileBytes file = InputFile(path, kMaxPictureFileBytes).readAll();
  if (kind == "bmp") return bitmapPicture(file.bytes());
  return pictureFromBytes(asQByteArray(file.bytes()), QString::fromStdString(kind), metafileBox);
}

Picture loadPicture(const QString& path, QSize metafileBox) {
  return loadPicture(nativePath(path), metafileBox);
}

PictureInfo readPictureInfo(const std::filesystem::path& path) {
  const std::string kind = pictureKindOf(path);
  if (kind == "emf" || kind == "wmf") {
    // Drawn into one pixel: a small file claiming a huge canvas costs little.
    const FileBytes file = InputFile(path, kMaxPictureFileBytes).readAll();
    const QSize size = metafileSize(asQByteArray(file.bytes()),
                                    kind == "emf" ? MetafileFormat::Enhanced : MetafileFormat::Plain);
    return {PictureKind::Metafile, size.width(), size.height(), 0};
  }
  if (kind != "bmp") {
    const Picture p = loadPicture(path);
    return {p.kind, p.width, p.height, p.bits};
  }
  const InputFile file(path, kMaxPictureFileBytes);
  BmpInfo info = readBmpInfo(file.readHead(kBmpHeadBytes), file.size());
  // Run-length data can still be refused: check it as loading would, at the
  // cost of the file's size, never the picture's.
  if (bmpDataCanFail(info)) info = checkBmp(file.readAll().bytes());
  const int bits = info.width == 0 ? 0 : info.bitsPerPixel;  // an empty file has no depth
  return {PictureKind::Bitmap, info.width, info.height, bits};
}

Picture pictureFromBytes(const QByteArray& bytes, const QString& kind, QSize metafileBox) {
  if (kind == "bmp") return bitmapPicture(asBytes(bytes));
  if (kind == "ico") return iconPicture(bytes);
  if (kind == "emf" || kind == "wmf") {
    const MetafileFormat format = kind == "emf" ? MetafileFormat::Enhanced : MetafileFormat::Plain;
    return metafilePicture(metafileBox.isValid() ? renderMetafile(bytes, format, metafileBox)
                                                 : renderMetafile(bytes, format));
  }
  throw UserError(("Unknown picture file extension (." + kind + ")").toStdString());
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
