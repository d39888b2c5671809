// Picture loading by extension and writing working images. Runs without a
// QGuiApplication, as the command line does, so the icon reader must be found
// without one.
#include "picture/picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "../metafile/metafile_fixtures.h"
#include "image/bmp.h"
#include "image/user_error.h"
#include "picture/file_io.h"
#include "picture/image_file.h"
#include "tests/support/qt_bytes.h"
#include "tests/support/support.h"

namespace {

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
      // A photo's extension is a picture's: its content is then read.
      {path("photo.jpg"), "Unknown picture content in " + full("photo.jpg") +
                              ": not a bitmap, JPEG, PNG, WebP or TIFF picture"},
      {path("missing.JPG"), "Cannot open file " + full("missing.JPG")},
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

// The window's message stays "Cannot open file %s"; the reason rides along for
// the command line.
TEST_F(PictureFiles, OpenFailuresCarryTheirReason) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.bmp"));
  ASSERT_EQ(mkfifo(path("pipe.bmp").toLocal8Bit().constData(), 0600), 0);
  ASSERT_TRUE(QFile::link("/dev/zero", path("zero.bmp")));
  ASSERT_TRUE(QFile::link(path("loop2.bmp"), path("loop1.bmp")));
  ASSERT_TRUE(QFile::link(path("loop1.bmp"), path("loop2.bmp")));
  const std::pair<const char*, std::string> cases[] = {
      {"missing.bmp", "No such file or directory"},
      {"folder.bmp", "it is a folder"},
      {"pipe.bmp", "it is a FIFO, not a regular file"},
      {"zero.bmp", "it is a device, not a regular file"},
      {"loop1.bmp", "Too many levels of symbolic links"},
  };
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    for (const auto& load : {std::function<void()>([&] { loadPicture(path(name)); }),
                             std::function<void()>([&] { readPictureInfo(path(name).toStdString()); })}) {
      try {
        load();
        ADD_FAILURE() << "opened";
      } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + full(name));
        EXPECT_EQ(e.reason(), reason);
        EXPECT_EQ(e.detailed(), "Cannot open file " + full(name) + ": " + reason);
      }
    }
  }
}

// A FIFO swapped in under a picture's name between any check and the open must
// be refused, never waited on: the open does not block and the opened file is
// what gets checked.
TEST_F(PictureFiles, FifoSwappedInUnderTheNameNeverBlocks) {
  const QByteArray name = QFile::encodeName(path("swapped.bmp"));
  const QByteArray fifo = QFile::encodeName(path("fifo.tmp"));
  const QByteArray regular = QFile::encodeName(path("regular.tmp"));
  const std::vector<std::uint8_t> bmp = encodeBmp24(sampleImage(2, 2));
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      if (mkfifo(fifo.constData(), 0600) == 0) rename(fifo.constData(), name.constData());
      if (FILE* f = std::fopen(regular.constData(), "wb")) {
        std::fwrite(bmp.data(), 1, bmp.size(), f);
        std::fclose(f);
        rename(regular.constData(), name.constData());
      }
    }
  });
  auto opens = std::async(std::launch::async, [&] {
    for (int i = 0; i < 3000; ++i) {
      try {
        loadPicture(std::filesystem::path(name.toStdString()));
      } catch (const UserError&) {
      }
    }
  });
  const bool finished = opens.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  stop = true;
  swapper.join();
  if (!finished) {
    ADD_FAILURE() << "an open blocked on a FIFO";
    std::fflush(nullptr);
    std::_Exit(1);  // the blocked thread cannot be woken
  }
}

// Names are bytes: one that is no UTF-8 opens and is saved under exactly its
// bytes, and messages name it with them.
TEST_F(PictureFiles, NamesThatAreNotUtf8) {
  const std::string folder = QFile::encodeName(dir_.path()).toStdString();
  const std::filesystem::path name = folder + "/caf\xe9 \xff.bmp";
  const Bitmap image = sampleImage(3, 2);
  saveBitmap(image, name);
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(toBitmap(loadPicture(name)), image);
  EXPECT_EQ(readPictureInfo(name).width, 3);
  const std::filesystem::path missing = folder + "/\xfe\xfd.bmp";
  EXPECT_EQ(messageOf([&] { loadPicture(missing); }), "Cannot open file " + missing.native());
  EXPECT_EQ(messageOf([&] { loadPicture(std::filesystem::path(folder + "/x.\xe9")); }),
            "Unknown picture file extension (.\xe9)");
  unlink(name.c_str());  // the temporary folder's clean-up cannot name it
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
    EXPECT_EQ(p.display.image().pixel(3, 2), qRgb(255, 0, 0));
    EXPECT_EQ(p.display.image().pixel(0, 0), qRgb(0, 0, 255));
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
  p.display = DisplayImage(std::make_shared<const QImage>(4, 4, QImage::Format_RGB32));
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

// ---- info without decoding ------------------------------------------------

std::string infoText(const std::function<PictureInfo()>& f) {
  try {
    const PictureInfo i = f();
    return std::to_string(i.width) + " x " + std::to_string(i.height) + ", " +
           std::to_string(i.bits) + " bits, " + kindName(i.kind);
  } catch (const UserError& e) {
    return e.what();
  }
}

// A 4-bit bitmap with a 16-colour table whose header claims width x height and
// whose pixel data is `data` (cut short or not).
QByteArray fourBitFile(std::int32_t width, std::int32_t height, const QByteArray& data,
                       std::uint32_t compression = 0) {
  QByteArray f("BM");
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f.append(char(v >> (8 * i)));
  };
  put(0, 4), put(0, 4), put(14 + 40 + 64, 4);
  put(40, 4), put(std::uint32_t(width), 4), put(std::uint32_t(height), 4), put(1, 2), put(4, 2);
  put(compression, 4), put(0, 4), put(0, 4), put(0, 4), put(16, 4), put(0, 4);
  for (int i = 0; i < 16; ++i) put(std::uint32_t(0x00102030 * (i + 1)) & 0xFFFFFF, 4);
  return f + data;
}

