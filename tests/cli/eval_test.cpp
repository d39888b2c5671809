// ovalface-cli eval, run as a program: FDDB's layout of dated folders, the
// report (pictures, ROC files and picture, an escaped page), detector lists.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <sstream>
#include <string>

#include "../face/drawn_faces.h"
#include "cli_run.h"
#include "face/box_ellipse.h"
#include "face/haar/haar_declaration.h"
#include "face/hog/hog_declaration.h"
#include "face/registry.h"
#include "picture/image_file.h"

namespace {

std::vector<QJsonObject> jsonLines(const std::string& out) {
  std::vector<QJsonObject> objects;
  for (const QByteArray& line : QByteArray::fromStdString(out).split('\n'))
    if (!line.isEmpty()) objects.push_back(QJsonDocument::fromJson(line).object());
  return objects;
}

class CliEval : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    Bitmap face = texture(200, 180, 1);
    drawFace(face, 100, 95, 30, kSkin);
    // FDDB's layout: the same file name in two dated folders.
    for (const char* folder : {"pics/2002/08/11/big", "pics/2003/01/13/big"}) ASSERT_TRUE(QDir(dir_.path()).mkpath(folder));
    saveBitmap(face, path("pics/2002/08/11/big/img_591.bmp"));
    saveBitmap(texture(120, 100, 2), path("pics/2003/01/13/big/img_591.bmp"));
    saveBitmap(face, path("pics/<script>.bmp"));
    write("faces.txt",
          "2002/08/11/big/img_591\n1\n36 30 1.5707963 100 95 1\n"
          "2003/01/13/big/img_591\n0\n"
          "<script>\n2\n36 30 1.5707963 100 95 1\n20 15 0 30 30 1\n");
  }
  QString path(const QString& name) const { return dir_.filePath(name); }
  std::string text(const QString& name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(missing)");
  }
  void write(const QString& name, const std::string& content) const {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content.data(), qint64(content.size()));
  }
  CliRun eval(const QStringList& more) const {
    return runCli(QStringList{"eval", path("faces.txt"), "--root", path("pics"), "--detector", "template"} + more);
  }

  QTemporaryDir dir_;
};

TEST_F(CliEval, FddbLayoutGivesOneReportPicturePerPathAndTheRocFiles) {
  const CliRun run = eval({"--report", path("rep"), "--ext", "bmp"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<QJsonObject> lines = jsonLines(run.out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["file"].toString(), "2002/08/11/big/img_591");
  EXPECT_EQ(lines[2]["file"].toString(), "<script>");
  const QJsonObject summary = lines[3];
  EXPECT_EQ(summary["pictures"].toInt(), 3);
  EXPECT_EQ(summary["faces"].toInt(), 3);
  EXPECT_EQ(QDir(path("rep")).entryList(QDir::Files),
            (QStringList{"2002-08-11-big-img_591_report.png", "2003-01-13-big-img_591_report.png",
                         "<script>_report.png"}));
  EXPECT_EQ(QDir(path("rep/summary")).entryList(QDir::Files), (QStringList{"index.html", "roc.png"}));
  EXPECT_FALSE(QImage(path("rep/summary/roc.png")).isNull());

  // DiscROC.txt: "rate false-positives threshold", thresholds rising, the
  // last the one of the picture without detections; its first row is the
  // summary (every detection kept).
  std::istringstream disc(text("rep/summary/template/DiscROC.txt"));
  std::vector<std::vector<double>> rows;
  for (double rate, falsePositives, threshold; disc >> rate >> falsePositives >> threshold;)
    rows.push_back({rate, falsePositives, threshold});
  ASSERT_GE(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows.back()[2], 1.79769e+308);
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1][2], rows[i][2]);
  EXPECT_NEAR(rows[0][0], summary["matched"].toInt() / 3.0, 1e-5);
  EXPECT_EQ(rows[0][1], summary["false_positives"].toInt());
  std::istringstream cont(text("rep/summary/template/ContROC.txt"));
  std::size_t contRows = 0;
  for (double rate, falsePositives; cont >> rate >> falsePositives; ++contRows)
    EXPECT_EQ(falsePositives, rows.at(contRows)[1]);
  EXPECT_EQ(contRows, rows.size());

  // The same run with --ext .bmp and --roc: the same lines and ROC files.
  const CliRun dotted = eval({"--ext", ".bmp", "--roc", path("roc")});
  ASSERT_EQ(dotted.exitCode, 0) << dotted.err;
  EXPECT_EQ(dotted.out, run.out);
  EXPECT_EQ(text("roc/template/DiscROC.txt"), text("rep/summary/template/DiscROC.txt"));
  EXPECT_EQ(text("roc/template/ContROC.txt"), text("rep/summary/template/ContROC.txt"));
}

