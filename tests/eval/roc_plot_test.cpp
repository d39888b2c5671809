// The ROC picture is drawn with no display and no application object of the
// caller's, one colour per detector.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include "eval/roc_plot.h"
#include "image/user_error.h"

TEST(RocPlot, DrawsEveryDetectorsCurveOffscreen) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<PlottedCurve> curves(2);
  curves[0] = {"hog", "#ff0000", {{1, 8, 7.5, 6}, {2, 6, 5.5, 1}, {3, 2, 1.5, 0}}, 10};
  curves[1] = {"template", "#0000ff", {{1, 3, 2.5, 20}, {2, 1, 0.5, 4}}, 10};
  const std::string file = dir.filePath("roc.png").toStdString();
  writeRocPlot(curves, file, 640, 400);
  const QImage image(QString::fromStdString(file));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(640, 400));
  const auto hasColour = [&](QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(hasColour(qRgb(255, 0, 0)));
  EXPECT_TRUE(hasColour(qRgb(0, 0, 255)));
  // A second picture in the same process works as well; a folder that does not exist is said so.
  writeRocPlot({}, dir.filePath("empty.png").toStdString(), 200, 100);
  EXPECT_FALSE(QImage(dir.filePath("empty.png")).isNull());
  EXPECT_THROW(writeRocPlot(curves, dir.filePath("no/such/roc.png").toStdString()), UserError);
}

// Curves on one another stay visible: two detectors with every point at 0
// false positives (on the y axis) both show their colour, and both kinds of
// curve of one detector show (the continuous one lighter); a curve with no
// point says why in its legend entry.
TEST(RocPlot, CurvesOnOneAnotherAllShow) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<RocPoint> onAxis = {{1, 8, 7, 0}, {2, 5, 4, 0}, {3, 2, 1, 0}};
  const std::vector<PlottedCurve> curves = {{"hog", "#ff0000", onAxis, 10},
                                            {"haar", "#0040ff", onAxis, 10},
                                            {"template", "#ffa000", {}, 10}};
  const std::string file = dir.filePath("roc.png").toStdString();
  writeRocPlot(curves, file, 640, 400);
  const QImage image(QString::fromStdString(file));
  ASSERT_FALSE(image.isNull());
  const auto count = [&](QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
  };
  const int legendSwatch = 200;  // at most this many pixels of a colour are its legend swatch
  EXPECT_GT(count(qRgb(255, 0, 0)), legendSwatch);  // hog, under haar
  EXPECT_GT(count(qRgb(0, 64, 255)), legendSwatch);
  EXPECT_GT(count(QColor(255, 0, 0).lighter(140).rgb()), legendSwatch / 2);

  EXPECT_EQ(rocCurveLabel(curves[0], false), "hog, discrete");
  EXPECT_EQ(rocCurveLabel(curves[0], true), "hog, continuous");
  EXPECT_EQ(rocCurveLabel(curves[2], false), "template, discrete: no face found, no curve");
  EXPECT_EQ(rocCurveLabel({"x", "#000000", onAxis, 0}, true), "x, continuous: no annotated face, no curve");
}
