// A program without a QGuiApplication (a command line): the helper program
// draws, fonts and all, so the caller needs none.
#include <QImage>
#include <gtest/gtest.h>

#include "metafile/metafile.h"
#include "metafile_fixtures.h"
#include "tests/support/qt_bytes.h"

namespace {

int darkPixels(const QImage& image, QRect area) {
  int dark = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) dark += qGray(image.pixel(x, y)) < 128;
  return dark;
}

TEST(MetafileWithoutGui, EnhancedMetafileDrawsItsShapesAndText) {
  EmfBuilder emf;
  emf.solidBrush(1, colorRef(255, 0, 0)).select(1).rectangle(10, 10, 60, 60).text(100, 50, "Face");
  const QImage image = renderEnhancedMetafile(qbytes(emf.bytes()));
  ASSERT_EQ(image.size(), QSize(200, 100));
  EXPECT_EQ(image.pixel(35, 35), qRgb(255, 0, 0));
  EXPECT_GT(darkPixels(image, QRect(90, 20, 110, 80)), 0);
}

TEST(MetafileWithoutGui, MetafileDrawsAsUsual) {
  WmfBuilder wmf;
  wmf.placeable(0, 0, 200, 100, 96).solidBrush(colorRef(255, 0, 0)).select(0).rectangle(10, 10, 60, 60);
  const QImage image = renderMetafile(qbytes(wmf.bytes()));
  ASSERT_EQ(image.size(), QSize(200, 100));
  EXPECT_EQ(image.pixel(35, 35), qRgb(255, 0, 0));
}

}  // namespace
