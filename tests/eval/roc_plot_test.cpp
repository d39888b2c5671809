// The ROC picture is drawn with no display and no application object of the
// caller's, one colour per detector.
#include <gtest/gtest.h>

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
