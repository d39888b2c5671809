#include "face/exact/detection_run.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "face/exact/radius_text.h"
#include "image/user_error.h"
#include "maps/edge_map.h"
#include "tests/support/support.h"

namespace {

// Allocation of outline chains fails once this many more have succeeded (-1: never).
int allocationsBeforeFailure = -1;

}  // namespace

// Chains are allocated with the nothrow form; this lets a test make one fail.
// Like the library's own, it takes its memory from the throwing form, so the
// usual delete[] releases it.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (allocationsBeforeFailure == 0) return nullptr;
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

TEST(RadiusFromText, ReadsTheBoxRule) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  const Case accepted[] = {
      {"16", 16},           {" 16", 16},          {"   +16", 16},   {"-3", -3},
      {"$10", 16},          {"0x10", 16},         {"0X1f", 31},    {"x10", 16},
      {"X10", 16},          {"-$10", -16},        {"+0x10", 16},   {"0", 0},
      {"007", 7},           {"2147483647", 2147483647},           {"-2147483648", INT_MIN},
      {"$7FFFFFFF", INT_MAX}, {"-$80000000", INT_MIN}, {"$0000001A", 26},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(radiusFromText(c.text), c.value);
  }
  const char* refused[] = {
      "",     "   ",  "16 ",  "1 6",        "abc",        "2147483648", "-2147483649",
      "+",    "-",    "$",    "0x",         "x",          "+-1",        "--1",
      "1.5",  "16x",  "$G",   "$FFFFFFFF",  "$80000000",  "$000000010", "99999999999999999999",
      "\t16", "0x-1", "$ 1",  "１６",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    std::string expected = "'";
    expected.append(text).append("' is not a valid integer value");
    EXPECT_EQ(messageOf([&] { radiusFromText(text); }), expected);
  }
}

TEST(VerticalSemiAxis, BelowOnePointTwoTimesA) {
  const std::int32_t expected[] = {19, 20, 21, 22, 23, 25, 26, 27, 28, 29};
  for (int a = 16; a <= 25; ++a) EXPECT_EQ(verticalSemiAxis(a), expected[a - 16]) << a;
  EXPECT_EQ(verticalSemiAxis(1), 1);
  EXPECT_EQ(verticalSemiAxis(5), 5);
  EXPECT_EQ(verticalSemiAxis(kLargestRadius), 32768);
  EXPECT_EQ(verticalSemiAxis(INT_MAX), INT_MAX);  // saturates, no overflow
  EXPECT_EQ(verticalSemiAxis(INT_MIN), INT_MIN);
}

TEST(CheckRadiusRange, AcceptsAndRefuses) {
  struct Case {
    std::int32_t min, max;
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {16, 25, nullptr},
      {1, 1, nullptr},
      {16, 40, nullptr},
      {kLargestRadius - 24, kLargestRadius, nullptr},
      {0, 25, "Radius 0 is too small: the smallest radius is 1"},
      {-5, 3, "Radius -5 is too small: the smallest radius is 1"},
      {INT_MIN, INT_MAX, "Radius -2147483648 is too small: the smallest radius is 1"},
      {25, 16, "The largest radius 16 is below the smallest radius 25"},
      {5, 0, "The largest radius 0 is below the smallest radius 5"},
      {INT_MAX, INT_MIN, "The largest radius -2147483648 is below the smallest radius 2147483647"},
      {16, 41, "Radii 16 to 41 are 26 radii; at most 25 radii can be searched in one run"},
      {1, INT_MAX,
       "Radii 1 to 2147483647 are 2147483647 radii; at most 25 radii can be searched in one run"},
      {kLargestRadius, kLargestRadius + 1,
       "Radius 27308 is too large: the largest radius is 27307"},
      {INT_MAX, INT_MAX, "Radius 2147483647 is too large: the largest radius is 27307"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
    EXPECT_EQ(messageOf([&] { checkRadiusRange(c.min, c.max); }),
              c.message ? c.message : "(no error)");
  }
}

TEST(DetectionRun, BuildsItsOwnOutlineTable) {
  const DetectionRun run(16, 25);
  ASSERT_EQ(run.outlines().size(), 10u);
  const std::int32_t b[] = {19, 20, 21, 22, 23, 25, 26, 27, 28, 29};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(run.outlines()[std::size_t(i)].a, 16 + i);
    EXPECT_EQ(run.outlines()[std::size_t(i)].b, b[i]);
  }
  EXPECT_EQ(run.outlines()[0].count, 100);
  EXPECT_EQ(DetectionRun(1, 25).outlines().size(), std::size_t(OUTLINE_CAPACITY));
  // Two runs side by side do not share a table.
  const DetectionRun other(30, 30);
  EXPECT_EQ(run.outlines()[0].a, 16);
  EXPECT_EQ(other.outlines()[0].a, 30);
}

TEST(DetectionRun, RefusesARangeBeforeBuilding) {
  EXPECT_THROW(DetectionRun(16, 41), UserError);
  EXPECT_THROW(DetectionRun(0, 5), UserError);
  EXPECT_THROW(DetectionRun(25, 16), UserError);
}

TEST(DetectionRun, FailedAllocationSaysOutOfMemory) {
  allocationsBeforeFailure = 4;
  EXPECT_EQ(messageOf([] { DetectionRun run(16, 25); }), "Out of memory");
  allocationsBeforeFailure = -1;
}

TEST(MakeEllipticalOutline, FailedAllocationLeavesTheEntry) {
  TOutline entry;
  makeEllipticalOutline(entry, 3, 3);
  allocationsBeforeFailure = 0;
  EXPECT_THROW(makeEllipticalOutline(entry, 16, 19), UserError);
  allocationsBeforeFailure = -1;
  EXPECT_EQ(entry.count, 20);
  EXPECT_EQ(entry.a, 3);
}

