#include "face/exact/outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "face/exact/detection_run.h"

namespace {

using Point = std::pair<int, int>;

// Points p0 .. p(count-1) relative to the centre.
std::vector<Point> pointsOf(const TOutline& e) {
  std::vector<Point> points;
  int x = 0;
  int y = 0;
  for (int k = 0; k < e.count; ++k) {
    x += e.steps[k].dx;
    y += e.steps[k].dy;
    points.emplace_back(x, y);
  }
  return points;
}

std::vector<int> zeroStepsOf(const TOutline& e) {
  std::vector<int> zeros;
  for (int k = 0; k < e.count; ++k)
    if (e.steps[k].dx == 0 && e.steps[k].dy == 0) zeros.push_back(k);
  return zeros;
}

// An independent route to the same chain: every formula in double precision,
// which gives the same chains as extended precision for the detector's b.
std::vector<Point> chainInDouble(int a, int b) {
  const double diagonal = std::sqrt(double(a * a + b * b));
  const int P = int(double(a * a) / diagonal);
  const int Q = int(double(b * b) / diagonal);
  auto root = [](int t, int axis) {
    const double q = double(t) / axis;
    return std::sqrt(1.0 - q * q);
  };
  std::vector<Point> points{{0, -b}};
  for (int x = 1; x <= P; ++x) points.emplace_back(x, int(root(x, a) * -b));
  for (int y = -Q; y <= Q; ++y) points.emplace_back(int(root(y, b) * a), y);
  for (int x = P; x >= -P; --x) points.emplace_back(x, int(root(x, a) * b));
  for (int y = Q; y >= -Q; --y) points.emplace_back(int(root(y, b) * -a), y);
  for (int x = -P; x <= -1; ++x) points.emplace_back(x, int(-b * root(x, a)));
  return points;
}

struct Outline {
  TOutline entry;
  Outline(int a, int b) { makeEllipticalOutline(entry, a, b); }
};

}  // namespace

TEST(Outline, ExtendedPrecisionIsX87) {
  // The chains' rounding is pinned to a 64-bit significand.
  EXPECT_EQ(std::numeric_limits<long double>::digits, 64);
}

TEST(Outline, TableOfSizes) {
  struct Case {
    int a, b, P, Q, count;
    std::vector<int> zeroSteps;  // {-1}: not pinned
    Point last;
  };
  const Case cases[] = {
      {1, 1, 0, 0, 4, {}, {-1, 0}},
      {3, 3, 2, 2, 20, {-1}, {-1, -2}},
      {16, 19, 10, 14, 100, {11, 40, 61, 90}, {-1, -18}},
      {20, 23, 13, 17, 124, {14, 49, 76, 111}, {-1, -22}},
      {25, 29, 16, 21, 152, {}, {-1, -28}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "a=" << c.a << " b=" << c.b);
    EXPECT_EQ(slopePoint(c.a, c.b).P, c.P);
    EXPECT_EQ(slopePoint(c.a, c.b).Q, c.Q);
    Outline o(c.a, c.b);
    EXPECT_EQ(o.entry.a, c.a);
    EXPECT_EQ(o.entry.b, c.b);
    ASSERT_EQ(o.entry.count, c.count);
    if (c.zeroSteps != std::vector<int>{-1}) {
      EXPECT_EQ(zeroStepsOf(o.entry), c.zeroSteps);
    }
    EXPECT_EQ(pointsOf(o.entry).back(), c.last);
  }
}

TEST(Outline, FirstPoints) {
  struct Case {
    int a, b;
    std::vector<Point> first;
  };
  const Case cases[] = {
      {1, 1, {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}},
      {3, 3, {{0, -3}, {1, -2}, {2, -2}, {2, -2}, {2, -1}, {3, 0}}},
      {16, 19, {{0, -19}, {1, -18}, {2, -18}, {3, -18}, {4, -18}, {5, -18}, {6, -17},
                {7, -17}, {8, -16}, {9, -15}, {10, -14}, {10, -14}, {11, -13}, {12, -12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "a=" << c.a << " b=" << c.b);
    Outline o(c.a, c.b);
    const std::vector<Point> points = pointsOf(o.entry);
    ASSERT_GE(points.size(), c.first.size());
    EXPECT_EQ(std::vector<Point>(points.begin(), points.begin() + c.first.size()), c.first);
  }
}

TEST(Outline, SegmentsStartWhereTheSlopeTurns) {
  // a=16, b=19: P=10, Q=14; segment starts are points 11, 40, 61 and 90.
  Outline o(16, 19);
  const std::vector<Point> points = pointsOf(o.entry);
  EXPECT_EQ(points[11], Point(10, -14));
  EXPECT_EQ(points[40], Point(10, 14));
  EXPECT_EQ(points[61], Point(-10, 14));
  EXPECT_EQ(points[90], Point(-10, -14));
}

TEST(Outline, UnitStepsClockwiseInsideTheBox) {
  for (int a = 1; a <= 60; ++a) {
    const int b = verticalSemiAxis(a);
    SCOPED_TRACE(testing::Message() << "a=" << a);
    Outline o(a, b);
    EXPECT_EQ(o.entry.steps[0].dx, 0);
    EXPECT_EQ(o.entry.steps[0].dy, -b);
    for (int k = 1; k < o.entry.count; ++k) {
      EXPECT_LE(std::abs(o.entry.steps[k].dx), 1) << "step " << k;
      EXPECT_LE(std::abs(o.entry.steps[k].dy), 1) << "step " << k;
    }
    for (const Point& p : pointsOf(o.entry)) {
      EXPECT_LE(std::abs(p.first), a);
      EXPECT_LE(std::abs(p.second), b);
    }
    EXPECT_EQ(pointsOf(o.entry).back().first, -1);
  }
}

TEST(Outline, DetectorSizesMatchDoublePrecisionRoute) {
  for (int a = 1; a <= 400; ++a) {
    const int b = verticalSemiAxis(a);
    Outline o(a, b);
    ASSERT_EQ(pointsOf(o.entry), chainInDouble(a, b)) << "a=" << a;
  }
}

TEST(Outline, LargestRadiusFitsSixteenBitSteps) {
  Outline o(kLargestRadius, verticalSemiAxis(kLargestRadius));
  EXPECT_EQ(o.entry.steps[0].dy, -32768);
  EXPECT_EQ(pointsOf(o.entry).back(), Point(-1, -32767));
}

TEST(Outline, ZeroRadiusIsTheCentreFourTimes) {
  // 0 / 0 turns into 0: P = Q = 0 and four (0, 0) steps.
  Outline o(0, 0);
  ASSERT_EQ(o.entry.count, 4);
  for (const Point& p : pointsOf(o.entry)) EXPECT_EQ(p, Point(0, 0));
}

TEST(Outline, FreeThenRebuildGivesTheSameChain) {
  TOutline entry;
  makeEllipticalOutline(entry, 20, 23);
  const std::vector<Point> first = pointsOf(entry);
  freeOutline(entry);
  EXPECT_EQ(entry.count, 0);
  EXPECT_EQ(entry.steps, nullptr);
  makeEllipticalOutline(entry, 20, 23);
  EXPECT_EQ(pointsOf(entry), first);
  makeEllipticalOutline(entry, 3, 3);  // overwrites a built entry
  EXPECT_EQ(entry.count, 20);
  EXPECT_EQ(entry.a, 3);
}

TEST(Outline, NewEntryIsEmpty) {
  const TOutline e;
  EXPECT_EQ(e.count, 0);
  EXPECT_EQ(e.steps, nullptr);
  EXPECT_EQ(OUTLINE_CAPACITY, 25);
}
