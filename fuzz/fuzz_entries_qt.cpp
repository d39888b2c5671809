// Entries for the readers that go through Qt: icons and the two metafile kinds.
// Metafiles are decoded and drawn in this process, as the drawing helper does
// once confined, so the fuzzer sees (and its sanitizers watch) the code at work.
#include <QByteArray>
#include <QGuiApplication>
#include <QString>

#include "fuzz/fuzz_entries.h"
#include "image/user_error.h"
#include "metafile/draw.h"
#include "picture/picture.h"

#include <cstdlib>

// The enhanced-metafile converter shuts fontconfig down (FcFini) after text
// drawn by glyph index, while Qt's font database still holds fontconfig's
// caches; file after file in one process, that ends in fontconfig's own
// assertion. The helper program draws one file and exits, so there it is
// harmless; here fontconfig lives as long as the process.
extern "C" void FcFini() {}

namespace {

// Qt's readers warn on every damaged input ("libpng error: ...", "QBuffer::seek:
// Invalid pos"); millions of such lines would only slow the campaign down.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// Fonts and SVG drawing need an application object; make one offscreen once.
void ensureApplication() {
  static QGuiApplication* app = [] {
    qInstallMessageHandler(dropMessage);
    if (QCoreApplication::instance() != nullptr) return static_cast<QGuiApplication*>(nullptr);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ovalface-fuzz";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
  prepareDrawing();
}

// What every loaded icon or metafile must be: a picture of its kind whose
// display image has the stated size; a metafile's canvas keeps to the renderer's
// limits and is opaque RGB32.
bool keepsContract(const Picture& picture, PictureKind kind) {
  const QImage& image = picture.display;
  if (picture.kind != kind || image.isNull()) return false;
  if (picture.width != image.width() || picture.height != image.height()) return false;
  if (kind != PictureKind::Metafile) return true;
  constexpr qint64 kMaxSide = 16384, kMaxPixels = qint64(1) << 26;
  return image.width() <= kMaxSide && image.height() <= kMaxSide &&
         qint64(image.width()) * image.height() <= kMaxPixels &&
         image.format() == QImage::Format_RGB32;
}

// The drawing as the helper program would hand it back, scaled to fit a box.
int drawAs(MetafileFormat format, const std::uint8_t* data, std::size_t size) {
  ensureApplication();
  // libwmf's drawing layer leaves its canvas to the caller and has no call to
  // free it; the helper program exits after one file, the fuzzer does not.
  // The canvas is one malloc'd block of pixels, the image's bits.
  void* canvas = nullptr;
  // Drawn into a box, as the open dialog's preview draws: the records play
  // the same on a canvas that costs little. At its natural size every input
  // claiming a large canvas (8000 x 8000) cost its run the clearing and the
  // composing on white of every pixel, which held the pace near 50 runs a
  // second.
  const QSize box(256, 256);
  try {
    drawMetafile({data, size}, format, box, [&canvas, format, box](const QImage& image, QSize natural) {
      if (format == MetafileFormat::Plain) canvas = const_cast<uchar*>(image.constBits());
      if (image.width() > box.width() || image.height() > box.height()) __builtin_trap();
      // Scaled down only: what fits the box is drawn at its natural size.
      if (natural.width() <= box.width() && natural.height() <= box.height() && natural != image.size())
        __builtin_trap();
      Picture picture;
      picture.kind = PictureKind::Metafile;
      picture.display = DisplayImage(std::make_shared<const QImage>(image));
      picture.width = image.width();
      picture.height = image.height();
      if (!keepsContract(picture, PictureKind::Metafile)) __builtin_trap();
    });
  } catch (const UserError&) {
  }
  std::free(canvas);
  return 0;
}

int loadAs(const char* extension, PictureKind kind, const std::uint8_t* data, std::size_t size) {
  ensureApplication();
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    const Picture picture = pictureFromBytes(bytes, QString::fromLatin1(extension));
    if (!keepsContract(picture, kind)) __builtin_trap();
  } catch (const UserError&) {
  }
  return 0;
}

}  // namespace

int fuzzIcon(const std::uint8_t* data, std::size_t size) { return loadAs("ico", PictureKind::Icon, data, size); }
int fuzzEnhancedMetafile(const std::uint8_t* data, std::size_t size) {
  return drawAs(MetafileFormat::Enhanced, data, size);
}
int fuzzMetafile(const std::uint8_t* data, std::size_t size) { return drawAs(MetafileFormat::Plain, data, size); }
