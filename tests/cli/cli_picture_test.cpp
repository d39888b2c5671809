// ovalface-cli info and convert, and the command line's usage rules, run as a program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "cli_run.h"
#include "image/bmp.h"
#include "picture/image_file.h"
#include "picture/picture.h"

namespace {

Bitmap pattern(int width, int height) {
  Bitmap image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, rgb(std::uint8_t(40 * x), std::uint8_t(70 * y), std::uint8_t(x * y + 9)));
  return image;
}

class CliPictures : public CliTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    saveBitmap(pattern(5, 3), path("five.bmp"));
    // More than 16 colours, so Qt writes 8 bits per pixel rather than 4.
    QImage indexed = toQImage(pattern(5, 4)).convertToFormat(QImage::Format_Indexed8);
    ASSERT_TRUE(indexed.save(path("eight.bmp"), "BMP"));
    QImage icon(16, 8, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    ASSERT_TRUE(QImageWriter(path("icon.ico"), "ico").write(icon));
    write("empty.bmp", {});
    write("text.bmp", "plain text");
    write("bad.ico", "no icon");
  }

  std::string full(const QString& name) const { return QDir::cleanPath(path(name)).toStdString(); }
};

TEST(CliUsage, WrongCommandLinesExitWithStatus2) {
  struct Case {
    QStringList args;
    std::string error;  // first line on stderr
  };
  const Case cases[] = {
      {{}, "usage:"},
      {{"frobnicate"}, "ovalface-cli: unknown command frobnicate"},
      {{"info"}, "ovalface-cli: info takes one picture"},
      {{"info", "a.bmp", "b.bmp"}, "ovalface-cli: info takes one picture"},
      {{"info", "--bits", "a.bmp"}, "ovalface-cli: unknown option --bits"},
      {{"convert", "a.bmp"}, "ovalface-cli: convert needs -o FILE"},
      {{"convert", "a.bmp", "-o"}, "ovalface-cli: option -o needs a value"},
      {{"convert", "-o", "out.bmp"},
       "ovalface-cli: convert takes one picture (or several, with -o naming a folder)"},
      {{"convert", "a.bmp", "b.bmp", "-o", "out.bmp"},
       "ovalface-cli: -o must name a folder (an existing one, or a name ending in /) when "
       "several pictures are given"},
      // Output names are checked before any picture is read.
      {{"convert", "a.bmp", "-o", "five.jpg"},
       "ovalface-cli: -o five.jpg: unknown picture file extension (.jpg), use .bmp or .png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliRun run = runCli(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.error);
    if (c.args.isEmpty()) {  // no command: the whole usage
      EXPECT_NE(run.err.find("ovalface-cli convert PICTURE... -o FILE|DIR"), std::string::npos);
      continue;
    }
    // One line for the problem, one saying where the command's usage is.
    const std::string command = c.args[0] == "frobnicate" ? "" : c.args[0].toStdString() + " ";
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), "see 'ovalface-cli " + command + "--help'\n");
  }
}

TEST(CliUsage, HelpGoesToStdoutWithStatus0) {
  for (const char* flag : {"--help", "-h", "help"}) {
    SCOPED_TRACE(flag);
    const CliRun run = runCli({flag});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("ovalface-cli info PICTURE"), std::string::npos);
  }
}

