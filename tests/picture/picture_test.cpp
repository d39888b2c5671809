// Picture loading by extension and writing working images. Runs without a
// QGuiApplication, as the command line does, so the icon reader must be found
// without one.
#include "picture/picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <random>
#include <string>
#include <vector>

#include "image/bmp.h"
#include "image/user_error.h"
#include "picture/image_file.h"

namespace {

std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const UserError& e) {
    return e.what();
  }
  return "(no error)";
}

Bitmap sampleImage(int width, int height, unsigned seed = 3) {
  std::mt19937 rng(seed);
  Bitmap image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, rng() & 0xFFFFFF);
  return image;
}

class PictureFiles : public testing::Test {
 protected:
  QString path(const QString& name) const { return dir_.filePath(name); }

  QString write(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path(name);
  }
  QString writeBmp(const QString& name, const Bitmap& image) const {
    const std::vector<std::uint8_t> bytes = encodeBmp24(image);
    return write(name, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  }
  QString writeIcon(const QString& name, const QImage& image) const {
    QImageWriter writer(path(name), "ico");
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return path(name);
  }
  std::string full(const QString& name) const {
    return QDir::cleanPath(path(name)).toStdString();
  }

  QTemporaryDir dir_;
};

// ---- loading --------------------------------------------------------------

TEST_F(PictureFiles, BitmapLoadsWhateverTheExtensionCase) {
  const Bitmap image = sampleImage(5, 3);
  for (const char* name : {"a.bmp", "b.BMP", "c.Bmp", "several.dots.bmp"}) {
    SCOPED_TRACE(name);
    const Picture p = loadPicture(writeBmp(name, image));
    EXPECT_EQ(p.kind, PictureKind::Bitmap);
    EXPECT_EQ(p.width, 5);
    EXPECT_EQ(p.height, 3);
    EXPECT_EQ(p.bits, 24);
    EXPECT_EQ(toBitmap(p), image);
  }
}

TEST_F(PictureFiles, EmptyBitmapFileIsAnEmptyPicture) {
  const Picture p = loadPicture(write("empty.bmp", {}));
  EXPECT_EQ(p.kind, PictureKind::Bitmap);
  EXPECT_EQ(p.width, 0);
  EXPECT_EQ(p.height, 0);
  EXPECT_TRUE(toBitmap(p).empty());
}

TEST_F(PictureFiles, ExtensionIsCheckedBeforeTheFileIsOpened) {
  write("photo.jpg", "not looked at");
  const std::pair<QString, std::string> cases[] = {
      {path("photo.jpg"), "Unknown picture file extension (.jpg)"},
      {path("missing.JPG"), "Unknown picture file extension (.JPG)"},
      {path("noextension"), "Unknown picture file extension (.)"},
      {path("bitmap.bmp.txt"), "Unknown picture file extension (.txt)"},
      {path("dotted."), "Unknown picture file extension (.)"},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_EQ(messageOf([&] { loadPicture(file); }), message);
  }
}

TEST_F(PictureFiles, FileThatCannotBeOpenedIsNamedWithItsFullPath) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.bmp"));
  EXPECT_EQ(messageOf([&] { loadPicture(path("missing.bmp")); }),
            "Cannot open file " + full("missing.bmp"));
  EXPECT_EQ(messageOf([&] { loadPicture(path("folder.bmp")); }),
            "Cannot open file " + full("folder.bmp"));
  EXPECT_EQ(messageOf([&] { loadPicture(path("folder.bmp/../missing.ICO")); }),
            "Cannot open file " + full("missing.ICO"));

  // Pipes and devices are no picture files; reading them could block or never end.
  ASSERT_EQ(mkfifo(path("pipe.bmp").toLocal8Bit().constData(), 0600), 0);
  EXPECT_EQ(messageOf([&] { loadPicture(path("pipe.bmp")); }), "Cannot open file " + full("pipe.bmp"));
  ASSERT_TRUE(QFile::link("/dev/zero", path("zero.ico")));
  EXPECT_EQ(messageOf([&] { loadPicture(path("zero.ico")); }), "Cannot open file " + full("zero.ico"));

  // A relative name is reported from the current folder.
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  const std::string relative = messageOf([] { loadPicture("missing.wmf"); });
  QDir::setCurrent(before);
  EXPECT_EQ(relative, "Cannot open file " + full("missing.wmf"));
}

TEST_F(PictureFiles, UnreadableFileCannotBeOpened) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  const QString file = writeBmp("locked.bmp", sampleImage(1, 1));
  QFile::setPermissions(file, QFileDevice::Permissions());
  EXPECT_EQ(messageOf([&] { loadPicture(file); }), "Cannot open file " + full("locked.bmp"));
}

