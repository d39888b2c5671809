// A program without a QGuiApplication (a command line): Qt has no fonts there.
#include <QImage>
#include <gtest/gtest.h>

#include "metafile_fixtures.h"
#include "picture/metafile.h"

namespace {

QByteArray qbytes(const std::vector<std::uint8_t>& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

TEST(MetafileWithoutGui, EnhancedMetafileDrawsItsShapesAndLeavesTextOut) {
  EmfBuilder emf;
  emf.solidBrush(1, colorRef(255, 0, 0)).select(1).rectangle(10, 10, 60, 60).text(100, 50, "Face");
  const QImage image = renderEnhancedMetafile(qbytes(emf.bytes()));
  ASSERT_EQ(image.size(), QSize(200, 100));
  EXPECT_EQ(image.pixel(35, 35), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(150, 80), qRgb(255, 255, 255));
}

TEST(MetafileWithoutGui, MetafileDrawsAsUsual) {
  WmfBuilder wmf;
  wmf.placeable(0, 0, 200, 100, 96).solidBrush(colorRef(255, 0, 0)).select(0).rectangle(10, 10, 60, 60);
  const QImage image = renderMetafile(qbytes(wmf.bytes()));
  ASSERT_EQ(image.size(), QSize(200, 100));
  EXPECT_EQ(image.pixel(35, 35), qRgb(255, 0, 0));
}

}  // namespace
