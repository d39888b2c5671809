// Entries for the readers that go through Qt: icons and the two metafile kinds.
#include <QByteArray>
#include <QGuiApplication>
#include <QString>

#include "fuzz/fuzz_entries.h"
#include "image/user_error.h"
#include "picture/picture.h"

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
}

int loadAs(const char* kind, const std::uint8_t* data, std::size_t size) {
  ensureApplication();
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    const Picture picture = pictureFromBytes(bytes, QString::fromLatin1(kind));
    if (picture.width != picture.display.width()) __builtin_trap();
  } catch (const UserError&) {
  }
  return 0;
}

}  // namespace

int fuzzIcon(const std::uint8_t* data, std::size_t size) { return loadAs("ico", data, size); }
int fuzzEnhancedMetafile(const std::uint8_t* data, std::size_t size) {
  return loadAs("emf", data, size);
}
int fuzzMetafile(const std::uint8_t* data, std::size_t size) { return loadAs("wmf", data, size); }