TEST(DetectionRun, FindsADarkEllipse) {
  // Edges of the dark ellipse lie one pixel inside or outside its rim; the
  // map is shifted 3 px up-left, so the best centre is near (57, 47).
  Bitmap src = pictureWithEllipse(120, 100, 60, 50, 20, 24);
  const Bitmap original = src;
  Bitmap map;
  DetectionRun run(16, 25);
  const DetectionResult r = run.run(src, map);
  EXPECT_TRUE(r.search.found);
  EXPECT_TRUE(r.drawn());
  EXPECT_GT(r.search.bestScore, 500);
  EXPECT_NEAR(r.search.head.x, 57, 1);
  EXPECT_NEAR(r.search.head.y, 47, 1);
  // The search reports the winner's own semi-axes.
  const TOutline& winner = run.outlines()[std::size_t(r.search.head.index)];
  EXPECT_EQ(r.search.radius, winner.a);
  EXPECT_EQ(r.search.height, winner.b);
  EXPECT_NEAR(r.search.radius, 20, 1);
  EXPECT_EQ(run.bestHead().x, r.search.head.x);
  EXPECT_EQ(run.bestHead().y, r.search.head.y);
  EXPECT_EQ(run.bestHead().index, r.search.head.index);

  // The map is the edge map with the two outlines drawn; the source has them at +3.
  Bitmap expectedMap = smoothImage(original);
  Bitmap expectedSrc = original;
  displayEllipse(expectedSrc, expectedMap, run.outlines(), r.search.head);
  EXPECT_EQ(map, expectedMap);
  EXPECT_EQ(src, expectedSrc);
  EXPECT_NE(src, original);
}

TEST(DetectionRun, NothingScoredDrawsNothing) {
  struct Case {
    const char* name;
    Bitmap src;
    std::int32_t min, max;
    std::int64_t candidates;
  };
  const Case cases[] = {
      // Red 255 everywhere: not even the inner block's last row and column are edges.
      {"flat picture", Bitmap(60, 70, rgb(255, 90, 90)), 16, 18, 28 * 32 + 26 * 30 + 24 * 28},
      {"too narrow", Bitmap(32, 100, clBlack), 16, 16, 0},
      {"empty", Bitmap(), 16, 25, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap src = c.src;
    Bitmap map(3, 3, clRed);
    DetectionRun run(c.min, c.max);
    const DetectionResult r = run.run(src, map);
    EXPECT_FALSE(r.search.found);
    EXPECT_FALSE(r.drawn());
    EXPECT_EQ(r.search.radius, 0);
    EXPECT_EQ(r.search.candidates, c.candidates);
    EXPECT_EQ(run.bestHead().x, 8);
    EXPECT_EQ(run.bestHead().y, 8);
    EXPECT_EQ(run.bestHead().index, 0);
    EXPECT_EQ(src, c.src);
    EXPECT_EQ(map, smoothImage(c.src));
  }
}

TEST(DetectionRun, HooksComeInOrderAndTheSameRunServesManyPictures) {
  DetectionRun run(18, 22);
  for (int round = 0; round < 2; ++round) {
    Bitmap src = pictureWithEllipse(120, 100, 60, 50, 20, 24);
    Bitmap map;
    std::vector<std::string> events;
    DetectionHooks hooks;
    hooks.edgeMapReady = [&](const Bitmap& m) {
      EXPECT_EQ(&m, &map);
      events.push_back("map");
    };
    hooks.progress = [&](const SearchProgress& p) {
      EXPECT_EQ(p.radius, 18 + p.index);
      events.push_back("progress");
    };
    hooks.stopRequested = [&] {
      events.push_back("stop?");
      return false;
    };
    const DetectionResult r = run.run(src, map, hooks);
    EXPECT_TRUE(r.drawn());
    // Asked before and after the edge map, then after every progress report.
    ASSERT_GT(events.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
              (std::vector<std::string>{"stop?", "map", "stop?"}));
    for (std::size_t i = 3; i < events.size(); ++i)
      EXPECT_EQ(events[i], i % 2 == 1 ? "progress" : "stop?") << i;
  }
}

TEST(DetectionRun, StopAtEachPointDrawsNothing) {
  struct Case {
    const char* name;
    int stopAtAsk;  // stopRequested answers true at this call (1-based)
    bool edgeMapBuilt;
  };
  const Case cases[] = {
      {"before the edge map", 1, false},
      {"after the edge map", 2, true},
      {"during the search", 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap src = pictureWithEllipse(120, 100, 60, 50, 20, 24);
    const Bitmap original = src;
    Bitmap map(2, 2, clRed);
    int asks = 0;
    DetectionHooks hooks;
    hooks.stopRequested = [&] { return ++asks == c.stopAtAsk; };
    DetectionRun run(16, 25);
    const DetectionResult r = run.run(src, map, hooks);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.drawn());
    EXPECT_EQ(asks, c.stopAtAsk);
    EXPECT_EQ(src, original);
    EXPECT_EQ(map, c.edgeMapBuilt ? smoothImage(original) : Bitmap(2, 2, clRed));
  }
}

TEST(DetectionRun, HookThatThrowsLeavesTheRunUsable) {
  Bitmap src = pictureWithEllipse(120, 100, 60, 50, 20, 24);
  Bitmap map;
  DetectionRun run(16, 25);
  DetectionHooks hooks;
  hooks.progress = [](const SearchProgress&) { throw std::runtime_error("x"); };
  EXPECT_THROW(run.run(src, map, hooks), std::runtime_error);
  EXPECT_TRUE(run.run(src, map).drawn());
}
