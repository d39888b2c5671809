#include "face/exact/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "face/exact/exact_search.h"
#include "maps/edge_map.h"

namespace {

TOutline outlineOf(int a, int b) {
  TOutline e;
  makeEllipticalOutline(e, a, b);
  return e;
}

}  // namespace

// The tested points are the chain's points but the last, in row order,
// and the box flag says whether all of them lie within a x b.
TEST(TestedOffsets, ChainPointsButTheLastSortedByRow) {
  for (const auto& [a, b] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{16, 19}, std::pair{40, 7}}) {
    SCOPED_TRACE(testing::Message() << a << " x " << b);
    const TOutline e = outlineOf(a, b);
    std::vector<TestedOffset> expected;
    std::int64_t dx = 0, dy = 0;
    bool inBox = true;
    for (int k = 0; k + 1 < e.count; ++k) {
      dx += e.steps[k].dx;
      dy += e.steps[k].dy;
      expected.push_back({dx, dy});
      inBox = inBox && std::abs(dx) <= a && std::abs(dy) <= b;
    }
    std::vector<TestedOffset> got{{99, 99}};  // replaced, not appended to
    EXPECT_EQ(testedOffsets(e, got), inBox);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const TestedOffset& p, const TestedOffset& q) {
      return p.dy != q.dy ? p.dy < q.dy : p.dx < q.dx;
    }));
    const auto key = [](const TestedOffset& p) { return std::pair{p.dy, p.dx}; };
    std::vector<std::pair<std::int64_t, std::int64_t>> g, x;
    for (const TestedOffset& p : got) g.push_back(key(p));
    for (const TestedOffset& p : expected) x.push_back(key(p));
    std::sort(x.begin(), x.end());
    EXPECT_EQ(g, x);
  }
}

TEST(CandidatesOf, WholeBoxOnTheMapOrNone) {
  const TOutline e = outlineOf(3, 2);
  const CandidateBox box = candidatesOf(10, 6, e);
  EXPECT_EQ(box.x0, 3);
  EXPECT_EQ(box.x1, 6);
  EXPECT_EQ(box.y0, 2);
  EXPECT_EQ(box.y1, 3);
  EXPECT_TRUE(candidatesOf(6, 6, e).empty());  // 2a + 1 = 7 columns do not fit
  EXPECT_TRUE(candidatesOf(100, 100, TOutline{}).empty());
}

// The one-picture form draws on its picture exactly what the two-picture form
// draws on the edge map, and the two-picture form draws the same points on
// the source, moved to the picture points the map's stand for.
TEST(DisplayEllipse, OnePictureFormMatchesTheEdgeMapOfTheTwoPictureForm) {
  std::vector<TOutline> table;
  table.push_back(outlineOf(5, 5));
  table.push_back(outlineOf(6, 7));
  const THead head{7, 9, 0};
  Bitmap src(24, 24, clWhite), map(24, 24, clWhite), one(24, 24, clWhite);
  displayEllipse(src, map, table, head);
  displayEllipse(one, table, head);
  int drawn = 0, onSource = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      EXPECT_EQ(one.pixel(x, y), map.pixel(x, y)) << x << "," << y;
      onSource += src.pixel(x, y) == clRed;
      if (map.pixel(x, y) != clRed) continue;
      ++drawn;
      const int px = EdgeMapOffset::toPicture(x), py = EdgeMapOffset::toPicture(y);
      EXPECT_EQ(src.pixel(px, py), clRed) << px << "," << py;
    }
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(onSource, drawn);  // nothing else on the source (every point fits it here)
}