TEST_F(PictureFiles, FileLargerThanAnyPictureIsRefusedUnread) {
  QFile file(path("huge.bmp"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_TRUE(file.resize((qint64(4) << 28) + (1 << 20)));  // sparse: nothing is written
  file.close();
  EXPECT_EQ(messageOf([&] { loadPicture(path("huge.bmp")); }),
            "File " + full("huge.bmp") + " is too large to be a picture");
}

TEST_F(PictureFiles, BitmapDecoderMessagesReachTheCaller) {
  EXPECT_EQ(messageOf([&] { loadPicture(write("text.bmp", "hello, world")); }),
            "Bitmap image is not valid");
  EXPECT_EQ(messageOf([&] { loadPicture(write("short.bmp", "BM\x10")); }), "Stream read error");
}

TEST_F(PictureFiles, IconLoadsForDisplayOnly) {
  QImage source(16, 8, QImage::Format_ARGB32);
  source.fill(Qt::blue);
  source.setPixel(3, 2, qRgb(255, 0, 0));
  for (const char* name : {"icon.ico", "ICON.ICO"}) {
    SCOPED_TRACE(name);
    const Picture p = loadPicture(writeIcon(name, source));
    EXPECT_EQ(p.kind, PictureKind::Icon);
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.height, 8);
    EXPECT_EQ(p.bits, 32);
    ASSERT_FALSE(p.display.isNull());
    EXPECT_EQ(p.display.pixel(3, 2), qRgb(255, 0, 0));
    EXPECT_EQ(p.display.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(messageOf([&] { toBitmap(p); }), "Cannot assign a Picture to a Bitmap");
  }
}

TEST_F(PictureFiles, BadIconIsRefused) {
  for (const char* name : {"empty.ico", "text.ico", "bitmap.ico"}) {
    SCOPED_TRACE(name);
    QByteArray bytes;
    if (std::string(name) == "text.ico") bytes = "this is no icon at all";
    if (std::string(name) == "bitmap.ico") {
      const auto bmp = encodeBmp24(sampleImage(2, 2));
      bytes = QByteArray(reinterpret_cast<const char*>(bmp.data()), qsizetype(bmp.size()));
    }
    EXPECT_EQ(messageOf([&] { loadPicture(write(name, bytes)); }), "Icon image is not valid");
  }
}

TEST(Picture, MetafileNeverBecomesAWorkingImage) {
  Picture p;
  p.kind = PictureKind::Metafile;
  p.display = QImage(4, 4, QImage::Format_RGB32);
  EXPECT_EQ(messageOf([&] { toBitmap(p); }), "Cannot assign a Picture to a Bitmap");
}

TEST(Picture, KindNames) {
  EXPECT_STREQ(kindName(PictureKind::Bitmap), "bitmap");
  EXPECT_STREQ(kindName(PictureKind::Icon), "icon");
  EXPECT_STREQ(kindName(PictureKind::Metafile), "metafile");
}

// ---- QImage and files -------------------------------------------------------

void expectSamePixels(const QImage& qt, const Bitmap& image) {
  ASSERT_EQ(qt.width(), image.width());
  ASSERT_EQ(qt.height(), image.height());
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = qt.pixel(x, y);
      ASSERT_EQ(rgb(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))),
                image.pixel(x, y))
          << "at (" << x << ", " << y << ")";
    }
}

TEST(ToQImage, CopiesEveryPixelWithChannelsInPlace) {
  for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {7, 5}}) {  // odd widths: QImage pads its rows
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const Bitmap image = sampleImage(w, h);
    const QImage qt = toQImage(image);
    EXPECT_EQ(qt.format(), QImage::Format_RGB888);
    expectSamePixels(qt, image);
  }
  EXPECT_TRUE(toQImage(Bitmap()).isNull());
}

TEST_F(PictureFiles, SavedBitmapsReadBackExactly) {
  const Bitmap image = sampleImage(7, 3);
  for (const char* name : {"out.bmp", "OUT2.BMP", "out.png", "out2.Png"}) {
    SCOPED_TRACE(name);
    saveBitmap(image, path(name));
    const QImage qt(path(name));  // Qt's own readers, independent of ours
    expectSamePixels(qt, image);
  }
  EXPECT_EQ(toBitmap(loadPicture(path("out.bmp"))), image);
}

TEST_F(PictureFiles, BitmapsWrittenByQtDecode) {
  const Bitmap image = sampleImage(5, 4);
  ASSERT_TRUE(toQImage(image).save(path("qt.bmp"), "BMP"));
  EXPECT_EQ(toBitmap(loadPicture(path("qt.bmp"))), image);
  QImage indexed = toQImage(image).convertToFormat(QImage::Format_Indexed8);
  ASSERT_TRUE(indexed.save(path("qt8.bmp"), "BMP"));
  const Picture p = loadPicture(path("qt8.bmp"));
  EXPECT_EQ(p.bits, 8);
  expectSamePixels(indexed.convertToFormat(QImage::Format_RGB32), p.bitmap);
}

TEST_F(PictureFiles, EmptyImageSavesAsEmptyBmpButNotAsPng) {
  saveBitmap(Bitmap(), path("empty.bmp"));
  EXPECT_EQ(QFileInfo(path("empty.bmp")).size(), 0);
  EXPECT_TRUE(toBitmap(loadPicture(path("empty.bmp"))).empty());
  EXPECT_EQ(messageOf([&] { saveBitmap(Bitmap(), path("empty.png")); }),
            "Cannot write file " + full("empty.png") + ": a PNG picture cannot be empty (0 x 0)");
  EXPECT_FALSE(QFileInfo::exists(path("empty.png")));
}

TEST_F(PictureFiles, SaveRefusesUnknownExtensionsAndUnwritablePlaces) {
  const Bitmap image = sampleImage(2, 2);
  EXPECT_EQ(messageOf([&] { saveBitmap(image, path("out.jpg")); }),
            "Cannot write file " + full("out.jpg") +
                ": unknown picture file extension (.jpg), use .bmp or .png");
  EXPECT_FALSE(QFileInfo::exists(path("out.jpg")));
  const std::string prefix = "Cannot write file " + full("no/such/folder/out.bmp") + ": ";
  EXPECT_EQ(messageOf([&] { saveBitmap(image, path("no/such/folder/out.bmp")); }).rfind(prefix, 0), 0u);
  ASSERT_TRUE(QDir(dir_.path()).mkdir("taken.png"));
  EXPECT_EQ(messageOf([&] { saveBitmap(image, path("taken.png")); })
                .rfind("Cannot write file " + full("taken.png") + ": ", 0),
            0u);
}

}  // namespace
