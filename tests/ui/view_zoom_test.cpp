// Fitting and zooming the picture views: the whole picture shrunk into its
// view, Ctrl+wheel around the pointer, panning at a zoom, and the window's
// toggle of both views (Ctrl+F, a double click).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "picture/image_file.h"
#include "ui/Unit1.h"
#include "ui/image_view.h"
#include "ui_fixtures.h"

namespace {

void wheel(QWidget* widget, QPoint at, int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWheelEvent event(QPointF(at), widget->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120 * notches),
                    Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(widget, &event);
}

void drag(QWidget* widget, QPoint from, QPoint to) {
  for (auto [type, at, buttons] : {std::tuple{QEvent::MouseButtonPress, from, Qt::MouseButtons(Qt::LeftButton)},
                                   std::tuple{QEvent::MouseMove, to, Qt::MouseButtons(Qt::LeftButton)},
                                   std::tuple{QEvent::MouseButtonRelease, to, Qt::MouseButtons(Qt::NoButton)}}) {
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
  }
}

class ViewZoom : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(505, 505);
    view.show();
  }
  ImageView view;
};

TEST_F(ViewZoom, FittedShowsTheWholePictureAndNeverEnlargesIt) {
  struct Case {
    QSize picture;
    double zoom;  // fitted
    QSize shown;
  };
  const Case cases[] = {
      {{1010, 505}, 0.5, {505, 253}},
      {{505, 2020}, 0.25, {126, 505}},
      {{2000, 2344}, 505.0 / 2344, {431, 505}},  // a photo's shape
      {{300, 200}, 1, {300, 200}},  // fits already: stays 1:1
      {{505, 505}, 1, {505, 505}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height());
    const Bitmap picture = patternBitmap(c.picture.width(), c.picture.height());
    view.showBitmap(picture);
    EXPECT_EQ(view.zoom(), 1);  // 1:1 unless asked
    view.setFitToView(true);
    EXPECT_DOUBLE_EQ(view.zoom(), c.zoom);
    EXPECT_EQ(view.snapshot().size(), c.shown);
    EXPECT_FALSE(view.pannable());
    EXPECT_EQ(view.visiblePart(), QRect(QPoint(0, 0), c.picture));
    // A new picture is fitted in turn; back to 1:1 shows the picture's own pixels.
    view.showBitmap(picture);
    EXPECT_DOUBLE_EQ(view.zoom(), c.zoom);
    // Back at 1:1 the middle of the view stays where it was, on whole pixels.
    view.setFitToView(false);
    EXPECT_EQ(view.zoom(), 1);
    const auto middle = [&](int extent) {
      return std::clamp(qRound(252.5 / c.zoom - 252.5), 0, std::max(0, extent - 505));
    };
    EXPECT_EQ(view.offset(), QPoint(middle(c.picture.width()), middle(c.picture.height())));
    EXPECT_EQ(view.snapshot(),
              toQImage(picture).copy(QRect(view.offset(), QSize(505, 505)).intersected(QRect(QPoint(0, 0), c.picture))));
  }
}

TEST_F(ViewZoom, ShrunkPicturesKeepTheirThinLines) {
  // One-pixel black lines on white, 2020 px wide: at a quarter each line is
  // averaged into a grey column, not dropped.
  Bitmap picture(2020, 400, clWhite);
  int lines = 0;
  for (int x = 1; x < 2020; x += 40, ++lines)
    for (int y = 0; y < 400; ++y) picture.setPixel(x, y, clBlack);
  view.showBitmap(picture);
  view.setFitToView(true);
  const QImage shot = view.snapshot();
  ASSERT_EQ(shot.width(), 505);
  int greyColumns = 0;
  for (int x = 0; x < shot.width(); ++x) greyColumns += qGray(shot.pixel(x, 50)) < 235;
  EXPECT_EQ(greyColumns, lines);
}

