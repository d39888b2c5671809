// ovalface-cli eval, run as a program: FDDB's layout of dated folders, the
// report (pictures, ROC files and picture, an escaped page), detector lists.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <sstream>
#include <string>

#include "../face/drawn_faces.h"
#include "cli_run.h"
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
            (QStringList{"2002-08-11-big-img_591_report.bmp", "2003-01-13-big-img_591_report.bmp",
                         "<script>_report.bmp"}));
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

TEST_F(CliEval, ThePageShowsEveryNameAsText) {
  write("odd.txt", "<script>\n0\n../escape\n0\n");
  saveBitmap(texture(60, 50, 3), path("escape.bmp"));
  const CliRun run = runCli({"eval", path("odd.txt"), "--root", path("pics"), "--detector", "template",
                             "--report", path("pics/rep")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string html = text("pics/rep/summary/index.html");
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;: 0 faces"), std::string::npos) << html;
  EXPECT_NE(html.find("src=\"../%3Cscript%3E_report.bmp\""), std::string::npos);
  // "../escape" stays in the report folder.
  EXPECT_TRUE(QFileInfo::exists(path("pics/rep/..-escape_report.bmp")));
  EXPECT_EQ(QDir(path("pics")).entryList(QDir::Files), (QStringList{"<script>.bmp"}));
}

TEST_F(CliEval, DetectorListsAreCheckedBeforeAnyWork) {
  const std::pair<QStringList, std::string> cases[] = {
      {{"--detector", "nope"}, "--detector: unknown face detector 'nope': choose "},
      {{"--detector", "template,template"}, "--detector names template twice"},
      {{"--detector", "template,"}, "--detector needs detector names separated by commas, not 'template,'"},
      {{"--skin", "rgb"}, "--skin must be crcb, hsv or none, not 'rgb'"},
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
  const std::vector<std::string_view> names = detectorNames();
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

}  // namespace
