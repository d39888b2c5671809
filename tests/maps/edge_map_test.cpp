#include "maps/edge_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/maps/map_art.h"

TEST(SmoothImage, UniformPictures) {
  const int w = 9, h = 8;
  EXPECT_EQ(art(smoothImage(Bitmap(w, h, clWhite))), std::vector<std::string>(h, "........."));
  // Red 0 everywhere: only the last column and row of the inner block see the
  // 255 read outside the picture.
  const std::vector<std::string> expected = {
      ".........", ".........", ".....#...", ".....#...",
      "..####...", ".........", ".........", ".........",
  };
  EXPECT_EQ(art(smoothImage(redPicture(w, h, [](int, int) { return 0; }))), expected);
}

TEST(SmoothImage, VerticalSteps) {
  // Red 0 left of source column c = 6, `high` from there on; W = 12, H = 10.
  const int w = 12, h = 10, c = 6;
  struct Case {
    int high;
    std::vector<std::string> map;
  };
  const Case cases[] = {
      // |gx| = 100 > 85 at map columns c-4, c-3; the last column and row of
      // the inner block compare with 255 read outside.
      {100,
       {"............", "............", "..##....#...", "..##....#...", "..##....#...",
        "..##....#...", "..#######...", "............", "............", "............"}},
      // |gx| = 80: white, except in the last row where gy adds 255.
      {80,
       {"............", "............", "........#...", "........#...", "........#...",
        "........#...", "..#######...", "............", "............", "............"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.high);
    const Bitmap src = redPicture(w, h, [&](int x, int) { return x < c ? 0 : k.high; });
    EXPECT_EQ(art(smoothImage(src)), k.map);
  }
}

TEST(SmoothImage, EdgeOfSummedDifferences) {
  // Exactly 85 is white, 86 black: gx from a horizontal step, gy from a vertical one.
  struct Case {
    int gx, gy;
    TColor expected;
  };
  const Case cases[] = {{85, 0, clWhite}, {86, 0, clBlack}, {40, 45, clWhite},
                        {40, 46, clBlack}, {-43, -43, clBlack}, {0, -85, clWhite}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.gx << " " << k.gy);
    Bitmap src(10, 10, rgb(128, 0, 0));
    // Map pixel (3, 3) looks at source (5, 6), (7, 6), (6, 5), (6, 7).
    src.setPixel(5, 6, rgb(std::uint8_t(128 + k.gx), 0, 0));
    src.setPixel(6, 5, rgb(std::uint8_t(128 + k.gy), 0, 0));
    EXPECT_EQ(smoothImage(src).pixel(3, 3), k.expected);
  }
}

TEST(SmoothImage, SmallPictures) {
  for (int w = 0; w <= 7; ++w)
    for (int h = 0; h <= 7; ++h) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      const Bitmap src = redPicture(w, h, [](int, int) { return 0; });
      const Bitmap map = smoothImage(src);
      EXPECT_EQ(map.width(), src.width());
      EXPECT_EQ(map.height(), src.height());
      int black = 0;
      for (const std::string& row : art(map))
        for (char ch : row) black += ch == '#';
      // Red 0 everywhere: the inner block's last row and column are black.
      const int bw = std::max(0, w - 5), bh = std::max(0, h - 5);
      EXPECT_EQ(black, bw && bh ? bw + bh - 1 : 0);
    }
}

TEST(SmoothImage, SixBySixComparesWithOutside) {
  // The one inner pixel (2, 2) compares r(4,5) with r(6,5)=255 and r(5,4) with r(5,6)=255.
  struct Case {
    int r45, r54;
    TColor expected;
  };
  const Case cases[] = {{255, 255, clWhite}, {170, 255, clWhite}, {169, 255, clBlack},
                        {255, 169, clBlack}, {212, 212, clBlack}, {213, 213, clWhite}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.r45 << " " << k.r54);
    Bitmap src(6, 6, rgb(0, 0, 0));
    src.setPixel(4, 5, rgb(std::uint8_t(k.r45), 0, 0));
    src.setPixel(5, 4, rgb(std::uint8_t(k.r54), 0, 0));
    const Bitmap map = smoothImage(src);
    EXPECT_EQ(map.pixel(2, 2), k.expected);
    int black = 0;
    for (const std::string& row : art(map))
      for (char ch : row) black += ch == '#';
    EXPECT_EQ(black, k.expected == clBlack ? 1 : 0);
  }
}

TEST(SmoothImage, ReferenceKeepsTheFormat) {
  const Bitmap map = smoothImageReference(Bitmap(8, 7, rgb(0, 0, 0), 8));
  EXPECT_EQ(map.bitsPerPixel(), 8);
  EXPECT_EQ(map, smoothImage(Bitmap(8, 7, rgb(0, 0, 0), 8)));
}

TEST(SmoothImage, EqualsReferenceForAnyThreadCount) {
  std::mt19937 random(12345);
  // Pictures lower than the thread count, and bands that end inside the border.
  const int sizes[][2] = {{0, 0}, {5, 5}, {6, 6}, {7, 13}, {31, 9}, {64, 48}, {101, 77}};
  for (auto [w, h] : sizes) {
    for (int spread : {30, 120, 256}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " spread " << spread);
      std::uniform_int_distribution<int> red(0, spread - 1);
      Bitmap src(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          src.setPixel(x, y, rgb(std::uint8_t(255 - red(random)), std::uint8_t(x), 3));
      const Bitmap before = src;
      const Bitmap reference = smoothImageReference(src);
      for (int threads : {1, 2, 3, 7}) EXPECT_EQ(smoothImage(src, threads), reference) << threads;
      for (VectorLevel level : {VectorLevel::baseline, VectorLevel::avx2})
        if (vectorLevelSupported(level)) {
          EXPECT_EQ(smoothImage(src, 2, level), reference) << vectorLevelName(level);
        }
      EXPECT_EQ(smoothImage(src), reference);
      EXPECT_EQ(src, before);
    }
  }
}

TEST(SmoothImage, PhotoSizedPictureEqualsReferenceInBands) {
  // Small pictures are mapped on one thread whatever is asked; from about a
  // quarter of a million pixels per thread the rows are split into bands.
  // Widths that leave every remainder of a 16-pixel step.
  std::mt19937 random(777);
  std::uniform_int_distribution<int> red(0, 255);
  for (auto [w, h] : {std::pair{1024, 800}, std::pair{1031, 771}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Bitmap src(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        src.setPixel(x, y, rgb(std::uint8_t(red(random) / 2 + (x / 37 % 2) * 128), 7, 9));
    const Bitmap reference = smoothImageReference(src);
    for (int threads : {1, 2, 3}) EXPECT_EQ(smoothImage(src, threads), reference) << threads;
    if (vectorLevelSupported(VectorLevel::avx2)) {
      EXPECT_EQ(smoothImage(src, 1, VectorLevel::baseline), reference) << "baseline";
    }
  }
}
