// ovalface-cli find, eval and detect --score-map, run as a program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>

#include "../face/drawn_faces.h"
#include "cli_run.h"
#include "face/exact/detection_run.h"
#include "face/registry.h"
#include "face/template/finder.h"
#include "face/exact/score_map.h"
#include "picture/image_file.h"
#include "picture/picture.h"

namespace {

std::vector<QJsonObject> jsonLines(const std::string& out) {
  std::vector<QJsonObject> objects;
  for (const QByteArray& line : QByteArray::fromStdString(out).split('\n')) {
    if (line.isEmpty()) continue;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    objects.push_back(doc.object());
  }
  return objects;
}

class CliFind : public CliTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    face_ = texture(200, 180, 1);
    drawFace(face_, 100, 95, 30, kSkin);
    saveBitmap(face_, path("face.bmp"));
    saveBitmap(texture(120, 100, 2), path("plain.bmp"));
    write("text.bmp", "plain text");
  }
  void writeText(const QString& name, const std::string& text) const {
    write(name, QByteArray::fromStdString(text));
  }

  Bitmap face_;
};

TEST_F(CliFind, OneLinePerPictureInPictureCoordinatesBestFirst) {
  const CliRun run = runCli({"find", "--detector", "template", path("face.bmp"), path("plain.bmp"), "--src-out", path("out/"),
                             "--score-map", path("scores/")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<QJsonObject> lines = jsonLines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  const FinderResult expected = findFaces(face_, FinderOptions{}, {}, true);
  ASSERT_FALSE(expected.faces.empty());
  EXPECT_EQ(lines[0]["file"].toString().toStdString(), str("face.bmp"));
  EXPECT_EQ(lines[0]["width"].toInt(), 200);
  EXPECT_EQ(lines[0]["height"].toInt(), 180);
  EXPECT_EQ(lines[0]["grey"].toBool(true), false);
  const QJsonArray faces = lines[0]["faces"].toArray();
  ASSERT_EQ(faces.size(), qsizetype(expected.faces.size()));
  for (qsizetype i = 0; i < faces.size(); ++i) {
    const QJsonObject f = faces[i].toObject();
    const FoundFace& e = expected.faces[std::size_t(i)];
    EXPECT_EQ(f.keys(), (QStringList{"box", "detector", "height", "radius", "score", "x", "y"}));
    EXPECT_EQ(f["x"].toInt(), e.x);
    EXPECT_EQ(f["y"].toInt(), e.y);
    EXPECT_EQ(f["radius"].toInt(), e.radius);
    EXPECT_EQ(f["height"].toInt(), e.height);
    EXPECT_EQ(f["score"].toInt(), e.score);
    EXPECT_EQ(f["detector"].toString(), "template");
    const QJsonObject box = f["box"].toObject();  // the template's box is its ellipse's
    EXPECT_EQ(box["left"].toInt(), e.x - e.radius);
    EXPECT_EQ(box["top"].toInt(), e.y - e.height);
    EXPECT_EQ(box["width"].toInt(), 2 * e.radius + 1);
    EXPECT_EQ(box["height"].toInt(), 2 * e.height + 1);
  }
  EXPECT_TRUE(lines[1]["faces"].toArray().isEmpty());
  Bitmap drawn = face_;
  drawFaces(drawn, expected.faces);
  EXPECT_EQ(load("out/face_src.bmp"), drawn);
  EXPECT_EQ(load("scores/face_scores.bmp"), finderScorePicture(expected));
  EXPECT_EQ(load("out/plain_src.bmp"), texture(120, 100, 2));  // nothing found, nothing drawn
}

// A list and several jobs give the same lines, in the list's order.
TEST_F(CliFind, ListsAndJobsKeepTheOrder) {
  const CliRun one = runCli({"find", "--detector", "template", path("face.bmp"), path("plain.bmp"), path("face.bmp")});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  writeText("list.txt", str("plain.bmp") + "\n" + str("face.bmp") + "\n");
  const CliRun listed = runCli({"find", "--detector", "template", path("face.bmp"), "--from", path("list.txt"), "--jobs", "2"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, one.out);
  EXPECT_EQ(runCli({"find", "--detector", "template", path("face.bmp"), "--threads", "2"}).exitCode, 2);  // the finder is one thread
}

TEST_F(CliFind, GreyPicturesAreSaidSo) {
  saveBitmap(Bitmap(60, 60, rgb(90, 90, 90)), path("grey.bmp"));
  const CliRun run = runCli({"find", "--detector", "template", path("grey.bmp")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "{\"file\":\"" + str("grey.bmp") + "\",\"width\":60,\"height\":60,\"grey\":true,\"faces\":[]}\n");
}

TEST_F(CliFind, WrongOptionsAreUsageErrorsAndFailingPicturesDoNotStopTheBatch) {
  const std::vector<std::pair<QStringList, std::string>> usage = {
      {{"--skin", "rgb"}, "--skin must be crcb, hsv or none, not 'rgb'"},
      {{"--min-size", "3"}, "--min-size must be at least 4"},
      {{"--min-size", "12px"}, "--min-size needs a whole number of 0 or more, not '12px'"},
      {{"--max-size", "10", "--min-size", "20"}, "--max-size must not be below --min-size"},
      {{"--faces", "-1"}, "--faces needs a whole number of 0 or more, not '-1'"},
      {{"--frobnicate", "1"}, "unknown option --frobnicate"},
  };
  for (const auto& [options, message] : usage) {
    SCOPED_TRACE(options.join(' ').toStdString());
    const CliRun run = runCli(QStringList{"find", "--detector", "template", path("face.bmp")} + options);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("ovalface-cli: " + message + "\n", 0), 0u) << run.err;
  }
  EXPECT_EQ(runCli({"find"}).exitCode, 2);
  EXPECT_EQ(runCli({"find", "--detector", "template", path("face.bmp"), path("plain.bmp"), "--src-out", path("one.bmp")}).exitCode, 2);

  const CliRun batch = runCli({"find", "--detector", "template", path("text.bmp"), path("plain.bmp"), "--faces", "1"});
  EXPECT_EQ(batch.exitCode, 1);
  EXPECT_EQ(batch.err, str("text.bmp") + ": Bitmap image is not valid\n");
  EXPECT_EQ(jsonLines(batch.out).size(), 1u);
  const CliRun single = runCli({"find", "--detector", "template", path("text.bmp")});
  EXPECT_EQ(single.exitCode, 1);
  EXPECT_EQ(single.err, str("text.bmp") + ": Bitmap image is not valid\n");
}

TEST_F(CliFind, EvalCountsMatchesAndFalsePositives) {
  const FinderResult r = findFaces(face_, FinderOptions{});
  ASSERT_FALSE(r.faces.empty());
  const FoundFace& f = r.faces[0];
  // The face as annotated where the finder puts it, and a second face nobody found.
  writeText("faces.txt", "face\n2\n" + std::to_string(f.height) + " " + std::to_string(f.radius) +
                             " 1.5707963 " + std::to_string(f.x) + " " + std::to_string(f.y) +
                             " 1\n20 15 1.57 20 20 1\nplain\n0\n");
  const CliRun run = runCli({"eval", path("faces.txt"), "--root", dir_.path(), "--report", path("report"),
                             "--detector", "template"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<QJsonObject> lines = jsonLines(run.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["file"].toString(), "face");
  EXPECT_EQ(lines[0]["faces"].toInt(), 2);
  EXPECT_EQ(lines[0]["found"].toInt(), int(r.faces.size()));
  EXPECT_EQ(lines[0]["matched"].toInt(), 1);
  EXPECT_EQ(lines[1]["faces"].toInt(), 0);
  EXPECT_EQ(lines[1]["found"].toInt(), 0);
  const QJsonObject summary = lines[2];
  EXPECT_EQ(summary.keys(), (QStringList{"faces", "false_positives", "found", "matched", "pictures", "precision", "recall"}));
  EXPECT_EQ(summary["pictures"].toInt(), 2);
  EXPECT_EQ(summary["faces"].toInt(), 2);
  EXPECT_EQ(summary["matched"].toInt(), 1);
  EXPECT_EQ(summary["false_positives"].toInt(), int(r.faces.size()) - 1);
  EXPECT_DOUBLE_EQ(summary["recall"].toDouble(), 0.5);
  EXPECT_EQ(QDir(path("report")).entryList(QDir::Files), (QStringList{"face_report.png", "plain_report.png"}));
  // Annotations in green, findings in red.
  const Bitmap report = load("report/face_report.png");
  bool green = false, red = false;
  for (int y = 0; y < report.height(); ++y)
    for (int x = 0; x < report.width(); ++x) {
      green = green || report.pixel(x, y) == rgb(0, 255, 0);
      red = red || report.pixel(x, y) == clRed;
    }
  EXPECT_TRUE(green);
  EXPECT_TRUE(red);
}

TEST_F(CliFind, EvalRefusesBadAnnotationsAndGoesOnAfterAMissingPicture) {
  writeText("bad.txt", "face\n1\n20 15 x 20 20 1\n");
  const CliRun bad = runCli({"eval", path("bad.txt"), "--root", dir_.path()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, str("bad.txt") + ":3: 'x' is not a number\n");
  EXPECT_EQ(bad.out, "");

  writeText("gone.txt", "gone\n0\nplain\n0\n");
  const CliRun gone = runCli({"eval", path("gone.txt"), "--root", dir_.path(), "--detector", "template"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(gone.err.rfind(str("gone.bmp") + ": Cannot open file", 0), 0u) << gone.err;
  const std::vector<QJsonObject> lines = jsonLines(gone.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["pictures"].toInt(), 1);
  EXPECT_TRUE(lines[1]["precision"].isNull());

  EXPECT_EQ(runCli({"eval", path("gone.txt")}).exitCode, 2);  // no --root
  EXPECT_EQ(runCli({"eval", "--root", dir_.path()}).exitCode, 2);
}

TEST_F(CliFind, DetectWritesTheExactSearchsScorePicture) {
  const CliRun run = runCli({"detect", path("face.bmp"), "--score-map", path("scores.bmp")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Bitmap src = face_, map;
  DetectionRun detection(16, 25);
  const DetectionResult r = detection.run(src, map);
  EXPECT_EQ(load("scores.bmp"), exactScorePicture(face_, detection.outlines(), r.search.head, r.search.found));
}

}  // namespace

namespace {

// The faces of `picture` as find --detector template prints them.
std::vector<DetectedFace> templateFaces(const Bitmap& picture) {
  return makeDetector("template", DetectorOptions{})->detect(picture).faces;
}

TEST_F(CliFind, FormatsQueryAndBiggest) {
  const std::vector<DetectedFace> faces = templateFaces(face_);
  ASSERT_FALSE(faces.empty());
  const DetectedFace& f = faces[0];
  const QStringList find = {"find", "--detector", "template"};

  const CliRun text = runCli(find + QStringList{path("face.bmp"), path("plain.bmp"), "--format", "text"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const std::string first = str("face.bmp") + ": face at " + std::to_string(f.x) + "," + std::to_string(f.y) +
                            ", half-width " + std::to_string(f.radius) + ", half-height " +
                            std::to_string(f.height) + ", score ";
  EXPECT_EQ(text.out.rfind(first, 0), 0u) << text.out;
  // (A literal before a temporary string: GCC 12 warns of an overlapping copy
  // in operator+ where there is none; the line is built from a string first.)
  const std::string plainLine = std::string("\n") + str("plain.bmp") + ": no face\n";
  EXPECT_NE(text.out.find(plainLine), std::string::npos) << text.out;

  // FDDB: path without extension, count, major (half-height) minor angle x y score.
  const CliRun fddb = runCli(find + QStringList{path("face.bmp"), path("plain.bmp"), "--format", "fddb", "--faces", "1"});
  ASSERT_EQ(fddb.exitCode, 0) << fddb.err;
  char line[200];
  std::snprintf(line, sizeof line, "%d.000000 %d.000000 1.570796 %d.000000 %d.000000 %.6f\n", f.height,
                f.radius, f.x, f.y, f.score);
  EXPECT_EQ(fddb.out, str("face") + "\n1\n" + line + str("plain") + "\n0\n");

  // --query prints nothing; 0 with a face, 3 without, 1 when a picture failed.
  const std::pair<QStringList, int> queries[] = {
      {{path("face.bmp")}, 0},
      {{"-q", path("plain.bmp"), path("face.bmp")}, 0},
      {{path("plain.bmp")}, 3},
      {{path("plain.bmp"), path("text.bmp")}, 1},
  };
  for (const auto& [args, status] : queries) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliRun run = runCli(find + QStringList{"--query"} + args);
    EXPECT_EQ(run.exitCode, status) << run.err;
    EXPECT_EQ(run.out, "");
  }

  // --biggest keeps the face of largest area, whatever its rank.
  Bitmap two = texture(400, 200, 3);
  drawFace(two, 100, 100, 30, kSkin);
  drawFace(two, 290, 100, 45, kSkin);
  saveBitmap(two, path("two.bmp"));
  const std::vector<DetectedFace> found = templateFaces(two);
  ASSERT_GE(found.size(), 1u);
  const CliRun biggest = runCli(find + QStringList{path("two.bmp"), "--biggest", "--src-out", path("big.bmp"), "--boxes"});
  ASSERT_EQ(biggest.exitCode, 0) << biggest.err;
  const QJsonArray kept = jsonLines(biggest.out).at(0)["faces"].toArray();
  ASSERT_EQ(kept.size(), 1);
  {
    const auto largest = std::max_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return a.radius * a.height < b.radius * b.height;
    });
    EXPECT_EQ(kept[0].toObject()["radius"].toInt(), largest->radius);
    // The box is drawn in blue beside the red ellipse.
    EXPECT_EQ(load("big.bmp").pixel(largest->box.left, largest->box.top), rgb(0, 128, 255));
  }
}

TEST_F(CliFind, DetectorsAndTheirOptions) {
  const std::vector<std::pair<QStringList, std::string>> usage = {
      {{"--detector", "nonsuch"}, "Unknown face detector 'nonsuch': choose "},
      {{"--detector", "template", "--threshold", "0.5"}, "--threshold is an option of --detector hog"},
      {{"--detector", "template", "--cascade", "x.xml"}, "--cascade is an option of --detector haar"},
      {{"--detector", "hog", "--skin", "hsv"}, "--skin is an option of --detector template"},
      {{"--detector", "haar", "--no-skin-gate"}, "--no-skin-gate is an option of --detector hog"},
      {{"--detector", "template", "--format", "xml"}, "--format must be json, text or fddb, not 'xml'"},
      {{"--detector", "template", "--boxes"}, "--boxes draws on the --src-out picture: give --src-out"},
      // What a detector cannot give, or a value it cannot take, is refused before any work.
      {{"--detector", "haar", "--score-map", "scores.png"}, "--score-map: the haar detector gives no score picture"},
      {{"--detector", "haar", "--cascade", "nope"},
       "--cascade must be default, alt, alt2, alt_tree, lbp, lbp_improved or a file, not 'nope'"},
      {{"--detector", "hog", "--threshold", "abc"}, "--threshold must be a number, not 'abc'"},
  };
  for (const auto& [options, message] : usage) {
    SCOPED_TRACE(options.join(' ').toStdString());
    const CliRun run = runCli(QStringList{"find", path("face.bmp")} + options);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("ovalface-cli: " + message, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\nsee 'ovalface-cli find --help'\n"), std::string::npos) << run.err;
  }
}

}  // namespace

namespace {

TEST_F(CliFind, EvalTakesTheExtensionWithOrWithoutItsDot) {
  writeText("plain.txt", "plain\n0\n");
  for (const char* ext : {"bmp", ".bmp"}) {
    SCOPED_TRACE(ext);
    const CliRun run = runCli({"eval", path("plain.txt"), "--root", dir_.path(), "--ext", ext, "--detector", "template"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(jsonLines(run.out).size(), 2u);
  }
}

}  // namespace
