#include "image/bitmap.h"

#include <gtest/gtest.h>

#include "image/user_error.h"

TEST(Bitmap, EmptyImageHasNoPixelsAndReadsOutside) {
  Bitmap img;
  EXPECT_EQ(img.width(), 0);
  EXPECT_EQ(img.height(), 0);
  EXPECT_TRUE(img.empty());
  EXPECT_EQ(img.pixel(0, 0), clOutside);
  img.setPixel(0, 0, clBlack);  // nothing to write, nothing breaks
  EXPECT_EQ(img.pixel(0, 0), clOutside);
}

TEST(Bitmap, ZeroSideMakesEmptyImage) {
  EXPECT_TRUE(Bitmap(5, 0).empty());
  EXPECT_EQ(Bitmap(0, 7).width(), 0);
}

TEST(Bitmap, ReadsAndWritesOutsideTheImage) {
  Bitmap img(4, 3, clWhite);
  const std::pair<int, int> outside[] = {{4, 0}, {0, 3}, {-1, -1}, {-1, 0}, {0, -1}, {4, 3}};
  for (auto [x, y] : outside) {
    SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
    EXPECT_EQ(img.pixel(x, y), 0xFFFFFFFFu);
    EXPECT_EQ(redOf(img.pixel(x, y)), 255);
    Bitmap before = img;
    img.setPixel(x, y, clBlack);
    EXPECT_EQ(img, before);
  }
  EXPECT_EQ(img.pixel(3, 2), clWhite);
}

TEST(Bitmap, WrittenColoursReadBackExactly) {
  Bitmap img(3, 2);
  const TColor colours[] = {clBlack, clWhite, clRed, 0x00123456, 0x00FF0000, 0x0000FF00};
  for (TColor c : colours) {
    img.setPixel(2, 1, c);
    EXPECT_EQ(img.pixel(2, 1), c);
  }
}

TEST(Bitmap, RowHoldsBlueGreenRedFromTheTop) {
  Bitmap img(2, 2, clWhite);
  img.setPixel(1, 0, rgb(10, 20, 30));
  img.setPixel(0, 1, rgb(40, 50, 60));
  ASSERT_EQ(img.rowBytes(), 6u);
  const std::uint8_t* top = img.row(0);
  EXPECT_EQ(top[3], 30);  // blue
  EXPECT_EQ(top[4], 20);  // green
  EXPECT_EQ(top[5], 10);  // red
  const std::uint8_t* second = img.row(1);
  EXPECT_EQ(second[0], 60);
  EXPECT_EQ(second[2], 40);
}

TEST(BitmapDeathTest, RowOutsideTheImageAborts) {
  // Another row's bytes would be a silent wrong answer.
  Bitmap img(3, 2);
  const Bitmap& constant = img;
  EXPECT_DEATH(img.row(2), "expected y >= 0 && y < height_");
  EXPECT_DEATH(constant.row(-1), "expected y >= 0 && y < height_");
  EXPECT_DEATH(Bitmap().row(0), "expected");
}

TEST(Bitmap, CopiesAreIndependent) {
  Bitmap b(2, 2, clWhite, 8);
  Bitmap a = b;
  a.setPixel(0, 0, clBlack);
  EXPECT_EQ(b.pixel(0, 0), clWhite);
  EXPECT_EQ(a.pixel(0, 0), clBlack);
  EXPECT_EQ(a.bitsPerPixel(), 8);
  b.setPixel(1, 1, clRed);
  EXPECT_EQ(a.pixel(1, 1), clWhite);
}

TEST(Bitmap, RefusesSizesBeyondTheBound) {
  EXPECT_THROW(Bitmap(-1, 5), UserError);
  EXPECT_THROW(Bitmap(1 << 15, 1 << 14), UserError);  // 2^29 pixels
  EXPECT_NO_THROW(Bitmap(1, 1));
}