TEST_F(PictureFiles, InfoGivesWhatLoadingGivesWithoutDecoding) {
  QImage icon(4, 2, QImage::Format_ARGB32);
  icon.fill(Qt::red);
  const QString cases[] = {
      writeBmp("five.bmp", sampleImage(5, 3)),
      write("empty.bmp", {}),
      write("text.bmp", "hello"),
      write("cut.bmp", qbytes(encodeBmp24(sampleImage(9, 9))).left(100)),
      write("rle.bmp", fourBitFile(4, 1, QByteArray("\x02\x12\x00\x01", 4), 2)),
      write("bad-rle.bmp", fourBitFile(4, 1, QByteArray("\x09\x12\x00\x01", 4), 2)),
      writeIcon("icon.ico", icon),
      path("missing.bmp"),
      // A metafile is drawn into one pixel for its size: the same size, the same refusals.
      write("drawing.emf", qbytes(EmfBuilder().rectangle(10, 10, 60, 60).bytes())),
      write("drawing.wmf", qbytes(WmfBuilder().placeable(0, 0, 2000, 1000, 1440).rectangle(0, 0, 500, 500).bytes())),
      write("text.wmf", "hello"),
  };
  for (const QString& file : cases) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_EQ(infoText([&] { return readPictureInfo(file.toStdString()); }), infoText([&] {
                const Picture p = loadPicture(file);
                return PictureInfo{p.kind, p.width, p.height, p.bits, {}};
              }));
  }
}

// The header may claim 3473504 x 72 pixels of a 3.5 KB file: info reads it,
// loading decodes what is there, and a 24-bit copy of it is a sparse file.
TEST_F(PictureFiles, HugeClaimInATinyFileStaysCheap) {
  const QString file = write("tiny.bmp", fourBitFile(3473504, 72, QByteArray(3300, '\x12')));
  const PictureInfo info = readPictureInfo(file.toStdString());
  EXPECT_EQ(info.width, 3473504);
  EXPECT_EQ(info.height, 72);
  EXPECT_EQ(info.bits, 4);
  Bitmap image = toBitmap(loadPicture(file));
  ASSERT_EQ(image.width(), 3473504);
  EXPECT_EQ(image.pixel(0, 71), rgb(0x20, 0x40, 0x60));  // index 1, bottom row first
  EXPECT_EQ(image.pixel(1, 71), rgb(0x30, 0x60, 0x90));  // index 2
  EXPECT_EQ(image.pixel(6600, 71), clBlack);
  EXPECT_EQ(image.pixel(3473503, 0), clBlack);
  saveBitmap(image, path("copy.bmp"));
  struct stat st;
  ASSERT_EQ(stat(QFile::encodeName(path("copy.bmp")).constData(), &st), 0);
  EXPECT_EQ(st.st_size, 54 + std::int64_t((3473504 * 3 + 3) / 4 * 4) * 72);
  EXPECT_LT(std::int64_t(st.st_blocks) * 512, std::int64_t(64) << 20);
  // The first row written is the bottom one: index 1 then 2, blue first.
  QFile copy(path("copy.bmp"));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.read(54 + 7), QByteArray(reinterpret_cast<const char*>(bmp24Header(image).data()), 54) +
                                   QByteArray("\x60\x40\x20\x90\x60\x30\x60", 7));
  ASSERT_TRUE(copy.seek(54 + 3 * 6600));
  EXPECT_EQ(copy.read(3), QByteArray(3, '\0'));
}

// ---- outputs that are no regular file ---------------------------------------

