// The face detection run (Button5Click): reading the radius boxes, refusals,
// the result it leaves, and what the window allows while it runs.
#include <gtest/gtest.h>

#include <random>

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "face/exact/detection_run.h"
#include "face/exact/outline.h"
#include "image/user_error.h"
#include "maps/black_white.h"
#include "maps/edge_map.h"
#include "picture/image_file.h"
#include "picture/picture.h"
#include "tests/support/support.h"
#include "ui/Unit1.h"
#include "ui_fixtures.h"

namespace {

// Runs `action` at the run's first message pump.
void atFirstPump(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }

class DetectionRunInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    form.setFileChooser([this] {
      ++chooserCalls;
      return std::optional<QString>();
    });
    form.show();
    form.srcBitmap = pictureWithRing(120, 110, 60, 55, 20, 23);
    form.Button7Click();  // some earlier result
    form.Label7->setText("77");
  }

  TForm1 form;
  int chooserCalls = 0;
};

TEST_F(DetectionRunInWindow, RadiusBoxThatIsNotAnIntegerStopsTheRunFirst) {
  struct Case {
    const char* edit1;
    const char* edit2;
    const char* message;
    std::int32_t minAfter;  // Edit1 is read (and stored) before Edit2
  };
  const Case cases[] = {
      {"abc", "25", "'abc' is not a valid integer value", 16},
      {"", "25", "'' is not a valid integer value", 16},
      {"16 ", "25", "'16 ' is not a valid integer value", 16},
      {"20", "2x", "'2x' is not a valid integer value", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit1 + std::string(" / ") + c.edit2);
    form.minRadius = 16;
    form.maxRadius = 25;
    form.Edit1->setText(c.edit1);
    form.Edit2->setText(c.edit2);
    const Bitmap src = form.srcBitmap, result = form.resultBitmap;
    const QStringList labels = resultLabels(form);
    try {
      form.Button5Click();
      ADD_FAILURE() << "no error";
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(form.minRadius, c.minAfter);
    EXPECT_EQ(form.maxRadius, 25);
    EXPECT_EQ(form.srcBitmap, src);
    EXPECT_EQ(form.resultBitmap, result);
    EXPECT_EQ(resultLabels(form), labels);
    EXPECT_TRUE(form.Button5->isEnabled());
  }
}

TEST_F(DetectionRunInWindow, RangesTheRunCannotUseAreRefusedBeforeAnythingChanges) {
  struct Case {
    const char* edit1;
    const char* edit2;
  };
  const Case cases[] = {
      {"0", "25"},   // radius 0 has no ellipse
      {"-5", "10"},  // neither has a negative one
      {"16", "41"},  // 26 outlines, one more than the table holds
      {"25", "16"},  // largest below smallest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit1 + std::string(" .. ") + c.edit2);
    form.Edit1->setText(c.edit1);
    form.Edit2->setText(c.edit2);
    const Bitmap src = form.srcBitmap, result = form.resultBitmap;
    const QImage left = form.Image1->snapshot(), right = form.Image2->snapshot();
    const QStringList labels = resultLabels(form);
    ErrorBoxRecorder recorder;
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_FALSE(recorder.boxes[0].text.isEmpty());
    EXPECT_EQ(form.srcBitmap, src);
    EXPECT_EQ(form.resultBitmap, result);
    EXPECT_EQ(form.Image1->snapshot(), left);
    EXPECT_EQ(form.Image2->snapshot(), right);
    EXPECT_EQ(resultLabels(form), labels);
    EXPECT_TRUE(form.Button1->isEnabled());
  }
}

TEST_F(DetectionRunInWindow, FoundEllipseIsDrawnAndReported) {
  form.Edit1->setText("18");
  form.Edit2->setText("22");
  const Bitmap source = form.srcBitmap;
  Bitmap expectedSrc = form.srcBitmap, expectedMap;
  const DetectionResult expected = DetectionRun(18, 22).run(expectedSrc, expectedMap);
  ASSERT_TRUE(expected.search.found) << "the detector should find the drawn ellipse";

  form.Button5Click();
  EXPECT_EQ(form.minRadius, 18);
  EXPECT_EQ(form.maxRadius, 22);
  EXPECT_EQ(form.srcBitmap, source);  // the ellipse is only shown
  EXPECT_EQ(form.resultBitmap, expectedMap);
  EXPECT_EQ(form.Image1->snapshot(), toQImage(expectedSrc, {505, 505}));
  EXPECT_EQ(form.Image2->snapshot(), toQImage(expectedMap, {505, 505}));
  const THead head = expected.search.head;
  EXPECT_EQ(resultLabels(form),
            QStringList({QString::number(head.x), QString::number(head.y),
                         QString::number(18 + head.index),
                         QString::number(expected.search.bestScore)}));
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_TRUE(form.Button5->isEnabled());
}

// What a run leaves in the window, for comparing two runs.
struct RunOutcome {
  QStringList labels;
  QImage left, right;
  Bitmap result;
  std::vector<QRect> leftMarks;
  bool operator==(const RunOutcome&) const = default;
};

RunOutcome outcomeOf(const TForm1& form) {
  RunOutcome o{resultLabels(form), form.Image1->snapshot(), form.Image2->snapshot(), form.resultBitmap, {}};
  for (const ImageView::Mark& m : form.Image1->marks()) o.leftMarks.push_back(m.bounds);
  return o;
}

// A photo on which a run that read its own earlier ellipse found another one
// (radius 16 score 690, then 18/851, then 19/870 on such a photo).
TEST_F(DetectionRunInWindow, RunsOnTheSamePictureGiveTheFirstRunsResult) {
  const Bitmap photo = loadPicture(QString(OVALFACE_SOURCE_DIR) + "/samples/astronaut_face_320x240.bmp").bitmap;
  ASSERT_FALSE(photo.empty());
  form.srcBitmap = photo;
  form.Edit1->setText("16");
  form.Edit2->setText("25");
  struct Command {
    const char* name;
    std::function<void()> run;
  };
  const Command commands[] = {
      {"face detector", [&] { form.Button5Click(); }},
      {"find faces", [&] { form.runFaceFinder(); }},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    c.run();
    const RunOutcome first = outcomeOf(form);
    EXPECT_EQ(form.srcBitmap, photo);
    c.run();
    EXPECT_EQ(outcomeOf(form), first);
    c.run();
    EXPECT_EQ(outcomeOf(form), first);
    EXPECT_EQ(form.srcBitmap, photo);
    // The next command reads the picture as it was opened.
    form.Button7Click();
    EXPECT_EQ(form.resultBitmap, trans_BW(photo));
  }
  // The face detector first, then Find faces: the left view shows the
  // finder's faces only, not the detector's ellipse.
  form.Button5Click();
  form.runFaceFinder();
  TForm1 fresh;
  fresh.srcBitmap = photo;
  fresh.runFaceFinder();
  EXPECT_EQ(outcomeOf(form), outcomeOf(fresh));
}

TEST_F(DetectionRunInWindow, NoCandidateDrawsNothingAndKeepsTheScore) {
  // 32 px wide: the radius-16 ellipse needs 33 columns.
  form.srcBitmap = pictureWithRing(32, 60, 16, 30, 12, 14);
  const Bitmap src = form.srcBitmap;
  form.Edit1->setText("16");
  form.Edit2->setText("16");
  form.Label1->setText("5");
  form.Image1->showBitmap(Bitmap(3, 3, clBlack));  // the left view shows something else
  form.Button5Click();
  EXPECT_EQ(form.srcBitmap, src);
  EXPECT_EQ(form.Image1->snapshot(), toQImage(src, {505, 505}));  // shown, nothing drawn
  EXPECT_EQ(form.resultBitmap, smoothImage(src));  // the edge map, nothing drawn
  EXPECT_EQ(form.Image2->snapshot(), toQImage(smoothImage(src), {505, 505}));
  EXPECT_EQ(resultLabels(form), QStringList({"0", "0", "0", "77"}));
}

TEST_F(DetectionRunInWindow, OtherCommandsAreRefusedWhileItRuns) {
  const Bitmap src = form.srcBitmap, result = form.resultBitmap;
  bool probed = false;
  atFirstPump([&] {
    probed = true;
    EXPECT_TRUE(form.detectionRunning());
    for (QPushButton* b : {form.Button1, form.Button2, form.Button4, form.Button5, form.Button6,
                           form.Button7})
      EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(form.Button3->isEnabled());
    // Reached anyway (a click on a disabled button, or a direct call), nothing happens.
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    form.Button1Click();
    form.Button2Click();
    form.Button4Click();
    form.Button6Click();
    form.Button7Click();
    form.Edit1->setText("20");
    form.Button5Click();  // a second run would read Edit1 again
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_EQ(form.srcBitmap, src);
    EXPECT_EQ(form.resultBitmap, result);
    EXPECT_EQ(form.minRadius, 16);
  });
  form.Button5Click();
  EXPECT_TRUE(probed);
  EXPECT_FALSE(form.detectionRunning());
  for (QPushButton* b : {form.Button1, form.Button2, form.Button4, form.Button5, form.Button6,
                         form.Button7})
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_F(DetectionRunInWindow, WindowDoesNotScrollWhenTheRunTakesTheFocusFromItsButton) {
  // A picture larger than the window (which shows no scroll bars for it). The
  // run disables the focused button; no control should be scrolled into view for that.
  QTemporaryDir dir;
  const QString path = writeBmp(dir, "large.bmp", pictureWithRing(1200, 800, 600, 400, 20, 23));
  form.setFileChooser([&] { return std::optional<QString>(path); });
  form.Button1Click();
  QApplication::processEvents();
  EXPECT_FALSE(form.scrollArea()->verticalScrollBar()->isVisibleTo(&form));
  const QPoint button = form.Button5->mapTo(&form, QPoint(0, 0));
  form.Button5->setFocus();
  QTest::mouseClick(form.Button5, Qt::LeftButton);
  EXPECT_EQ(form.scrollArea()->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(form.scrollArea()->verticalScrollBar()->value(), 0);
  EXPECT_EQ(form.Button5->mapTo(&form, QPoint(0, 0)), button);
}

TEST_F(DetectionRunInWindow, ExitDuringTheRunEndsItQuietlyThenCloses) {
  const Bitmap src = form.srcBitmap, result = form.resultBitmap;
  atFirstPump([&] { QTest::mouseClick(form.Button3, Qt::LeftButton); });
  form.Button5Click();
  // The run stopped before building the edge map, and the window is still open.
  EXPECT_EQ(form.srcBitmap, src);
  EXPECT_EQ(form.resultBitmap, result);
  EXPECT_TRUE(form.isVisible());
  QApplication::processEvents();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.srcBitmap.empty());
  EXPECT_TRUE(form.resultBitmap.empty());
}

TEST_F(DetectionRunInWindow, CloseBoxDuringTheRunEndsItThenCloses) {
  const Bitmap src = form.srcBitmap;
  atFirstPump([&] { form.close(); });
  form.Button5Click();
  EXPECT_TRUE(form.isVisible());
  QApplication::processEvents();
  EXPECT_FALSE(form.isVisible());
  // The close box leaves the images alone.
  EXPECT_EQ(form.srcBitmap, src);
}

TEST_F(DetectionRunInWindow, ExitDuringTheSearchStopsItAtTheNextPump) {
  // The whole search takes far longer than one pump interval even on a fast
  // machine (speckle everywhere keeps every block of centres counting) when
  // it has one core (the search takes as many threads as the process may use
  // cores: on a machine of many it could end before the first pump);
  // stopped at its first pump, the test stays short.
  const HeldToOneCore oneCore;
  form.srcBitmap = pictureWithRing(3000, 3000, 1500, 1500, 30, 35);
  std::mt19937 speckle(7);
  for (int y = 0; y < 3000; ++y)
    for (int x = 0; x < 3000; ++x)
      if (speckle() % 3 == 0) form.srcBitmap.setPixel(x, y, rgb(0, 0, 0));
  const Bitmap src = form.srcBitmap;
  form.Edit1->setText("16");
  form.Edit2->setText("40");
  // Labels show a candidate (x >= 16) only at the search's own pumps.
  QTimer watcher;
  int pumpsSeen = 0;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (form.Label1->text() != "0" && form.isVisible() && pumpsSeen++ == 0)
      QTest::mouseClick(form.Button3, Qt::LeftButton);
  });
  watcher.start(0);
  form.Button5Click();
  watcher.stop();
  EXPECT_EQ(pumpsSeen, 1) << "the search should stop at the pump after Exit";
  EXPECT_EQ(form.srcBitmap, src);                  // nothing drawn
  EXPECT_EQ(form.resultBitmap, smoothImage(src));  // the edge map as built
  QApplication::processEvents();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.srcBitmap.empty());
}

}  // namespace