TEST_F(ViewZoom, CtrlWheelZoomsAroundThePointerBetweenFittedAndLargest) {
  const Bitmap picture = patternBitmap(1200, 800);
  view.showBitmap(picture);
  view.setOffset({100, 40});
  // The picture point under the pointer stays under it.
  wheel(&view, {200, 100}, 1, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(view.zoom(), 1.25);
  EXPECT_EQ(view.offset(), QPoint(100 + 200 - 160, 40 + 100 - 80));
  wheel(&view, {200, 100}, -1, Qt::ControlModifier);
  EXPECT_EQ(view.zoom(), 1);  // back to the picture's own pixels exactly
  EXPECT_EQ(view.offset(), QPoint(100, 40));
  EXPECT_EQ(view.snapshot(), toQImage(picture).copy(QRect(100, 40, 505, 505)));
  // No further out than the whole picture, no further in than the largest zoom.
  wheel(&view, {0, 0}, -30, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(view.zoom(), 505.0 / 1200);
  EXPECT_FALSE(view.fitsToView());
  wheel(&view, {0, 0}, 60, Qt::ControlModifier);
  EXPECT_EQ(view.zoom(), ImageView::kLargestZoom);
  // Enlarged, each picture pixel is a square of screen pixels.
  view.setOffset({10, 20});
  const QImage shot = view.snapshot();
  ASSERT_EQ(shot.size(), QSize(505, 505));
  const TColor c = picture.pixel(10, 20), d = picture.pixel(11, 21);
  EXPECT_EQ(shot.pixel(0, 0), qRgb(redOf(c), greenOf(c), blueOf(c)));
  EXPECT_EQ(shot.pixel(15, 15), qRgb(redOf(c), greenOf(c), blueOf(c)));
  EXPECT_EQ(shot.pixel(16, 16), qRgb(redOf(d), greenOf(d), blueOf(d)));
}

TEST_F(ViewZoom, PanningAtAZoomMovesByScreenPixels) {
  view.showBitmap(patternBitmap(1200, 800));
  wheel(&view, {0, 0}, 1, Qt::ControlModifier);
  wheel(&view, {0, 0}, 1, Qt::ControlModifier);
  wheel(&view, {0, 0}, 1, Qt::ControlModifier);  // 1.25^3 = 1.953125
  ASSERT_EQ(view.offset(), QPoint(0, 0));
  drag(&view, {400, 400}, {400 - 125, 400 - 250});
  EXPECT_EQ(view.offset(), QPoint(64, 128));
  wheel(&view, {50, 50}, -1);  // a notch down moves 60 screen pixels
  EXPECT_EQ(view.offset(), QPoint(64, 159));
  // A picture that fits at its zoom does not pan.
  view.setFitToView(true);
  drag(&view, {300, 300}, {100, 100});
  EXPECT_EQ(view.offset(), QPoint(0, 0));
  EXPECT_TRUE(view.currentToolTip().contains("fitted"));
}

TEST(WindowZoom, CtrlFOrADoubleClickTogglesBothViewsAndTheLayoutStays) {
  TForm1 form;
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.srcBitmap = patternBitmap(1200, 800);
  form.Image1->showBitmap(form.srcBitmap);
  form.Button6Click();
  const QPoint button = form.Button1->mapTo(&form, QPoint(0, 0));
  const double fitted = 505.0 / 1200;
  QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(form.fitViewsAction()->isChecked());
  EXPECT_DOUBLE_EQ(form.Image1->zoom(), fitted);
  EXPECT_DOUBLE_EQ(form.Image2->zoom(), fitted);
  // A new result is fitted too.
  form.Button7Click();
  EXPECT_DOUBLE_EQ(form.Image2->zoom(), fitted);
  QTest::mouseDClick(form.Image2, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  EXPECT_FALSE(form.fitViewsAction()->isChecked());
  EXPECT_EQ(form.Image1->zoom(), 1);
  EXPECT_EQ(form.Image2->zoom(), 1);
  EXPECT_EQ(form.Button1->mapTo(&form, QPoint(0, 0)), button);
  for (ImageView* view : {form.Image1, form.Image2}) {
    EXPECT_TRUE(view->toolTip().contains("Ctrl+wheel")) << view->toolTip().toStdString();
    EXPECT_TRUE(view->toolTip().contains("Ctrl+F"));
  }
}

// With fitting on, every opened picture is fitted, even after the one before
// was zoomed by hand (it stayed at that zoom); a picture larger than its view
// at 1:1 says so under the view, with the key that fits it.
TEST(WindowZoom, AnOpenedPictureIsFittedAndALargeOneAt1To1SaysSo) {
  QTemporaryDir dir;
  TForm1 form;
  form.show();
  QString next;
  form.setFileChooser([&] { return std::optional<QString>(next); });
  const auto open = [&](const QString& name, QSize size) {
    next = writeBmp(dir, name, patternBitmap(size.width(), size.height()));
    form.Button1Click();
  };
  QLabel* hint = form.fitHint(form.Image1);
  open("small.bmp", {300, 200});
  EXPECT_FALSE(hint->isVisibleTo(&form));
  open("large.bmp", {1200, 800});
  EXPECT_EQ(form.Image1->zoom(), 1);  // 1:1 unless asked otherwise
  EXPECT_TRUE(hint->isVisibleTo(&form));
  EXPECT_TRUE(hint->text().contains("Ctrl+F")) << hint->text().toStdString();

  form.fitViewsAction()->trigger();
  EXPECT_FALSE(hint->isVisibleTo(&form));
  wheel(form.Image1, {100, 100}, 2, Qt::ControlModifier);
  ASSERT_GT(form.Image1->zoom(), 505.0 / 1200);
  open("wide.bmp", {2000, 500});
  EXPECT_DOUBLE_EQ(form.Image1->zoom(), 505.0 / 2000);
  EXPECT_TRUE(form.Image1->fitsToView());
  EXPECT_TRUE(form.Image1->currentToolTip().contains("fitted"));
  EXPECT_FALSE(hint->isVisibleTo(&form));

  // Back to 1:1: the hint comes back for the picture shown; the right view has its own.
  form.fitViewsAction()->trigger();
  EXPECT_TRUE(hint->isVisibleTo(&form));
  form.Button7Click();
  EXPECT_TRUE(form.fitHint(form.Image2)->isVisibleTo(&form));
  open("small.bmp", {300, 200});
  EXPECT_FALSE(hint->isVisibleTo(&form));
  EXPECT_TRUE(form.fitHint(form.Image2)->isVisibleTo(&form));  // the result view keeps its picture
}

}  // namespace