TEST_F(CliPictures, InfoPrintsOneJsonLine) {
  const std::pair<const char*, std::string> cases[] = {
      {"five.bmp", R"({"width":5,"height":3,"bits":24,"kind":"bitmap","format":"bmp"})"},
      {"eight.bmp", R"({"width":5,"height":4,"bits":8,"kind":"bitmap","format":"bmp"})"},
      {"empty.bmp", R"({"width":0,"height":0,"bits":0,"kind":"bitmap","format":"bmp"})"},
      {"icon.ico", R"({"width":16,"height":8,"bits":32,"kind":"icon","format":"ico"})"},
  };
  for (const auto& [name, json] : cases) {
    SCOPED_TRACE(name);
    const CliRun run = runCli({"info", path(name)});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, json + "\n");
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(CliPictures, PictureFailuresPrintTheMessageAndExitWithStatus1) {
  QFile::copy(path("text.bmp"), path("photo.jpg"));
  QFile::copy(path("text.bmp"), path("noextension"));
  QFile::copy(path("five.bmp"), path("bitmap"));
  // Each line names the picture as it was given, then the loader's or writer's
  // message, without the picture's name again.
  struct Case {
    QStringList args;
    std::string message;
  };
  const Case cases[] = {
      {{"info", path("missing.bmp")},
       str("missing.bmp") + ": Cannot open file: No such file or directory"},
      {{"info", "missing.BMP"},  // run from dir_
       "missing.BMP: Cannot open file: No such file or directory"},
      {{"info", path("photo.jpg")}, str("photo.jpg") + ": Unknown picture content: not a bitmap, JPEG, PNG, WebP or TIFF picture"},
      // A name without an extension: what its content is, too.
      {{"info", path("noextension")}, str("noextension") + ": Unknown picture file extension (.): its content "
                                      "is not recognised either (not a bitmap, JPEG, PNG, WebP or TIFF picture)"},
      {{"info", path("bitmap")}, str("bitmap") + ": Unknown picture file extension (.): its content looks like "
                                 "a bmp picture: name it with its extension (.bmp)"},
      {{"info", path("text.bmp")}, str("text.bmp") + ": Bitmap image is not valid"},
      {{"info", path("bad.ico")}, str("bad.ico") + ": Icon image is not valid"},
      {{"convert", path("icon.ico"), "-o", path("icon.bmp")},
       str("icon.ico") + ": Cannot assign a Picture to a Bitmap"},
      {{"convert", path("text.bmp"), "-o", path("text.png")}, str("text.bmp") + ": Bitmap image is not valid"},
      {{"convert", path("empty.bmp"), "-o", path("empty.png")},
       str("empty.bmp") + ": Cannot write file " + full("empty.png") +
           ": a PNG picture cannot be empty (0 x 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliRun run = runCli(c.args, dir_.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message + "\n");
  }
  for (const char* output : {"icon.bmp", "text.png", "empty.png"})
    EXPECT_FALSE(QFileInfo::exists(path(output))) << output;
}

TEST_F(CliPictures, ConvertWritesTheWorkingImage) {
  struct Case {
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"five.bmp", "five.png"}, {"five.bmp", "FIVE.BMP"}, {"eight.bmp", "eight24.bmp"},
      {"eight.bmp", "eight.PNG"}, {"empty.bmp", "empty-copy.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
    const CliRun run = runCli({"convert", path(c.input), "-o", path(c.output)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const Bitmap source = load(c.input);
    const QImage written(path(c.output));  // read back by Qt, not by our decoder
    if (source.empty()) {
      EXPECT_EQ(QFileInfo(path(c.output)).size(), 0);
      continue;
    }
    ASSERT_EQ(written.size(), QSize(source.width(), source.height()));
    for (int y = 0; y < source.height(); ++y)
      for (int x = 0; x < source.width(); ++x) {
        const QRgb p = written.pixel(x, y);
        EXPECT_EQ(rgb(std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p))),
                  source.pixel(x, y));
      }
  }
}

TEST_F(CliPictures, SamplePictureConvertsToPngAndBack) {
  const QString sample = QStringLiteral(OVALFACE_SOURCE_DIR "/samples/astronaut_face_320x240.bmp");
  const CliRun info = runCli({"info", sample});
  EXPECT_EQ(info.out, R"({"width":320,"height":240,"bits":24,"kind":"bitmap","format":"bmp"})" "\n");
  const CliRun toPng = runCli({"convert", sample, "-o", path("face.png")});
  ASSERT_EQ(toPng.exitCode, 0) << toPng.err;
  const CliRun toBmp = runCli({"convert", path("face.png"), "-o", path("face.bmp")});
  EXPECT_EQ(toBmp.exitCode, 0) << toBmp.err;  // and back, the same pixels
  const Bitmap original = toBitmap(loadPicture(sample));
  EXPECT_EQ(toBitmap(loadPicture(path("face.bmp"))), original);
  const QImage png(path("face.png"));
  EXPECT_EQ(png.convertToFormat(QImage::Format_RGB888), toQImage(original));
}

// "-o -" and "-o /dev/stdout" (a pipe here) write the bitmap to standard output.
TEST_F(CliPictures, ConvertWritesToStandardOutput) {
  const std::vector<std::uint8_t> expected = encodeBmp24(load("five.bmp"));
  for (const char* output : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(output);
    const CliRun run = runCli({"convert", path("five.bmp"), "-o", output});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string(expected.begin(), expected.end()));
  }
}

// One line naming the file and the reason; nothing from the libraries beside it.
TEST_F(CliPictures, ReadAndWriteFailuresGiveTheirReason) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.bmp"));
  struct Case {
    QStringList args;
    std::string message;
  };
  std::vector<Case> cases = {
      {{"info", path("folder.bmp")},
       str("folder.bmp") + ": Cannot open file: it is a folder"},
  };
  if (mknod(QFile::encodeName(path("full")).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    QFile::link(path("full"), path("full.png"));
    QFile::link(path("full"), path("full.bmp"));
    for (const char* name : {"full.png", "full.bmp"})
      cases.push_back({{"convert", path("five.bmp"), "-o", path(name)},
                       str("five.bmp") + ": Cannot write file " + full(name) +
                           ": No space left on device"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliRun run = runCli(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, c.message + "\n");
  }
}

}  // namespace
