#include "maps/black_white.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/maps/map_art.h"

TEST(TransBW, ThresholdOnRedOnly) {
  struct Case {
    TColor colour;
    TColor expected;
  };
  const Case cases[] = {
      {rgb(159, 255, 255), clBlack}, {rgb(160, 0, 0), clWhite},
      {0x00FF0000, clBlack},  // pure blue: red 0
      {rgb(255, 0, 0), clWhite},     {rgb(0, 255, 255), clBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.colour);
    Bitmap src(3, 2, clWhite);
    src.setPixel(2, 1, c.colour);  // bottom-right corner
    const Bitmap bw = trans_BW(src);
    EXPECT_EQ(bw.pixel(2, 1), c.expected);
    EXPECT_EQ(bw.pixel(0, 0), clWhite);
    EXPECT_EQ(src.pixel(2, 1), c.colour);  // the source is untouched
  }
}

TEST(TransBW, KeepsSizeAndFormat) {
  Bitmap src(5, 3, rgb(100, 0, 0), 8);
  const Bitmap bw = trans_BW(src);
  EXPECT_EQ(bw.width(), 5);
  EXPECT_EQ(bw.height(), 3);
  EXPECT_EQ(bw.bitsPerPixel(), 8);
  EXPECT_EQ(art(bw), std::vector<std::string>(3, "#####"));
  EXPECT_TRUE(trans_BW(Bitmap()).empty());
}

TEST(TransBW, SameMapForAnyThreadCount) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> red(100, 220);
  const int w = 37, h = 23;
  const Bitmap src = redPicture(w, h, [&](int, int) { return red(random); });
  std::vector<std::string> expected;
  for (int y = 0; y < h; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x) row += redOf(src.pixel(x, y)) < 160 ? '#' : '.';
    expected.push_back(row);
  }
  for (int threads : {1, 2, 3, 7, 40}) EXPECT_EQ(art(trans_BW(src, threads)), expected) << threads;
}
