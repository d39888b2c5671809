// Finding faces in the window through the detector registry, and what a run
// tells the user: the faces in the views' tooltips, "no face" over the right
// view, the score picture's legend and the share done in the window's title.
#include <gtest/gtest.h>

#include <QApplication>
#include <map>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "face/registry.h"
#include "picture/picture.h"
#include "tests/face/drawn_faces.h"
#include "ui/Unit1.h"
#include "ui/score_legend.h"
#include "ui_fixtures.h"

namespace {

const QString kCaption = QString::fromUtf8("樣形識別期末作業");

class FaceDetectors : public ::testing::Test {
 protected:
  void SetUp() override { form.show(); }
  TForm1 form;
};

Bitmap samplePicture() {
  return loadPicture(QString(OVALFACE_SOURCE_DIR) + "/samples/astronaut_face_320x240.bmp").bitmap;
}

Bitmap drawnFacePicture() {
  Bitmap picture = texture(200, 180, 1);
  drawFace(picture, 100, 95, 30, kSkin);
  return picture;
}

TEST_F(FaceDetectors, SubmenuListsTheRegistryAndRunsThePickedDetector) {
  QStringList names, listed;
  for (const std::string_view name : detectorNames()) names << QString::fromUtf8(name.data(), qsizetype(name.size()));
  for (const QAction* action : form.detectorMenu()->actions()) {
    listed << action->text();
    EXPECT_FALSE(action->toolTip().isEmpty());
  }
  EXPECT_EQ(listed, names);

  for (QAction* action : form.detectorMenu()->actions()) {
    const QString name = action->text();
    SCOPED_TRACE(name.toStdString());
    // A detector without its model is greyed, the reason in its tooltip.
    const std::string missing = detectorUnavailable(name.toStdString());
    EXPECT_EQ(action->isEnabled(), missing.empty());
    if (!missing.empty()) {
      EXPECT_TRUE(action->toolTip().contains(QString::fromStdString(missing)));
      continue;
    }
    // The trained detectors find the photo's face; the template rule finds the drawn one.
    const Bitmap source = name == "template" ? drawnFacePicture() : samplePicture();
    form.srcBitmap = source;
    DetectorOptions options;
    options.wantScores = true;
    const DetectorResult expected = makeDetector(name.toStdString(), options)->detect(source);
    ASSERT_FALSE(expected.faces.empty()) << "the drawn face should be found";

    form.popUpViewMenu(form.Image1, QPoint(0, 0));
    action->trigger();
    form.viewMenu()->hide();
    EXPECT_EQ(form.srcBitmap, source);
    // Each face is named in both views' tooltips with its detector, score and box.
    ASSERT_EQ(form.Image1->marks().size(), expected.faces.size());
    ASSERT_EQ(form.Image2->marks().size(), expected.faces.size());
    for (std::size_t i = 0; i < expected.faces.size(); ++i) {
      const DetectedFace& f = expected.faces[i];
      const QString& what = form.Image1->marks()[i].what;
      EXPECT_TRUE(what.contains(" by " + name + ":")) << what.toStdString();
      EXPECT_TRUE(what.contains(QString("centre %1, %2,").arg(f.x).arg(f.y))) << what.toStdString();
      EXPECT_TRUE(what.contains(QString("box %1, %2, %3 x %4").arg(f.box.left).arg(f.box.top)
                                    .arg(f.box.width).arg(f.box.height)))
          << what.toStdString();
      EXPECT_TRUE(what.contains("score ")) << what.toStdString();
      // The tooltip names the face under the pointer.
      const QPoint inView = QPoint(f.x, f.y) - form.Image1->offset();
      EXPECT_TRUE(form.Image1->currentToolTip(inView).contains("Here: " + what)) << what.toStdString();
    }
    // The best face in the labels, in the face detector's (edge map's) coordinates.
    // The score label holds an integer and its tooltip says which: hog's
    // thousandths (with the figure find writes), the others' own integers.
    const DetectedFace& best = expected.faces.front();
    const std::map<QString, std::pair<double, QString>> forms = {
        {"hog", {1000, "thousandths"}}, {"template", {1, "per thousand"}}, {"haar", {1, "agreeing detections"}},
        {"yunet", {1000, "thousandths"}}, {"blazeface", {1000, "thousandths"}}};
    ASSERT_TRUE(forms.count(name));
    const auto& [perScore, unit] = forms.at(name);
    const qint64 shown = std::llround(best.score * perScore);
    EXPECT_EQ(resultLabels(form), QStringList({QString::number(best.x - 3), QString::number(best.y - 3),
                                               QString::number(best.radius), QString::number(shown)}));
    EXPECT_TRUE(form.Label7->toolTip().contains(unit)) << form.Label7->toolTip().toStdString();
    const QString ownFigure = perScore == 1 ? QString::number(shown) : QString::number(std::round(best.score * 1e4) / 1e4);
    EXPECT_TRUE(form.Image1->marks()[0].what.contains("score " + ownFigure)) << form.Image1->marks()[0].what.toStdString();
    EXPECT_TRUE(form.Image1->marks()[0].what.contains(QString("%1 %2").arg(shown).arg(unit)));
    if (perScore != 1) {
      EXPECT_TRUE(form.Label7->toolTip().contains(QString::number(std::round(best.score * 1e4) / 1e4)));
    }
    EXPECT_TRUE(form.Image2->note().isEmpty());
  }
}

// A run that finds nothing says so over the right view (and in its
// tooltip), and nothing waits for an answer.
TEST_F(FaceDetectors, RunThatFindsNothingSaysSoWithoutABox) {
  struct Case {
    const char* name;
    Bitmap picture;
    std::function<void(TForm1&)> run;
    const char* says;
  };
  const auto detector = [](const char* min, const char* max) {
    return [=](TForm1& f) {
      f.Edit1->setText(min);
      f.Edit2->setText(max);
      f.Button5Click();
    };
  };
  const Case cases[] = {
      {"face detector, no ellipse fits", Bitmap(32, 60, clWhite), detector("16", "16"),
       "No face found: no ellipse of half-width 16 to 16 fits in the picture."},
      {"face detector, no edge", Bitmap(100, 100, clWhite), detector("16", "20"),
       "No face found: no ellipse of half-width 16 to 20 scored above 0 on the edge map."},
      {"find faces on a wall", Bitmap(200, 180, clWhite), [](TForm1& f) { f.runFaceFinder(); },
       "No face found by the "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorBoxRecorder boxes;
    form.srcBitmap = c.picture;
    bool modal = false;
    QTimer::singleShot(0, [&] { modal = QApplication::activeModalWidget() != nullptr; });
    c.run(form);
    QApplication::processEvents();
    EXPECT_FALSE(modal);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(form.Image2->note().startsWith(c.says)) << form.Image2->note().toStdString();
    EXPECT_TRUE(form.Image2->currentToolTip().contains(form.Image2->note()));
    EXPECT_EQ(form.Label1->text(), "0");
    // Drawn over the view's top-left corner.
    const QImage withNote = form.Image2->rendered();
    const QString note = form.Image2->note();
    form.Image2->setNote({});
    const QImage without = form.Image2->rendered();
    form.Image2->setNote(note);
    EXPECT_NE(withNote.copy(0, 0, 300, 40), without.copy(0, 0, 300, 40));
    EXPECT_EQ(withNote.copy(0, 60, 505, 445), without.copy(0, 60, 505, 445));
  }
  // A run that finds something says nothing.
  form.srcBitmap = pictureWithRing(120, 110, 60, 55, 20, 23);
  detector("18", "22")(form);
  EXPECT_TRUE(form.Image2->note().isEmpty());
}

TEST_F(FaceDetectors, ScorePictureCarriesALegendUntilTheNextResult) {
  const std::pair<const char*, std::function<void()>> runs[] = {
      {"face detector",
       [&] {
         form.srcBitmap = pictureWithRing(120, 110, 60, 55, 20, 23);
         form.Edit1->setText("18");
         form.Edit2->setText("22");
         form.Button5Click();
       }},
      {"find faces",
       [&] {
         form.srcBitmap = drawnFacePicture();
         form.runFaceFinder();
       }},
      {"find faces, nothing found", [&] {
         form.srcBitmap = Bitmap(200, 180, clWhite);
         form.runFaceFinder();
       }},
  };
  for (const auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    run();
    EXPECT_TRUE(form.Image2->legend().isNull());
    form.showScorePicture();
    ASSERT_FALSE(form.Image2->legend().isNull());
    // The legend lies over the view's bottom-left corner; above it the picture shows as it is.
    const QImage legend = form.Image2->legend();
    const QImage withLegend = form.Image2->rendered();
    form.Image2->setLegend({});
    const QImage without = form.Image2->rendered();
    form.Image2->setLegend(legend);
    const int top = withLegend.height() - 4 - legend.height();
    EXPECT_NE(withLegend.copy(4, top, legend.width(), legend.height()),
              without.copy(4, top, legend.width(), legend.height()));
    EXPECT_EQ(withLegend.copy(0, 0, withLegend.width(), top), without.copy(0, 0, without.width(), top));
    form.Button7Click();
    EXPECT_TRUE(form.Image2->legend().isNull());
  }
}

// The floor's words have a row of their own: beside a long title they ran into it.
TEST(ScoreLegend, TheFloorIsWrittenUnderTheBarNotBesideTheTitle) {
  const auto floorColoured = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 150 && qBlue(p) < 170 && qBlue(p) > 60; };
  for (const auto& [top, floor] : {std::pair{500, 640}, std::pair{900, 640}}) {
    SCOPED_TRACE(top);
    const QImage legend = scoreLegend({top, floor, "Best score per position (template, per thousand)"}, QFont());
    int inTitleRow = 0, underBar = 0;
    for (int y = 0; y < legend.height(); ++y)
      for (int x = 0; x < legend.width(); ++x) {
        if (!floorColoured(legend.pixel(x, y))) continue;
        if (y < 18) ++inTitleRow;
        if (y >= 46) ++underBar;
      }
    EXPECT_EQ(inTitleRow, 0);
    EXPECT_GT(underBar, 10);
  }
  // Without a floor, no row for it.
  EXPECT_EQ(scoreLegend({500, std::nullopt, "Best score per centre (per thousand)"}, QFont()).height(), 52);
}

// The share done, as "NN % done" in the window's title while a run lasts.
TEST_F(FaceDetectors, TitleShowsTheShareDoneWhileARunLasts) {
  const std::pair<const char*, std::function<void()>> runs[] = {
      {"face detector",
       [&] {
         form.srcBitmap = pictureWithRing(1500, 1200, 750, 600, 30, 35);
         form.Edit1->setText("16");
         form.Edit2->setText("40");
         form.Button5Click();
       }},
      {"find faces",
       [&] {
         form.srcBitmap = samplePicture();
         form.runFaceFinder();
       }},
  };
  for (const auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    std::vector<int> shares;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      const QRegularExpressionMatch m = QRegularExpression("(\\d+) % done").match(form.windowTitle());
      if (m.hasMatch()) shares.push_back(m.captured(1).toInt());
      if (form.detectionRunning()) {
        EXPECT_TRUE(form.windowTitle().startsWith(kCaption));
      }
    });
    watcher.start(5);
    run();
    watcher.stop();
    ASSERT_FALSE(shares.empty()) << "no share seen in the title";
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_LE(shares.back(), 100);
    EXPECT_EQ(form.windowTitle(), kCaption);
  }
}

}  // namespace
