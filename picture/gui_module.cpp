// ovalface-picture-gui.so: the readers that need Qt Gui (see gui_reader.h).
#include <span>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QSize>

#include "image/little_endian.h"
#include "image/user_error.h"
#include "metafile/metafile.h"
#include "image/plugin.h"
#include "picture/gui_reader.h"

namespace {

// Bit depth of the icon's first image (the one shown): from its bitmap header,
// or the decoded depth when the image is stored as PNG.
int iconBits(const QByteArray& bytes, const QImage& image) {
  const std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        std::size_t(bytes.size()));
  constexpr std::size_t kFirstEntry = 6, kEntrySize = 16;
  if (b.size() < kFirstEntry + kEntrySize) return image.depth();
  const std::uint64_t imageAt = readU32LE(b, kFirstEntry + 12);
  if (imageAt + 16 > b.size() || b[imageAt] == 0x89) return image.depth();  // PNG
  return readU16LE(b, std::size_t(imageAt) + 14);
}

GuiPicture withImage(QImage image, int bits) {
  GuiPicture p;
  p.width = image.width();
  p.height = image.height();
  p.bits = bits;
  p.image = std::make_shared<const QImage>(std::move(image));
  return p;
}

GuiPicture iconPicture(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  QImage image = reader.read();
  if (image.isNull()) throw UserError("Icon image is not valid");
  const int bits = iconBits(bytes, image);
  return withImage(std::move(image), bits);
}

GuiPicture read(const QByteArray& bytes, const std::string& kind, int boxWidth, int boxHeight,
                bool sizeOnly) {
  if (kind == "ico") return iconPicture(bytes);
  const MetafileFormat format = kind == "emf" ? MetafileFormat::Enhanced : MetafileFormat::Plain;
  if (sizeOnly) {
    const QSize size = metafileSize(bytes, format);
    GuiPicture p;
    p.width = size.width();
    p.height = size.height();
    return p;
  }
  // Metafiles are drawings, not pixels: no bit depth.
  return withImage(boxWidth > 0 ? renderMetafile(bytes, format, QSize(boxWidth, boxHeight))
                                : renderMetafile(bytes, format),
                   0);
}

int readEntry(const std::uint8_t* bytes, std::size_t size, const char* kind, int boxWidth,
              int boxHeight, int sizeOnly, GuiPicture* out, std::string* message,
              std::string* reason) {
  return moduleCall(
      [&] {
        const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
        *out = read(data, kind, boxWidth, boxHeight, sizeOnly != 0);
      },
      message, reason);
}

// Qt's own warnings (a damaged icon...) stay off the command line's stderr:
// the program's messages say what went wrong. A program with an application
// object (the window) keeps Qt's handling.
void quietQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

const GuiReaderTable kTable = {kGuiReaderVersion, readEntry};

}  // namespace

// Returns the table as `const void*`, the type PluginTable calls every entry by.
extern "C" __attribute__((visibility("default"))) const void* ovalface_picture_gui() {
  static const bool quiet = [] {
    if (QCoreApplication::instance()) return false;
    qInstallMessageHandler(quietQtMessages);
    return true;
  }();
  (void)quiet;
  return &kTable;
}
