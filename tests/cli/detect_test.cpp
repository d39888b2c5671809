// ovalface-cli detect and outline, run as a program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <string>

#include "cli_run.h"
#include "face/exact/detection_run.h"
#include "image/bmp.h"
#include "maps/edge_map.h"
#include "picture/image_file.h"
#include "picture/picture.h"

namespace {

std::string expectedJson(const std::string& file, Bitmap src, std::int32_t min, std::int32_t max) {
  Bitmap map;
  const DetectionResult r = DetectionRun(min, max).run(src, map);
  const SearchResult& s = r.search;
  std::string json = "{\"file\":\"" + file + "\",\"width\":" + std::to_string(src.width()) +
                     ",\"height\":" + std::to_string(src.height());
  if (s.found)
    json += ",\"x\":" + std::to_string(s.head.x) + ",\"y\":" + std::to_string(s.head.y) +
            ",\"radius\":" + std::to_string(s.radius);
  else
    json += ",\"x\":null,\"y\":null,\"radius\":null";
  return json + ",\"score\":" + std::to_string(s.bestScore) +
         ",\"found\":" + (s.found ? "true" : "false") + "}\n";
}

class CliDetect : public CliTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    saveBitmap(face_, path("face.bmp"));
    saveBitmap(Bitmap(50, 60, clWhite), path("white.bmp"));
    write("text.bmp", "plain text");
  }

  const Bitmap face_ = pictureWithEllipse(110, 100, 55, 50, 19, 23);
};

}  // namespace