// Without --ext each picture is the first file there of ROOT/PATH with a
// picture extension, bmp first: a set of .png, .JPG and .bmp pictures runs in
// one go, and a path with no picture says which extensions were tried.
TEST_F(CliEval, WithoutExtEachPictureIsFoundByItsExtension) {
  Bitmap face = texture(200, 180, 1);
  drawFace(face, 100, 95, 30, kSkin);
  QDir(path("pics/2002/08/11/big")).remove("img_591.bmp");
  saveBitmap(face, path("pics/2002/08/11/big/img_591.png"));
  QDir(path("pics/2003/01/13/big")).remove("img_591.bmp");
  ASSERT_TRUE(toQImage(texture(120, 100, 2)).save(path("pics/2003/01/13/big/img_591.JPG"), "JPG"));
  // Beside <script>.bmp, a picture of nothing: the bmp is the one evaluated.
  ASSERT_TRUE(toQImage(texture(200, 180, 3)).save(path("pics/<script>.jpg"), "JPG"));
  const CliRun run = eval({});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<QJsonObject> lines = jsonLines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0]["matched"].toInt(), 1);   // the .png's face
  EXPECT_EQ(lines[2]["matched"].toInt(), 1);   // the .bmp's, not the empty .jpg
  EXPECT_EQ(lines[3]["pictures"].toInt(), 3);

  write("faces.txt", "2002/08/11/big/img_591\n1\n36 30 1.5707963 100 95 1\nnowhere\n0\n");
  const CliRun missing = eval({});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("1 annotated picture has no file under any of the extensions .bmp, .jpg, "),
            std::string::npos)
      << missing.err;
  // --ext names the one extension used.
  const CliRun named = eval({"--ext", "png"});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_EQ(jsonLines(named.out).back()["pictures"].toInt(), 1);
  EXPECT_EQ(named.err.find("annotated picture has no file"), std::string::npos) << named.err;
}

// A face's region costs a few bytes a row, not a byte a pixel: 3,000 faces as
// large as a 2000 x 2000 picture (from a 114 KB annotation file) fit in a
// space where a picture-sized mask each (12 GB) could not.
TEST_F(CliEval, ManyLargeFacesFitInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  std::string header = "BM";
  const auto put = [&header](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header += char(value >> (8 * i));
  };
  put(54, 4), put(0, 4), put(54, 4), put(40, 4), put(2000, 4), put(2000, 4);  // no pixels: black
  put(1, 2), put(24, 2), put(0, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4);
  write("pics/big.bmp", header);
  std::string faces = "big\n3000\n";
  for (int i = 0; i < 3000; ++i) faces += std::to_string(900 + i) + " 800000 0.5 1000 1000 1\n";
  write("many.txt", faces);
  const QString command = QString("ulimit -v 1500000 && exec '%1' eval many.txt --root pics --detector template")
                              .arg(QStringLiteral(OVALFACE_CLI));
  QProcess shell;
  shell.setWorkingDirectory(dir_.path());
  shell.start("/bin/sh", {"-c", command});
  ASSERT_TRUE(shell.waitForFinished(120000));
  EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
  const std::string out = shell.readAllStandardOutput().toStdString();
  EXPECT_NE(out.find("\"pictures\":1,\"faces\":3000,"), std::string::npos) << out;
}

// The detector's search counts with the picture in the memory budget, as in
// find: the two 200 x 180 pictures alone fit in 1 MiB, with template's search
// (38 bytes a pixel) they do not and are refused with the budget's words; the
// 120 x 100 one fits either way.
TEST_F(CliEval, TheDetectorsSearchCountsInThePicturesBudget) {
  qputenv("OVALFACE_MEMORY_LIMIT", "1M");
  const CliRun refused = eval({});
  qputenv("OVALFACE_MEMORY_LIMIT", "64M");
  const CliRun fits = eval({});
  qunsetenv("OVALFACE_MEMORY_LIMIT");
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.err.find("(200 x 180 pixels), more than the 1 MiB a picture may take"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.out.find("\"pictures\":1,"), std::string::npos) << refused.out;
  EXPECT_EQ(fits.exitCode, 0) << fits.err;
  EXPECT_NE(fits.out.find("\"pictures\":3,"), std::string::npos) << fits.out;
}

