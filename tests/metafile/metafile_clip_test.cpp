#include "metafile/clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const ClipBox kBox{0, 0, 10, 10};

double area(const std::vector<ClipPoint>& p) {
  double twice = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const ClipPoint& a = p[i];
    const ClipPoint& b = p[(i + 1) % p.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;  // signed: the winding direction is kept
}

bool inside(const std::vector<ClipPoint>& p, const ClipBox& box) {
  for (const ClipPoint& q : p) {
    if (q.x < box.left - 1e-9 || q.x > box.right + 1e-9 || q.y < box.top - 1e-9 || q.y > box.bottom + 1e-9) {
      return false;
    }
  }
  return true;
}

TEST(ClipPolygon, KeepsThePartInsideTheBox) {
  const struct {
    const char* name;
    std::vector<ClipPoint> polygon;
    double area;
  } cases[] = {
      {"inside", {{2, 2}, {8, 2}, {8, 8}, {2, 8}}, 36},
      {"overlapping a corner", {{5, 5}, {15, 5}, {15, 15}, {5, 15}}, 25},
      {"covering the box", {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}}, 100},
      {"reversed winding", {{-5, -5}, {-5, 5}, {5, 5}, {5, -5}}, -25},
      // Between y = 2 and a roof falling to y = 4 at x = 5 and rising again.
      {"concave across edges", {{-5, 2}, {15, 2}, {15, 8}, {5, 4}, {-5, 8}}, 30},
      {"huge triangle", {{-1e9, -1e9}, {1e9, -1e9}, {0, 1e9}}, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ClipPoint> clipped = clipPolygon(c.polygon, kBox);
    EXPECT_TRUE(inside(clipped, kBox));
    EXPECT_NEAR(area(clipped), c.area, 1e-6);
  }
}

TEST(ClipPolygon, NothingInsideGivesNothing) {
  EXPECT_TRUE(clipPolygon({{20, 20}, {30, 20}, {30, 30}}, kBox).empty());
  EXPECT_TRUE(clipPolygon({{-5, -5}, {-1, -5}, {-1, 20}}, kBox).empty());
  EXPECT_TRUE(clipPolygon({}, kBox).empty());
}

TEST(ClipSegment, ShortensToTheBox) {
  ClipPoint a{-10, 5}, b{20, 5};
  ASSERT_TRUE(clipSegment(a, b, kBox));
  EXPECT_DOUBLE_EQ(a.x, 0);
  EXPECT_DOUBLE_EQ(b.x, 10);
  EXPECT_DOUBLE_EQ(a.y, 5);

  ClipPoint c{20, 20}, d{-10, -10};  // diagonal, reversed
  ASSERT_TRUE(clipSegment(c, d, kBox));
  EXPECT_DOUBLE_EQ(c.x, 10);
  EXPECT_DOUBLE_EQ(c.y, 10);
  EXPECT_DOUBLE_EQ(d.x, 0);
  EXPECT_DOUBLE_EQ(d.y, 0);

  ClipPoint e{2, 3}, f{4, 5};  // inside: unchanged
  ASSERT_TRUE(clipSegment(e, f, kBox));
  EXPECT_DOUBLE_EQ(e.x, 2);
  EXPECT_DOUBLE_EQ(f.y, 5);
}

TEST(ClipSegment, MissesTheBox) {
  ClipPoint a{-5, 20}, b{20, 20};  // parallel, below
  EXPECT_FALSE(clipSegment(a, b, kBox));
  ClipPoint c{5, 20}, d{20, 5};  // passes outside the corner
  EXPECT_FALSE(clipSegment(c, d, kBox));
  ClipPoint e{11, 1}, f{11, 1};  // a point outside
  EXPECT_FALSE(clipSegment(e, f, kBox));
}

}  // namespace