QByteArray readAll(const QString& name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isFifo(const QString& name) {
  struct stat st;
  return stat(QFile::encodeName(name).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool isSymlink(const QString& name) {
  struct stat st;
  return lstat(QFile::encodeName(name).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Names the writer refuses before it opens anything, and what is left as it
// was: a FIFO (nobody may ever read it), a link to one, a link someone else
// could have planted or swapped (another user's, or in a folder others can
// write to, like /tmp), dangling or not.
TEST_F(PictureFiles, OutputsThatCouldLeadElsewhereAreRefused) {
  const Bitmap image = sampleImage(5, 3);
  writeBmp("victim.bmp", sampleImage(1, 1));
  const QByteArray victim = readAll(path("victim.bmp"));
  ASSERT_TRUE(QDir(dir_.path()).mkdir("shared"));
  ASSERT_EQ(chmod(QFile::encodeName(path("shared")).constData(), 01777), 0);
  ASSERT_EQ(mkfifo(QFile::encodeName(path("pipe.bmp")).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(path("pipe.bmp"), path("to-pipe.bmp")));
  ASSERT_TRUE(QFile::link(path("victim.bmp"), path("shared/mine.bmp")));
  struct Case {
    const char* name;
    std::string reason;
    bool needsRoot = false;  // a link of another user is made with lchown
  };
  std::vector<Case> cases = {
      {"pipe.bmp", "it is a FIFO, not a regular file"},
      {"to-pipe.bmp", "it is a FIFO, not a regular file"},
      {"shared/mine.bmp", "it is a symbolic link in a folder others can write to"},
      {"theirs.bmp", "it is a symbolic link of another user", true},
      {"shared/theirs.bmp", "it is a symbolic link of another user", true},
      {"shared/dangling.bmp", "it is a symbolic link of another user", true},
  };
  const bool root = geteuid() == 0;
  if (root) {
    for (const char* name : {"theirs.bmp", "shared/theirs.bmp"})
      ASSERT_TRUE(QFile::link(path("victim.bmp"), path(name)));
    ASSERT_TRUE(QFile::link(path("created.bmp"), path("shared/dangling.bmp")));
    for (const char* name : {"theirs.bmp", "shared/theirs.bmp", "shared/dangling.bmp"})
      ASSERT_EQ(lchown(QFile::encodeName(path(name)).constData(), 65534, 65534), 0);
  }
  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;
    SCOPED_TRACE(c.name);
    const std::string message = "Cannot write file " + full(c.name) + ": " + c.reason;
    EXPECT_EQ(outputRefusal(QFile::encodeName(path(c.name)).toStdString()), c.reason);
    EXPECT_EQ(messageOf([&] { saveBitmap(image, path(c.name)); }), message);
  }
  EXPECT_EQ(readAll(path("victim.bmp")), victim);
  EXPECT_FALSE(QFileInfo::exists(path("created.bmp")));
  EXPECT_TRUE(isFifo(path("pipe.bmp")));
  EXPECT_EQ(QDir(dir_.path()).entryList({".ovalface-*"}, QDir::Hidden | QDir::Files), QStringList());
  EXPECT_EQ(QDir(path("shared")).entryList({".ovalface-*"}, QDir::Hidden | QDir::Files), QStringList());
}

TEST_F(PictureFiles, SymlinkToARegularFileWritesItsTarget) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("sub"));
  writeBmp("sub/target.bmp", sampleImage(1, 1));
  ASSERT_EQ(symlink("sub/target.bmp", QFile::encodeName(path("link.bmp")).constData()), 0);
  const Bitmap image = sampleImage(4, 4, 9);
  saveBitmap(image, path("link.bmp"));
  EXPECT_TRUE(isSymlink(path("link.bmp")));
  EXPECT_EQ(toBitmap(loadPicture(path("sub/target.bmp"))), image);
}

// A full disk: a private copy of the system's always-full device (never the
// system's own), under names that pick each writer.
TEST_F(PictureFiles, FullDiskIsReportedWithTheFileAndTheReason) {
  const QByteArray device = QFile::encodeName(path("full"));
  if (mknod(device.constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  for (const char* name : {"full.bmp", "full.png"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(QFile::link(path("full"), path(name)));
    EXPECT_EQ(messageOf([&] { saveBitmap(sampleImage(300, 200), path(name)); }),
              "Cannot write file " + full(name) + ": No space left on device");
    EXPECT_TRUE(isSymlink(path(name)));
  }
  struct stat st;
  ASSERT_EQ(stat(device.constData(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(PictureFiles, PngWiderOrTallerThanReadersAcceptIsRefused) {
  const std::pair<int, int> sizes[] = {{1000001, 1}, {1, 1000001}};
  for (auto [w, h] : sizes) {
    EXPECT_EQ(messageOf([&] { saveBitmap(Bitmap(w, h), path("wide.png")); }),
              "Cannot write file " + full("wide.png") +
                  ": a PNG picture can be at most 1000000 pixels wide and high, this one is " +
                  std::to_string(w) + " x " + std::to_string(h) + " (write it as .bmp)");
  }
  EXPECT_FALSE(QFileInfo::exists(path("wide.png")));
  saveBitmap(Bitmap(1000000, 1), path("widest.png"));
  EXPECT_EQ(QImage(path("widest.png")).width(), 1000000);
}

}  // namespace