TEST_F(CliEval, ThePageShowsEveryNameAsText) {
  write("odd.txt", "<script>\n0\n../escape\n0\n");
  saveBitmap(texture(60, 50, 3), path("escape.bmp"));
  const CliRun run = runCli({"eval", path("odd.txt"), "--root", path("pics"), "--detector", "template",
                             "--report", path("pics/rep")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string html = text("pics/rep/summary/index.html");
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;: 0 faces"), std::string::npos) << html;
  EXPECT_NE(html.find("src=\"../%3Cscript%3E_report.png\""), std::string::npos);
  // "../escape" stays in the report folder.
  EXPECT_TRUE(QFileInfo::exists(path("pics/rep/..-escape_report.png")));
  EXPECT_EQ(QDir(path("pics")).entryList(QDir::Files), (QStringList{"<script>.bmp"}));
}

TEST_F(CliEval, DetectorListsAreCheckedBeforeAnyWork) {
  const std::pair<QStringList, std::string> cases[] = {
      {{"--detector", "nope"}, "--detector: unknown face detector 'nope': choose "},
      {{"--detector", "template,template"}, "--detector names template twice"},
      {{"--detector", "template,"}, "--detector needs detector names separated by commas, not 'template,'"},
      {{"--detector", "template", "--skin", "rgb"}, "--skin must be crcb, hsv or none, not 'rgb'"},
      // An option no detector compared takes is a mistake, one some take is not.
      {{"--detector", "hog", "--skin", "hsv"}, "--skin is an option of --detector template"},
      {{"--detector", "hog,template", "--skin", "hsv", "--threshold", "x"}, "--threshold must be a number, not 'x'"},
      {{"--min-size", "3"}, "--min-size must be at least 4"},
  };
  for (const auto& [options, message] : cases) {
    SCOPED_TRACE(options.join(' ').toStdString());
    const CliRun run = runCli(QStringList{"eval", path("faces.txt"), "--root", path("pics")} + options +
                              QStringList{"--report", path("never")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("ovalface-cli: " + message, 0), 0u) << run.err;
    EXPECT_FALSE(QFileInfo::exists(path("never")));
  }
  EXPECT_EQ(runCli({"eval", path("faces.txt"), "--root", ""}).exitCode, 2);
}

// With several detectors: a line per picture and detector, and one summary
// each, naming it, with its time. (Needs a second detector in the registry.)
TEST_F(CliEval, SeveralDetectorsAreComparedOnTheSamePictures) {
  std::vector<std::string_view> names = detectorNames();
  std::erase_if(names, [](std::string_view n) { return !detectorUnavailable(n).empty(); });
  if (names.size() < 2) GTEST_SKIP() << "one detector only";
  QStringList list;
  for (const std::string_view n : names) list << QString::fromUtf8(n.data(), qsizetype(n.size()));
  const CliRun run = runCli({"eval", path("faces.txt"), "--root", path("pics"), "--detector", list.join(','),
                             "--report", path("rep")});
  ASSERT_LE(run.exitCode, 1) << run.err;
  const std::vector<QJsonObject> lines = jsonLines(run.out);
  const std::size_t n = names.size();
  ASSERT_EQ(lines.size(), 3 * n + n);
  for (std::size_t d = 0; d < n; ++d) {
    const QJsonObject summary = lines[3 * n + d];
    EXPECT_EQ(summary["detector"].toString(), list[qsizetype(d)]);
    EXPECT_TRUE(summary["seconds"].isDouble());
    EXPECT_EQ(summary["faces"].toInt(), 3);
    EXPECT_NE(text("rep/summary/" + list[qsizetype(d)] + "/DiscROC.txt"), "(missing)");
  }
}

// --fit-ellipse on the face set: after eval's lines, one line per detector
// with the fitted rule and the rule in use, the latter counted on the
// detector's own ellipses exactly as eval matched them.
class CliFitEllipse : public CliEval {
 protected:
  CliRun fit(const QStringList& more) const {
    const QString faces = OVALFACE_SOURCE_DIR "/bench/faces";
    return runCli(QStringList{"eval", faces + "/annotations.txt", "--root", faces, "--ext", "png", "--fit-ellipse"} +
                  more);
  }
};

TEST_F(CliFitEllipse, EachDetectorGetsItsFitBesideTheRuleInUse) {
  const CliRun run = fit({"--detector", "hog,haar"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<QJsonObject> lines = jsonLines(run.out);
  ASSERT_EQ(lines.size(), 9u * 2 + 2 + 2);
  const struct {
    const char* name;
    BoxEllipseRule inUse;
  } detectors[] = {{"hog", kHogEllipse}, {"haar", kHaarEllipse}};
  for (std::size_t d = 0; d < 2; ++d) {
    const QJsonObject summary = lines[18 + d], line = lines[20 + d];
    EXPECT_EQ(line["detector"].toString(), detectors[d].name);
    EXPECT_EQ(line["pictures"].toInt(), 9);
    EXPECT_EQ(line["faces"].toInt(), 9);
    EXPECT_EQ(line["boxes"].toInt(), summary["found"].toInt());
    const QJsonObject inUse = line["in_use"].toObject(), fitted = line["ellipse_fit"].toObject();
    EXPECT_EQ(inUse["down"].toDouble(), detectors[d].inUse.down);
    EXPECT_EQ(inUse["halfWidth"].toDouble(), detectors[d].inUse.halfWidth);
    EXPECT_EQ(inUse["halfHeight"].toDouble(), detectors[d].inUse.halfHeight);
    EXPECT_EQ(inUse["matched"].toInt(), summary["matched"].toInt());
    // The rule in use is one of the rules tried, so the fit is never worse.
    EXPECT_GE(fitted["matched"].toInt(), inUse["matched"].toInt());
    if (fitted["matched"] == inUse["matched"]) {
      EXPECT_GE(fitted["mean_overlap"].toDouble(), inUse["mean_overlap"].toDouble());
    }
    EXPECT_GE(fitted["worst_overlap"].toDouble(), 0.5);
    EXPECT_NE(run.err.find(std::string(detectors[d].name) + ": fitted down "), std::string::npos) << run.err;
  }
}

TEST_F(CliFitEllipse, TheFittedRuleIsWrittenIntoADescriptionKeepingItsFloor) {
  write("face.onnx.json", "{\"floor\": 0.45, \"measured\": \"old\"}");
  const CliRun run = fit({"--detector", "hog", "--write-description", path("face.onnx.json")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const QJsonObject fitted = jsonLines(run.out).back()["ellipse_fit"].toObject();
  const QJsonObject written = QJsonDocument::fromJson(QByteArray::fromStdString(text("face.onnx.json"))).object();
  EXPECT_EQ(written["floor"].toDouble(), 0.45);
  const QJsonObject ellipse = written["ellipse"].toObject();
  for (const char* factor : {"down", "halfWidth", "halfHeight"}) EXPECT_EQ(ellipse[factor], fitted[factor]) << factor;
  EXPECT_NE(written["measured"].toString().indexOf("annotations.txt: 7 of 9 faces matched, overlap mean"), -1);
  EXPECT_NE(run.err.find("Rule written to " + path("face.onnx.json").toStdString()), std::string::npos);
}

TEST_F(CliFitEllipse, ADetectorThatFindsNothingSaysSoAndWritesNothing) {
  const CliRun run = fit({"--detector", "hog", "--min-size", "1000", "--write-description", path("d.json")});
  EXPECT_EQ(run.exitCode, 1);
  const QJsonObject line = jsonLines(run.out).back();
  EXPECT_TRUE(line["ellipse_fit"].isNull());
  EXPECT_EQ(line["boxes"].toInt(), 0);
  EXPECT_NE(run.err.find("Nothing written to " + path("d.json").toStdString() +
                         ": hog found no face on the 9 pictures: no boxes to fit a rule to"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(QFileInfo::exists(path("d.json")));
}

TEST_F(CliFitEllipse, WhatCannotBeFittedOrWrittenIsRefusedBeforeAnyWork) {
  write("bad.json", "{\"flor\": 0.4}");
  const struct {
    QStringList args;
    int status;
    std::string message;
  } cases[] = {
      {{"--detector", "template"}, 2,
       "--fit-ellipse: template finds ellipses, not boxes: it has no box-to-ellipse rule to fit"},
      {{"--detector", "hog,haar", "--write-description", path("d.json")}, 2,
       "--write-description needs one detector (--detector names 2)"},
      {{"--detector", "hog", "--write-description", ""}, 2,
       "--write-description needs a file name (it was given an empty one)"},
  };
  for (const auto& c : cases) {
    const CliRun run = fit(c.args);
    EXPECT_EQ(run.exitCode, c.status) << c.args.join(' ').toStdString();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("ovalface-cli: " + c.message, 0), 0u) << run.err;
  }
  const CliRun noFit = runCli({"eval", path("faces.txt"), "--root", path("pics"), "--write-description", path("d.json")});
  EXPECT_EQ(noFit.exitCode, 2);
  EXPECT_EQ(noFit.err.rfind("ovalface-cli: --write-description needs --fit-ellipse", 0), 0u) << noFit.err;
  // A description already there that cannot be read is left as it was.
  const CliRun bad = fit({"--detector", "hog", "--write-description", path("bad.json")});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find(path("bad.json").toStdString() + ": unknown field \"flor\""), std::string::npos) << bad.err;
  EXPECT_EQ(text("bad.json"), "{\"flor\": 0.4}");
  EXPECT_FALSE(QFileInfo::exists(path("d.json")));
}

}  // namespace