TEST_F(CliDetect, PrintsTheRunAndWritesBothViews) {
  const CliRun run = runCli({"detect", path("face.bmp"), "--src-out", path("src.bmp"),
                             "--map-out", path("map.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, expectedJson(str("face.bmp"), face_, 16, 25));
  EXPECT_NE(run.out.find("\"found\":true"), std::string::npos);

  Bitmap src = face_;
  Bitmap map;
  DetectionRun(16, 25).run(src, map);
  EXPECT_EQ(load("src.bmp"), src);
  EXPECT_EQ(QImage(path("map.png")).convertToFormat(QImage::Format_RGB888), toQImage(map));
  EXPECT_NE(src, face_);
}

TEST_F(CliDetect, RadiusOptions) {
  const CliRun run = runCli({"detect", path("face.bmp"), "--min", " $12", "--max", "0x14"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, expectedJson(str("face.bmp"), face_, 18, 20));
}

TEST_F(CliDetect, ThreadCountChangesNothing) {
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    const QString map = path(QString("map_") + threads + ".bmp");
    const CliRun run =
        runCli({"detect", path("face.bmp"), "--threads", threads, "--map-out", map});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expectedJson(str("face.bmp"), face_, 16, 25));
    Bitmap src = face_;
    Bitmap expected;
    DetectionRun(16, 25).run(src, expected);
    EXPECT_EQ(toBitmap(loadPicture(map)), expected);
  }
  for (const char* command : {"edges", "bw", "hsv", "crcb"}) {
    SCOPED_TRACE(command);
    for (const char* threads : {"1", "2"}) {
      const QString out = path(QString("out_") + threads + ".bmp");
      const CliRun run = runCli({command, path("face.bmp"), "-o", out, "--threads", threads});
      ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    EXPECT_EQ(load("out_1.bmp"), load("out_2.bmp"));
  }
  for (const char* wrong : {"0", "-1", "two", "1025", "3 "}) {
    SCOPED_TRACE(wrong);
    const CliRun run = runCli({"detect", path("face.bmp"), "--threads", wrong});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--threads needs a whole number from 1 to 1024"), std::string::npos);
  }
}

TEST_F(CliDetect, NothingFoundLeavesTheSourceAlone) {
  const CliRun run = runCli({"detect", path("white.bmp"), "--src-out", path("out.bmp")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "{\"file\":\"" + str("white.bmp") +
                         "\",\"width\":50,\"height\":60,\"x\":null,\"y\":null,\"radius\":null,"
                         "\"score\":0,\"found\":false}\n");
  EXPECT_EQ(load("out.bmp"), Bitmap(50, 60, clWhite));
}

// The window's messages, after the option a value was given to, as usage
// errors.
TEST_F(CliDetect, RefusedRadiiUseTheWindowsMessages) {
  struct Case {
    QStringList options;
    std::string message;
  };
  const Case cases[] = {
      {{"--min", "16 "}, "--min: '16 ' is not a valid integer value"},
      {{"--max", ""}, "--max: '' is not a valid integer value"},
      {{"--min", "$FFFFFFFF"}, "--min: '$FFFFFFFF' is not a valid integer value"},
      {{"--min", "0"}, "Radius 0 is too small: the smallest radius is 1"},
      {{"--max", "10"}, "The largest radius 10 is below the smallest radius 16"},
      {{"--max", "41"}, "Radii 16 to 41 are 26 radii; at most 25 radii can be searched in one run"},
      {{"--min", "30000", "--max", "30000"},
       "Radius 30000 is too large: the largest radius is 27307"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.join(' ').toStdString());
    const CliRun run = runCli(QStringList{"detect", path("face.bmp")} + c.options);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "ovalface-cli: " + c.message + "\nsee 'ovalface-cli detect --help'\n");
  }
}

TEST_F(CliDetect, BatchGoesOnAfterAFailingPicture) {
  const CliRun run = runCli({"detect", path("text.bmp"), path("white.bmp"), path("missing.bmp"),
                             path("face.bmp"), "--map-out", path("maps/")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, str("text.bmp") + ": Bitmap image is not valid\n" + str("missing.bmp") +
                         ": Cannot open file: No such file or directory\n");
  EXPECT_EQ(run.out, expectedJson(str("white.bmp"), Bitmap(50, 60, clWhite), 16, 25) +
                         expectedJson(str("face.bmp"), face_, 16, 25));
  // Results are named after each picture.
  EXPECT_EQ(QDir(path("maps")).entryList(QDir::Files),
            (QStringList{"face_map.bmp", "white_map.bmp"}));
  EXPECT_EQ(load("maps/white_map.bmp"), smoothImage(Bitmap(50, 60, clWhite)));
}

TEST_F(CliDetect, SeveralPicturesNeedFolders) {
  ASSERT_TRUE(QDir(path("")).mkdir("a"));
  ASSERT_TRUE(QFile::copy(path("white.bmp"), path("a/face.bmp")));
  struct Case {
    QStringList args;
    std::string error;
  };
  const Case cases[] = {
      {{"detect"}, "ovalface-cli: detect needs at least one picture"},
      {{"detect", path("face.bmp"), path("white.bmp"), "--src-out", path("one.bmp")},
       "ovalface-cli: --src-out must name a folder (an existing one, or a name ending in /) "
       "when several pictures are given"},
      {{"detect", path("face.bmp"), path("a/face.bmp"), "--map-out", path("out/")},
       "ovalface-cli: two pictures would both be written to " + str("out/face_map.bmp")},
      {{"detect", path("face.bmp"), "--size", "3"}, "ovalface-cli: unknown option --size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliRun run = runCli(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.error);
  }
  EXPECT_FALSE(QFileInfo::exists(path("one.bmp")));
  EXPECT_FALSE(QFileInfo::exists(path("out")));
}

TEST_F(CliDetect, SourceFolderForOnePicture) {
  ASSERT_TRUE(QDir(path("")).mkdir("views"));
  const CliRun run = runCli({"detect", path("face.bmp"), "--src-out", path("views")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Bitmap src = face_;
  Bitmap map;
  DetectionRun(16, 25).run(src, map);
  EXPECT_EQ(load("views/face_src.bmp"), src);
}

TEST(CliOutline, PrintsTheChain) {
  const CliRun run = runCli({"outline", "16"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
  EXPECT_EQ(json["a"].toInt(), 16);
  EXPECT_EQ(json["b"].toInt(), 19);
  EXPECT_EQ(json["P"].toInt(), 10);
  EXPECT_EQ(json["Q"].toInt(), 14);
  EXPECT_EQ(json["count"].toInt(), 100);
  const QJsonArray points = json["points"].toArray();
  ASSERT_EQ(points.size(), 100);
  EXPECT_EQ(points[0].toArray(), (QJsonArray{0, -19}));
  EXPECT_EQ(points[11].toArray(), (QJsonArray{10, -14}));
  EXPECT_EQ(points[99].toArray(), (QJsonArray{-1, -18}));

  EXPECT_EQ(runCli({"outline", "16", "19"}).out, run.out);
  EXPECT_EQ(runCli({"outline", "3", "3"}).out,
            "{\"a\":3,\"b\":3,\"P\":2,\"Q\":2,\"count\":20,\"points\":[[0,-3],[1,-2],[2,-2],"
            "[2,-2],[2,-1],[3,0],[2,1],[2,2],[2,2],[1,2],[0,3],[-1,2],[-2,2],[-2,2],[-2,1],"
            "[-3,0],[-2,-1],[-2,-2],[-2,-2],[-1,-2]]}\n");
}

TEST(CliOutline, Refusals) {
  struct Case {
    QStringList args;
    std::string error;
  };
  const Case cases[] = {
      {{"outline"}, "ovalface-cli: outline takes A and an optional B"},
      {{"outline", "1", "2", "3"}, "ovalface-cli: outline takes A and an optional B"},
      {{"outline", "1.5"}, "'1.5' is not a valid integer value"},
      {{"outline", "0"}, "Radius 0 is too small: the smallest radius is 1"},
      {{"outline", "16", "0"}, "Vertical semi-axis 0 is out of range: 1 to 32768"},
      {{"outline", "16", "40000"}, "Vertical semi-axis 40000 is out of range: 1 to 32768"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliRun run = runCli(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.error);
  }
}

// A long batch of generated pictures in one process: every picture gets its own
// line, nothing accumulates between pictures (under the sanitizer build the
// leak checker fails the run on exit), and broken files in between do not stop it.
TEST_F(CliDetect, LongBatchOfGeneratedPictures) {
  QStringList args{"detect", "--min", "8", "--max", "12", "--src-out", path("src/"),
                   "--map-out", path("map/")};
  std::string expectedOut;
  int broken = 0;
  for (int i = 0; i < 200; ++i) {
    const QString name = QString("p%1.bmp").arg(i, 3, 10, QChar('0'));
    if (i % 50 == 49) {  // a file cut inside its headers
      QFile cut(path(name));
      ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
      cut.write("BM\x10\0\0\0", 6);
      ++broken;
    } else {
      const int w = 20 + (i * 7) % 41, h = 20 + (i * 11) % 37;
      const Bitmap picture = pictureWithEllipse(w, h, w / 2 + i % 3, h / 2, 9 + i % 3, 11);
      saveBitmap(picture, path(name));
      expectedOut += expectedJson(str(name), picture, 8, 12);
    }
    args << path(name);
  }
  const CliRun run = runCli(args);
  EXPECT_EQ(run.exitCode, 1);  // the broken files
  EXPECT_EQ(run.out, expectedOut);
  EXPECT_EQ(QDir(path("map")).entryList(QDir::Files).size(), 200 - broken);
}
