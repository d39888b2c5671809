// Photos on the command line: every command reads them, from standard input
// (-) and from folders; and a command that reads only bitmaps and photos loads
// no Qt at all (icons bring in Qt Gui through the picture module).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "cli_run.h"
#include "picture/picture.h"

namespace {

const QString kPhotos = QStringLiteral(OVALFACE_SOURCE_DIR "/tests/picture/photos/");

// The run with the dynamic loader naming every library it opens on stderr.
CliRun runShowingLibraries(const QStringList& arguments) {
  qputenv("LD_DEBUG", "files");
  const CliRun run = runCli(arguments);
  qunsetenv("LD_DEBUG");
  return run;
}

const QString kBitmap = QStringLiteral(OVALFACE_SOURCE_DIR "/samples/astronaut_face_320x240.bmp");

// What every process would otherwise map and relocate: Qt, OpenCV (haar
// detector, eval's regions), dlib, and the photo libraries. A command loads
// only what its pictures and options need, through the modules.
TEST(CliPhotos, BitmapsAndPhotosLoadNoQt) {
  const char* const heavy[] = {"libQt6", "libopencv", "libdlib", "libpng", "libjpeg", "libwebp", "libtiff"};
  const QString& bitmap = kBitmap;
  QTemporaryDir dir;
  struct Case {
    QStringList arguments;
    std::vector<std::string> loads;  // the heavy libraries it needs
  };
  const Case cases[] = {
      {{"info", bitmap}, {}},
      {{"--help"}, {}},
      {{"--version"}, {}},
      {{"outline", "16"}, {}},
      {{"detect", bitmap, "--min", "60", "--max", "70"}, {}},
      {{"edges", kPhotos + "rgb8.png", "-o", "-"}, {"libpng"}},
      {{"edges", bitmap, "-o", dir.filePath("edges.png")}, {"libpng"}},
      {{"info", kPhotos + "baseline.jpg"}, {"libjpeg"}},
      {{"info", kPhotos + "lossy.webp"}, {"libwebp"}},
      {{"info", kPhotos + "deflate16.tif"}, {"libtiff", "libjpeg", "libwebp"}},  // libtiff needs both
      {{"find", "--detector", "haar", bitmap}, {"libopencv_objdetect", "libopencv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CliRun run = runShowingLibraries(c.arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.err.find("libc.so"), std::string::npos) << "LD_DEBUG shows nothing";
    for (const std::string& needed : c.loads) EXPECT_NE(run.err.find(needed), std::string::npos) << needed;
    for (const char* library : heavy) {
      if (std::find(c.loads.begin(), c.loads.end(), library) != c.loads.end()) continue;
      EXPECT_EQ(run.err.find(library), std::string::npos) << library;
    }
  }
  // An icon needs Qt Gui: the module brings it in, and the test can see it.
  const CliRun icon = runShowingLibraries(
      {"info", QStringLiteral(OVALFACE_SOURCE_DIR "/fuzz/corpus/icon/seed_8bit_2x2.ico")});
  EXPECT_EQ(icon.exitCode, 0);
  EXPECT_NE(icon.err.find("libQt6Gui"), std::string::npos);
}

// dlib's BLAS and LAPACK are linked only while a detector calls them; the hog
// detector reads its model without them, so no command loads them.
TEST(CliPhotos, NoCommandLoadsLapack) {
  for (const QStringList& arguments : {QStringList{"--version"}, QStringList{"find", kBitmap}}) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    const CliRun run = runShowingLibraries(arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.err.find("libc.so"), std::string::npos) << "LD_DEBUG shows nothing";
    for (const char* library : {"liblapack", "libblas", "libgfortran"})
      EXPECT_EQ(run.err.find(library), std::string::npos) << library;
  }
}

TEST(CliPhotos, EveryCommandReadsPhotos) {
  QTemporaryDir dir;
  const Bitmap expected = toBitmap(loadPicture(kPhotos + "orientation6.jpg"));
  const CliRun convert = runCli({"convert", kPhotos + "orientation6.jpg", "-o", dir.filePath("up.bmp")});
  ASSERT_EQ(convert.exitCode, 0) << convert.err;
  EXPECT_EQ(toBitmap(loadPicture(dir.filePath("up.bmp"))), expected);
  for (const char* command : {"detect", "find"}) {
    const CliRun run = runCli({command, kPhotos + "lossy.webp"});
    EXPECT_EQ(run.exitCode, 0) << command << ": " << run.err;
    EXPECT_NE(run.out.find("\"width\":23"), std::string::npos) << command;
  }
  const CliRun edges = runCli({"edges", kPhotos + "deflate16.tif", "-o", dir.filePath("e.png")});
  EXPECT_EQ(edges.exitCode, 0) << edges.err;
}

TEST(CliPhotos, StandardInputIsAPicture) {
  QFile png(kPhotos + "palette.png");
  ASSERT_TRUE(png.open(QIODevice::ReadOnly));
  const CliRun info = runCli({"info", "-"}, {}, png.readAll());
  EXPECT_EQ(info.out, R"({"width":23,"height":17,"bits":8,"kind":"bitmap","format":"png"})" "\n");
  const CliRun text = runCli({"info", "-"}, {}, "hello");
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.err, "-: Unknown picture content in standard input: not a bitmap, JPEG, PNG, WebP or "
                      "TIFF picture\n");
}

TEST(CliPhotos, FolderMeansItsPicturesInNameOrder) {
  QTemporaryDir dir;
  for (const char* name : {"b.png", "a.jpg"}) QFile::copy(kPhotos + "rgb8.png", dir.filePath(name));
  QFile::copy(kPhotos + "orientation6.jpg", dir.filePath("c.JPG"));
  QDir(dir.path()).mkdir("inner");
  QFile::copy(kPhotos + "rgb8.png", dir.filePath("inner/d.png"));
  QFile::copy(kPhotos + "rgb8.png", dir.filePath("notes.txt"));
  const CliRun run = runCli({"detect", dir.path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string folder = QDir::cleanPath(dir.path()).toStdString();
  std::string files;
  for (std::size_t at = run.out.find("\"file\":\""); at != std::string::npos;
       at = run.out.find("\"file\":\"", at + 1))
    files += run.out.substr(at + 8, run.out.find('"', at + 8) - at - 8) + "\n";
  EXPECT_EQ(files, folder + "/a.jpg\n" + folder + "/b.png\n" + folder + "/c.JPG\n");
}

}  // namespace

namespace {

// The memory budget on the command line: a picture that needs more than the
// limit is refused with its message and the batch goes on; the limit comes
// from --memory-limit or OVALFACE_MEMORY_LIMIT, and a wrong one is a usage
// error before any picture is read.
TEST(CliPhotos, MemoryLimitRefusesAPictureAndTheBatchGoesOn) {
  QTemporaryDir dir;
  const QString big = QStringLiteral(OVALFACE_SOURCE_DIR "/samples/astronaut_512x512.bmp");
  const QString small = kPhotos + "grey1.png";
  const std::string refused = big.toStdString() + ": Bitmap picture " + big.toStdString() + " needs about 1.5 MiB";
  struct Case {
    QStringList options;
    const char* environment;  // OVALFACE_MEMORY_LIMIT, or nullptr
    int status;
    std::string err;  // its start
  };
  const Case cases[] = {
      {{"--memory-limit", "64K"}, nullptr, 1, refused},
      {{}, "64K", 1, refused},
      {{"--memory-limit", "1G"}, "64K", 0, ""},  // the option wins
      {{"--memory-limit", "lots"}, nullptr, 2,
       "ovalface-cli: --memory-limit needs a size such as 4G or 512M, not 'lots'"},
      {{}, "lots", 2, "ovalface-cli: OVALFACE_MEMORY_LIMIT needs a size such as 4G or 512M, not 'lots'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.join(' ').toStdString() + (c.environment ? c.environment : ""));
    if (c.environment) qputenv("OVALFACE_MEMORY_LIMIT", c.environment);
    const CliRun run = runCli(QStringList{"convert", big, small, "-o", dir.path() + "/"} + c.options);
    qunsetenv("OVALFACE_MEMORY_LIMIT");
    EXPECT_EQ(run.exitCode, c.status) << run.err;
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    if (c.status == 1) {
      EXPECT_EQ(run.err, refused + " (512 x 512 pixels), more than the 64 KiB a picture may take "
                                   "(--memory-limit or OVALFACE_MEMORY_LIMIT raise it)\n");
      EXPECT_TRUE(QFile::exists(dir.filePath("grey1.bmp"))) << "the batch goes on";
    }
    QFile::remove(dir.filePath("grey1.bmp"));
  }
}

}  // namespace
