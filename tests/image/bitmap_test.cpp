#include "image/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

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

TEST(Bitmap, UnsetImagesOnceWrittenActLikeFilledOnes) {
  // Heap-sized and mapped sizes; the second round may get the first round's
  // memory back, which must not show through or be shared.
  EXPECT_THROW(Bitmap::unset(-1, 5), UserError);
  EXPECT_TRUE(Bitmap::unset(0, 9).empty());
  for (int round = 0; round < 2; ++round)
    for (auto [w, h] : {std::pair{7, 5}, std::pair{640, 480}}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " round " << round);
      Bitmap image = Bitmap::unset(w, h, 8);
      EXPECT_EQ(image.bitsPerPixel(), 8);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, rgb(std::uint8_t(x), std::uint8_t(y), 9));
      const Bitmap other = Bitmap::unset(w, h);
      Bitmap filled(w, h, clBlack, 8);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) filled.setPixel(x, y, rgb(std::uint8_t(x), std::uint8_t(y), 9));
      EXPECT_EQ(image, filled);
      Bitmap copy = image;
      copy.setPixel(0, 0, clRed);
      EXPECT_EQ(image, filled);
      // Writers may read every page: nothing of it counts as never written.
      const std::vector<bool> written = image.pixelPagesWritten();
      EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](bool b) { return b; }));
      EXPECT_NE(other.row(0), image.row(0));
    }
}
