#pragma once
// A picture file loaded by its extension (any case) and content: a bitmap or a
// photo (.bmp, .jpg/.jpeg, .png, .webp, .tif/.tiff: the content says which,
// see picture/photo.h) becomes a working image; .ico and .emf/.wmf are for
// display only and never become working images. "-" is standard input (a
// bitmap or photo, by its content).
//
// Qt: the Qt types here are only named or inline; bitmaps and photos are read
// without Qt, icons and metafiles through the picture module loaded on first
// use (picture/gui_reader.h). The QString and QByteArray entries, and toQImage,
// are in files of their own, so a program that never calls them never links Qt.
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "image/bitmap.h"

enum class PictureKind { Bitmap, Icon, Metafile };

// What the left view shows for an icon or a metafile: a Qt picture made by the
// picture module (picture/gui_reader.h), held without using Qt here, so that a
// program reading only bitmaps and photos never loads Qt Gui.
class DisplayImage {
 public:
  DisplayImage() = default;
  explicit DisplayImage(std::shared_ptr<const QImage> image) : image_(std::move(image)) {}
  bool isNull() const { return !image_; }
  // The picture; icons and metafiles always have one.
  const QImage& image() const { return *image_; }
  operator const QImage&() const { return *image_; }

 private:
  std::shared_ptr<const QImage> image_;
};

struct Picture {
  PictureKind kind = PictureKind::Bitmap;
  Bitmap bitmap;         // the decoded picture, for kind Bitmap
  DisplayImage display;  // what the left view shows, for icons and metafiles
  int width = 0;
  int height = 0;
  int bits = 0;     // bit depth of the file (0 when the format has none)
};

// Loads the file at `path`, a native name (its bytes as the system has them, in
// any encoding). Throws UserError with the user's message:
// "Unknown picture file extension (.%s)", "Cannot open file %s" (its reason(),
// for the command line: no such file, a folder, a FIFO...), the bitmap decoder's
// messages, "Icon image is not valid", "Metafile is not valid". Only regular
// files are read, opened without blocking.
// With a valid `metafileBox`, a metafile is drawn scaled down to fit within it
// (a preview: the cost follows the box, not the size the file claims).
Picture loadPicture(const std::filesystem::path& path, QSize metafileBox = QSize());
// The same for a name as the window has it.
Picture loadPicture(const QString& path, QSize metafileBox = QSize());
inline Picture loadPicture(const char* path) { return loadPicture(std::filesystem::path(path)); }

// What a picture file holds, as `info` prints it.
struct PictureInfo {
  PictureKind kind = PictureKind::Bitmap;
  int width = 0;
  int height = 0;
  int bits = 0;
  // The file's format, by its content for bitmaps and photos: "bmp", "jpeg",
  // "png", "webp" or "tiff"; by its extension for "ico", "emf" and "wmf".
  std::string format;
};

// The same result and messages as loadPicture, without decoding a bitmap: its
// headers are read (and run-length data checked), never its pixels; a metafile
// is drawn into a single pixel (metafileSize), never on the canvas it claims.
PictureInfo readPictureInfo(const std::filesystem::path& path);

// The same for a file's bytes already in memory; `kind` is the lower-case
// extension ("bmp", "jpg", "png"..., "ico", "emf" or "wmf").
Picture pictureFromBytes(std::span<const std::uint8_t> bytes, const std::string& kind,
                         QSize metafileBox = QSize());
Picture pictureFromBytes(const QByteArray& bytes, const QString& kind,
                         QSize metafileBox = QSize());

// The working image a picture becomes: its bitmap, or for an icon or metafile
// UserError("Cannot assign a Picture to a Bitmap").
Bitmap toBitmap(const Picture& picture);
Bitmap toBitmap(Picture&& picture);  // takes the pixels over instead of copying them

// "bitmap", "icon" or "metafile".
const char* kindName(PictureKind kind);
