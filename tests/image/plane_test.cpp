#include "image/plane.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/little_endian.h"

// Box sums against a plain double loop, for every box of a small plane,
// with values large enough that the running sums wrap past 2^32.
TEST(IntegralImage, EveryBoxSumEqualsThePlainSum) {
  constexpr int w = 7, h = 5;
  std::mt19937 random(7);
  Plane<std::uint32_t> values(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) values.at(x, y) = random() % 400'000'000u;
  IntegralImage table;
  table.build(20, 20, [](int, int) { return 1; });  // a larger build first: storage reused
  table.build(w, h, [&](int x, int y) { return values.at(x, y); });
  for (int y0 = 0; y0 <= h; ++y0)
    for (int y1 = y0; y1 <= h; ++y1)
      for (int x0 = 0; x0 <= w; ++x0)
        for (int x1 = x0; x1 <= w; ++x1) {
          std::int64_t plain = 0;
          for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) plain += values.at(x, y);
          if (plain >= (std::int64_t(1) << 32)) continue;  // beyond what the table promises
          ASSERT_EQ(table.sum(x0, y0, x1, y1), plain) << x0 << "," << y0 << " " << x1 << "," << y1;
        }
}

TEST(Plane, RowsFollowEachOtherAndKeepTheirValuesAfterShrinking) {
  Plane<std::int16_t> plane(4, 3, -1);
  plane.at(3, 1) = 5;
  EXPECT_EQ(plane.row(2) - plane.row(1), 4);
  EXPECT_EQ(plane.row(1)[3], 5);
  plane.assign(2, 2, 9);
  EXPECT_EQ(plane.width(), 2);
  EXPECT_EQ(plane.height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(plane.at(x, y), 9);
}

TEST(LittleEndian, LowByteFirstAndSignedAsTwosComplement) {
  const std::vector<std::uint8_t> bytes{0x34, 0x12, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x82};
  EXPECT_EQ(readU16LE(bytes, 0), 0x1234);
  EXPECT_EQ(readI16LE(bytes, 2), -2);
  EXPECT_EQ(readU16LE(bytes, 2), 0xFFFE);
  EXPECT_EQ(readU32LE(bytes, 4), 0x82345678u);
  EXPECT_EQ(readI32LE(bytes, 4), std::int32_t(0x82345678u));
  EXPECT_EQ(readU32LE(bytes.data() + 1), 0x78FFFE12u);
}
