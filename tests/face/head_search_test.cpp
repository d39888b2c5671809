#include "face/exact/exact_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <random>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "face/exact/exact_search_progress.h"
#include "face/exact/exact_search_fast.h"
#include "face/exact/hit_count.h"
#include "image/bmp.h"
#include "maps/edge_map.h"
#include "tests/face/edge_maps.h"
#include "tests/support/support.h"

namespace {

std::string describe(const SearchProgress& p) {
  std::ostringstream out;
  out << "(" << p.x << "," << p.y << " #" << p.index << " best " << p.bestScore << ")";
  return out.str();
}

std::string describe(const SearchResult& r) {
  std::ostringstream out;
  out << "found " << r.found << " head (" << r.head.x << "," << r.head.y << " #" << r.head.index
      << ") size " << r.radius << "x" << r.height << " score " << r.bestScore << " candidates "
      << r.candidates << " stopped " << r.stopped
      << " last " << describe(r.last);
  return out.str();
}

// Every progress report of a search, and a stop after `stopAt` reports (0: never).
struct Recorder {
  explicit Recorder(std::size_t stopAfter = 0) : stopAt(stopAfter) {}
  std::vector<std::string> reports;
  std::vector<SearchProgress> progress;
  std::size_t stopAt;
  SearchHook hook() {
    return [this](const SearchProgress& p) {
      reports.push_back(describe(p));
      progress.push_back(p);
      return stopAt == 0 || reports.size() < stopAt;
    };
  }
};

std::vector<std::int32_t> radii(const std::vector<SearchProgress>& progress) {
  std::vector<std::int32_t> out;
  for (const SearchProgress& p : progress) out.push_back(p.radius);
  return out;
}

// Every vector level this machine runs, forced.
std::vector<VectorLevel> supportedLevels() {
  std::vector<VectorLevel> levels;
  for (VectorLevel level : {VectorLevel::baseline, VectorLevel::avx2, VectorLevel::avx512})
    if (vectorLevelSupported(level)) levels.push_back(level);
  return levels;
}

// The fast search at every level, with 1, 2, 3 and 7 threads, in the usual
// slabs and in slabs of one chunk (the most hand-overs between threads), gives
// the reference's result and hook calls.
void expectFastEqualsReference(const Bitmap& map, std::span<const TOutline> table,
                               std::size_t stopAt = 0) {
  Recorder refHook(stopAt);
  const SearchResult ref = searchReference(map, table, refHook.hook());
  for (VectorLevel level : supportedLevels())
    for (int threads : {1, 2, 3, 7})
      for (std::int64_t slabWork : {kSlabWork, std::int64_t(1)}) {
        SCOPED_TRACE(testing::Message() << vectorLevelName(level) << ", " << threads
                                        << " threads, slab work " << slabWork);
        Recorder fastHook(stopAt);
        const SearchResult fast =
            searchFast(map, table, fastHook.hook(), threads, level, slabWork);
        ASSERT_EQ(describe(fast), describe(ref));
        ASSERT_EQ(fastHook.reports, refHook.reports);
        ASSERT_EQ(radii(fastHook.progress), radii(refHook.progress));
      }
  EXPECT_EQ(describe(searchForHead(map, table)), describe(searchReference(map, table)));
}

// searchForHead with its default thread count, as a plain search function.
SearchResult fastSearch(const Bitmap& map, std::span<const TOutline> table, const SearchHook& hook) {
  return searchForHead(map, table, hook);
}

Bitmap sampleEdgeMap(const char* name) {
  return smoothImage(decodeBmp(readFile(std::string(OVALFACE_SOURCE_DIR) + "/samples/" + name)));
}

}  // namespace

TEST(PerimGrad, OnePixelWorkedExample) {
  Bitmap map(100, 100, clWhite);
  map.setPixel(40, 40, clBlack);
  const TestTable table(16, 16);
  ASSERT_EQ(table[0].count, 100);
  const auto score = [&](int x, int y) { return perimGrad(map, table[0], x, y) * 1000 / 100; };
  EXPECT_EQ(score(40, 21), 10);  // the pixel is the bottom point (0, 19)
  EXPECT_EQ(score(30, 26), 20);  // (10, 14) is visited twice
  EXPECT_EQ(score(50, 26), 20);
  EXPECT_EQ(score(30, 54), 20);
  EXPECT_EQ(score(50, 54), 20);
  EXPECT_EQ(score(41, 58), 0);   // the last point (-1, -18) is never tested
  int above = 0;
  for (int y = 19; y <= 80; ++y)
    for (int x = 16; x <= 83; ++x) above += score(x, y) > 0;
  EXPECT_EQ(above, 95);
}

TEST(PerimGrad, OutsideIsNeverBlackAndOnlyExactBlackCounts) {
  Bitmap map(5, 5, clBlack);
  map.setPixel(2, 0, 0x00010000);  // nearly black is not black
  TOutline e;
  makeEllipticalOutline(e, 1, 1);  // tests (0,-1), (1,0), (0,1)
  EXPECT_EQ(perimGrad(map, e, 2, 1), 2);
  EXPECT_EQ(perimGrad(map, e, 4, 0), 1);   // only (4, 1) is inside
  EXPECT_EQ(perimGrad(map, e, 20, 20), 0);
  EXPECT_EQ(perimGrad(map, TOutline{}, 2, 2), 0);
}

TEST(Search, OnePixelWorkedExample) {
  Bitmap map(100, 100, clWhite);
  map.setPixel(40, 40, clBlack);
  const TestTable table(16, 16);
  for (auto search : {searchReference, fastSearch}) {
    std::vector<SearchProgress> improvements;
    std::int32_t seen = 0;
    const SearchResult r = search(map, table.span(), [&](const SearchProgress& p) {
      if (p.bestScore > seen) improvements.push_back(p);
      seen = p.bestScore;
      return true;
    });
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.head.x, 30);
    EXPECT_EQ(r.head.y, 26);
    EXPECT_EQ(r.head.index, 0);
    EXPECT_EQ(r.bestScore, 20);
    EXPECT_EQ(r.candidates, 68 * 62);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(describe(r.last), "(83,80 #0 best 20)");
    // The first row with a hit is y = 21 (score 10), the winner's row y = 26.
    ASSERT_EQ(improvements.size(), 2u);
    EXPECT_EQ(describe(improvements[0]), "(83,21 #0 best 10)");
    EXPECT_EQ(describe(improvements[1]), "(83,26 #0 best 20)");
  }
}

TEST(Search, NoCandidateOrNoScore) {
  const TestTable table(16, 17);
  struct Case {
    const char* name;
    Bitmap map;
    std::int64_t candidates;
  };
  const Case cases[] = {
      {"empty", Bitmap(), 0},
      {"one column too narrow", Bitmap(32, 100, clBlack), 0},
      {"one row too low", Bitmap(33, 38, clBlack), 0},
      {"white", Bitmap(40, 45, clWhite), 8 * 7 + 6 * 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto search : {searchReference, fastSearch}) {
      int calls = 0;
      const SearchResult r = search(c.map, table.span(), [&](const SearchProgress&) {
        ++calls;
        return true;
      });
      EXPECT_FALSE(r.found);
      EXPECT_EQ(r.head.x, 8);
      EXPECT_EQ(r.head.y, 8);
      EXPECT_EQ(r.head.index, 0);
      EXPECT_EQ(r.bestScore, 0);
      EXPECT_EQ(r.candidates, c.candidates);
      EXPECT_EQ(calls > 0, c.candidates > 0);
    }
  }
}

TEST(Search, JustBigEnoughHasOneCandidate) {
  const TestTable table(16, 16);
  const Bitmap map(33, 39, clBlack);
  const SearchResult r = searchForHead(map, table.span());
  EXPECT_EQ(r.candidates, 1);
  EXPECT_EQ(r.head.x, 16);
  EXPECT_EQ(r.head.y, 19);
  EXPECT_EQ(r.bestScore, 990);  // 99 tested points of 100
  expectFastEqualsReference(map, table.span());
}

TEST(Search, TiesKeepTheFirstCandidate) {
  // Two identical black ellipses score the same: the one met first keeps the place.
  const TestTable table(10, 12);
  Bitmap map(90, 80, clWhite);
  for (auto [x, y] : pointsAround(table[1], 20, 20)) map.setPixel(x, y, clBlack);
  for (auto [x, y] : pointsAround(table[1], 60, 50)) map.setPixel(x, y, clBlack);
  const SearchResult r = searchForHead(map, table.span());
  EXPECT_EQ(r.head.x, 20);
  EXPECT_EQ(r.head.y, 20);
  EXPECT_EQ(r.head.index, 1);
  expectFastEqualsReference(map, table.span());
}

TEST(Search, FastEqualsReferenceOnRandomMaps) {
  const int sizes[][2] = {{1, 1}, {7, 9}, {33, 39}, {34, 40}, {45, 41}, {61, 97}, {80, 64}};
  const double densities[] = {0.0, 0.004, 0.05, 0.3, 0.8, 1.0};
  const int ranges[][2] = {{1, 3}, {16, 16}, {16, 25}, {5, 9}, {20, 22}};
  std::uint32_t seed = 1;
  for (auto [w, h] : sizes)
    for (double density : densities) {
      const Bitmap map = randomEdgeMap(w, h, density, seed++);
      for (auto [first, last] : ranges) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " density " << density << " radii "
                                        << first << ".." << last);
        const TestTable table(first, last);
        expectFastEqualsReference(map, table.span());
      }
    }
}

TEST(Search, FastEqualsReferenceOnWideRowsAndLongOutlines) {
  struct Case {
    const char* name;
    int w, h, first, last;
    double density;
  };
  const Case cases[] = {
      {"rows longer than one hook span", 1100, 20, 1, 4, 0.2},
      {"rows of exactly one hook span", 1024 + 4, 12, 2, 2, 0.5},
      {"more than 255 tested points", 130, 140, 45, 47, 0.3},
      {"more than 510 tested points", 190, 210, 88, 88, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestTable table(c.first, c.last);
    expectFastEqualsReference(randomEdgeMap(c.w, c.h, c.density, 99), table.span());
  }
}

TEST(Search, FastEqualsReferenceOnHandMadeOutlines) {
  // Chains that leave their a x b box, a chain with no tested point and an
  // empty entry: reads outside the map are never black, empty entries are skipped.
  std::vector<TOutline> table(4);
  const std::vector<TOutlineStep> wild = {{0, -2}, {5, 0}, {0, 9}, {-12, 0}, {1, 1}, {-30, -30}};
  table[0].count = int(wild.size());
  table[0].steps.reset(new TOutlineStep[wild.size()]);
  std::copy(wild.begin(), wild.end(), table[0].steps.get());
  table[0].a = 2;
  table[0].b = 2;
  table[1].count = 1;
  table[1].steps.reset(new TOutlineStep[1]{{0, 0}});
  table[1].a = 0;
  table[1].b = 0;
  makeEllipticalOutline(table[3], 0, 0);
  for (double density : {0.1, 0.6, 1.0}) {
    SCOPED_TRACE(density);
    expectFastEqualsReference(randomEdgeMap(23, 17, density, 5), table);
  }
}

TEST(Search, FastEqualsReferenceOnSamplePictures) {
  const TestTable defaults(16, 25);
  const Bitmap face = sampleEdgeMap("astronaut_face_320x240.bmp");
  ASSERT_FALSE(face.empty());  // a missing sample would compare two empty searches
  expectFastEqualsReference(face, defaults.span());
  const TestTable large(60, 61);
  const Bitmap astronaut = sampleEdgeMap("astronaut_512x512.bmp");
  ASSERT_FALSE(astronaut.empty());
  expectFastEqualsReference(astronaut, large.span());
}

TEST(SearchHook, ReportsEveryRowAndWideRowsMoreOften) {
  const TestTable table(2, 3);
  const int w = 2100, h = 14;
  const Bitmap map = randomEdgeMap(w, h, 0.2, 3);
  Recorder recorder;
  searchForHead(map, table.span(), recorder.hook());
  std::set<std::pair<int, int>> rows;  // (index, y)
  std::vector<int> xs;
  for (const SearchProgress& p : recorder.progress) {
    rows.insert({p.index, p.y});
    if (p.index == 0 && p.y == 2) xs.push_back(p.x);
  }
  EXPECT_EQ(rows.size(), std::size_t((h - 4) + (h - 6)));  // b = 2 and 3
  // a = 2: candidates x = 2 .. 2097, reported after every 1024 and at the row end.
  EXPECT_EQ(xs, (std::vector<int>{1025, 2049, 2097}));
}

TEST(SearchHook, StopEndsTheSearchAtTheSameCandidate) {
  const TestTable table(3, 5);
  const Bitmap map = randomEdgeMap(1500, 30, 0.1, 8);
  for (std::size_t stopAt : {1u, 2u, 3u, 40u, 41u, 100u}) {
    SCOPED_TRACE(stopAt);
    Recorder recorder(stopAt);
    const SearchResult r = searchForHead(map, table.span(), recorder.hook());
    EXPECT_TRUE(r.stopped);
    ASSERT_EQ(recorder.progress.size(), stopAt);
    EXPECT_EQ(describe(r.last), describe(recorder.progress.back()));
    expectFastEqualsReference(map, table.span(), stopAt);
  }
}

TEST(DisplayEllipse, DrawsOutlineAndNextIntoBothImages) {
  const TestTable table(3, 5);
  struct Case {
    const char* name;
    THead head;
    std::vector<int> drawn;  // outline indices
  };
  const Case cases[] = {
      {"first and next", {10, 9, 0}, {0, 1}},
      {"last alone", {10, 9, 2}, {2}},
      {"beyond the table", {10, 9, 3}, {}},
      {"partly outside", {1, 17, 1}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap src(20, 20, clWhite);
    Bitmap map(19, 21, clBlack);
    displayEllipse(src, map, table.span(), c.head);
    std::set<std::pair<int, int>> expectMap, expectSrc;
    for (int i : c.drawn)
      for (auto [x, y] : pointsAround(table[std::size_t(i)], c.head.x, c.head.y)) {
        if (map.contains(x, y)) expectMap.insert({x, y});
        if (src.contains(x + 3, y + 3)) expectSrc.insert({x + 3, y + 3});
      }
    std::set<std::pair<int, int>> redMap, redSrc;
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 20; ++x) {
        if (map.pixel(x, y) == clRed) redMap.insert({x, y});
        if (src.pixel(x, y) == clRed) redSrc.insert({x, y});
      }
    EXPECT_EQ(redMap, expectMap);
    EXPECT_EQ(redSrc, expectSrc);
  }
}

TEST(DisplayEllipse, DrawsTheLastPointToo) {
  TOutline e;
  makeEllipticalOutline(e, 16, 19);
  std::vector<TOutline> table(1);
  table[0] = std::move(e);
  Bitmap src(60, 60, clWhite), map(60, 60, clWhite);
  displayEllipse(src, map, table, {30, 30, 0});
  EXPECT_EQ(map.pixel(29, 12), clRed);  // last point (-1, -18)
  EXPECT_EQ(src.pixel(32, 15), clRed);
}

TEST(HitKernels, ShiftedRowsAndWidening) {
  // Byte sums of 255 rows must not wrap; lengths not a multiple of the vector
  // width; row counts not a multiple of the eight rows of one pass.
  for (int n : {1, 15, 33, 64, 1000}) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> rows(std::size_t(n) + 300);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::uint8_t(i % 3 == 0);
    std::vector<std::ptrdiff_t> offsets(255);
    for (std::size_t k = 0; k < offsets.size(); ++k) offsets[k] = std::ptrdiff_t(k % 2 ? k : 0);
    std::vector<std::uint8_t> acc(std::size_t(n), 0), plain(std::size_t(n), 0);
    hit_kernels::addShiftedRows(acc.data(), rows.data(), offsets.data(), 250, n);
    hit_kernels::addShiftedRows(acc.data(), rows.data(), offsets.data() + 250, 5, n);
    for (std::ptrdiff_t offset : offsets)
      for (int j = 0; j < n; ++j) plain[std::size_t(j)] += rows[std::size_t(offset + j)];
    EXPECT_EQ(acc, plain);

    std::vector<std::uint8_t> full(std::size_t(n), 255);
    std::vector<std::uint32_t> wide(std::size_t(n), 1000);
    hit_kernels::widen(wide.data(), full.data(), n);
    EXPECT_EQ(wide, std::vector<std::uint32_t>(std::size_t(n), 1255u));
  }
}

TEST(HitKernels, AllOnesReachTwoHundredFiftyFive) {
  const int n = 77;
  std::vector<std::uint8_t> ones(std::size_t(n) + 8, 1), acc(std::size_t(n), 0);
  const std::vector<std::ptrdiff_t> offsets(255, 3);
  hit_kernels::addShiftedRows(acc.data(), ones.data(), offsets.data(), 255, n);
  EXPECT_EQ(acc, std::vector<std::uint8_t>(std::size_t(n), 255));
}

TEST(BitSlice, CountsEqualPlainSumsAtEveryLevel) {
  // Point counts around the carry-save groups of 16 and each plane size,
  // thresholds at and around the counts.
  std::mt19937 random(7);
  for (VectorLevel level : supportedLevels())
    for (int points : {0, 1, 15, 16, 17, 127, 128, 255, 256, 4095, 4096, 70000}) {
      SCOPED_TRACE(testing::Message() << vectorLevelName(level) << " " << points << " points");
      const int lanes = lanesPerBlock(level);
      const int blocks = 3;
      const std::size_t bytes = std::size_t(blocks) * std::size_t(lanes) / 8;
      // Row k is 3 blocks of random bits; dense rows make high counts likely.
      std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(points));
      std::vector<const std::uint8_t*> pointers;
      for (auto& row : rows) {
        row.resize(bytes);
        for (auto& b : row) b = std::uint8_t(random() | random());
        pointers.push_back(row.data());
      }
      std::vector<std::uint32_t> plain(std::size_t(blocks) * std::size_t(lanes), 0);
      for (const auto& row : rows)
        for (std::size_t j = 0; j < plain.size(); ++j) plain[j] += (row[j / 8] >> (j % 8)) & 1;
      const int planes = std::max(1, int(std::bit_width(unsigned(points))));
      for (std::uint32_t threshold : {0u, std::uint32_t(points * 3 / 4), std::uint32_t(points)}) {
        SCOPED_TRACE(threshold);
        const std::size_t planeWords = plain.size() / 64;
        std::vector<std::uint64_t> out((std::size_t(planes) + 1) * planeWords, 0xAAAA);
        BlockCount job;
        job.rows = pointers.data();
        job.points = points;
        job.blocks = blocks;
        job.planes = planes;
        job.threshold = threshold;
        job.out = out.data();
        job.planeWords = planeWords;
        const bool any = countBlocks(level, job);
        bool reached = false;
        for (std::size_t j = 0; j < plain.size(); ++j) {
          std::uint32_t count = 0;
          for (int p = 0; p < planes; ++p)
            count |= std::uint32_t((out[std::size_t(p) * planeWords + j / 64] >> (j % 64)) & 1) << p;
          ASSERT_EQ(count, plain[j]) << "lane " << j;
          const bool mask = (out[std::size_t(planes) * planeWords + j / 64] >> (j % 64)) & 1;
          ASSERT_EQ(mask, plain[j] >= threshold) << "lane " << j;
          reached = reached || mask;
        }
        EXPECT_EQ(any, reached);
      }
    }
}

TEST(BitSlice, BlackBitsFollowThePixelsRowAfterRow) {
  // Widths that are not a multiple of 8 or 64 put row starts anywhere in a byte.
  for (auto [w, h] : {std::pair{1, 1}, {7, 5}, {64, 3}, {65, 9}, {203, 41}})
    for (int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << ", " << threads << " threads");
      Bitmap map = randomEdgeMap(w, h, 0.4, std::uint32_t(w * h));
      map.setPixel(0, 0, 0x00000100);  // not exactly black
      const BlackBits bits(map, threads);
      ASSERT_EQ(bits.size(), std::int64_t(w) * h);
      // A load from any bit on, up to 512 bits past the end (which read 0).
      for (std::int64_t start : {std::int64_t(0), std::int64_t(1), std::int64_t(w) * h / 2}) {
        const std::uint8_t* bytes = bits.at(start);
        for (std::int64_t i = start; i < bits.size() + 512; ++i) {
          const std::int64_t j = i - start;
          const bool bit = (bytes[j / 8] >> (j % 8)) & 1;
          const bool black = i < bits.size() && map.pixel(int(i % w), int(i / w)) == clBlack;
          ASSERT_EQ(bit, black) << "bit " << i << " read from " << start;
        }
      }
    }
}

TEST(BitSlice, HopelessBlocksStillMaskEveryLaneExactly) {
  // Blocks of dense, middling, empty and sparse rows: with the early stop,
  // every lane's mask is still exact, and so is the count of every lane that
  // reached the threshold.
  std::mt19937 random(11);
  for (VectorLevel level : supportedLevels())
    for (int points : {16, 40, 130}) {
      const int lanes = lanesPerBlock(level);
      const int blocks = 4;
      const std::size_t blockBytes = std::size_t(lanes) / 8;
      std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(points));
      std::vector<const std::uint8_t*> pointers;
      for (auto& row : rows) {
        row.resize(blocks * blockBytes);
        for (std::size_t b = 0; b < row.size(); ++b) {
          const std::uint8_t bits = std::uint8_t(random());
          const std::uint8_t kind[] = {std::uint8_t(bits | random()), bits, 0,
                                       std::uint8_t(bits & random() & random())};
          row[b] = kind[b / blockBytes];
        }
        pointers.push_back(row.data());
      }
      const int planes = std::max(1, int(std::bit_width(unsigned(points))));
      for (std::uint32_t threshold :
           {std::uint32_t(points / 2), std::uint32_t(points * 3 / 4), std::uint32_t(points - 1)}) {
        SCOPED_TRACE(testing::Message() << vectorLevelName(level) << " " << points << " points, threshold "
                                        << threshold);
        const std::size_t planeWords = std::size_t(blocks) * std::size_t(lanes) / 64;
        std::vector<std::uint64_t> out((std::size_t(planes) + 1) * planeWords, 0xAAAA);
        BlockCount job;
        job.rows = pointers.data();
        job.points = points;
        job.blocks = blocks;
        job.planes = planes;
        job.threshold = threshold;
        job.out = out.data();
        job.planeWords = planeWords;
        job.skipHopeless = true;
        const bool any = countBlocks(level, job);
        bool reached = false;
        for (std::size_t j = 0; j < planeWords * 64; ++j) {
          std::uint32_t plain = 0;
          for (const auto& row : rows) plain += (row[j / 8] >> (j % 8)) & 1;
          const bool mask = (out[std::size_t(planes) * planeWords + j / 64] >> (j % 64)) & 1;
          ASSERT_EQ(mask, plain >= threshold) << "lane " << j;
          reached = reached || mask;
          if (!mask) continue;
          std::uint32_t count = 0;
          for (int p = 0; p < planes; ++p)
            count |= std::uint32_t((out[std::size_t(p) * planeWords + j / 64] >> (j % 64)) & 1) << p;
          ASSERT_EQ(count, plain) << "lane " << j;
        }
        EXPECT_EQ(any, reached);
      }
    }
}

TEST(BitSlice, BlackBitsSeeOnlyExactBlackAtEveryLevel) {
  // Pixels with one or two zero bytes sit anywhere in a run of 64, also across
  // the 64-byte steps of the packing; built at once and in reversed parts.
  const TColor nearBlack[] = {clBlack, 0x000001, 0x000100, 0x010000, 0x000101,
                              0x010100, 0x010001, clWhite};
  std::mt19937 random(13);
  for (auto [w, h] : {std::pair{64, 2}, {130, 5}, {203, 7}}) {
    Bitmap map(w, h, clWhite);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) map.setPixel(x, y, nearBlack[random() % 8]);
    for (VectorLevel level : supportedLevels()) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " " << vectorLevelName(level));
      BlackBits inSteps(map, level, BlackBits::InSteps{});
      for (std::int64_t word = inSteps.streamWords() - 1; word >= 0; --word) inSteps.pack(word, word + 1);
      for (std::int64_t word = inSteps.streamWords() - 1; word >= 0; --word) inSteps.shift(word, word + 1);
      const BlackBits atOnce(map, 3, level);
      for (const BlackBits* bits : {static_cast<const BlackBits*>(&inSteps), &atOnce})
        for (std::int64_t start : {std::int64_t(0), std::int64_t(5), std::int64_t(w) + 3}) {
          const std::uint8_t* bytes = bits->at(start);
          for (std::int64_t i = start; i < bits->size(); ++i) {
            const std::int64_t j = i - start;
            ASSERT_EQ(bool((bytes[j / 8] >> (j % 8)) & 1), map.pixel(int(i % w), int(i / w)) == clBlack)
                << "bit " << i << " read from " << start;
          }
        }
    }
  }
}

TEST(Search, FewerHitsWithTheSameScoreComeFirst) {
  // count 1248 > 1000: hits 5 and 6 both score 4. A centre with 5 hits before
  // one with 6 on the same row must win; the counts come from one slab.
  const TestTable table(200, 200);
  const TOutline& e = table[0];
  ASSERT_EQ(scoreOf(5, e.count), scoreOf(6, e.count));
  Bitmap map(420, 481, clWhite);
  // Points on the right side and on the flat top (dx -18 .. 18 at dy -238),
  // apart from the other centre's.
  const auto mark = [&](int cx, int sidePoints, int topFrom, int topPoints) {
    for (auto [x, y] : pointsAround(e, cx, 239)) {  // the first row of candidates
      const bool side = x > cx + 190 && y >= 239 && y < 239 + sidePoints;
      const bool top = y == 1 && x >= cx + topFrom && x < cx + topFrom + topPoints;
      if (side || top) map.setPixel(x, y, clBlack);
    }
  };
  mark(205, 3, -18, 2);
  mark(212, 3, 12, 3);
  const SearchResult ref = searchReference(map, table.span());
  ASSERT_TRUE(ref.found);
  // The winner's row holds a centre with more hits but the same score.
  int most = 0;
  for (int x = 200; x < 220; ++x) most = std::max(most, perimGrad(map, e, x, ref.head.y));
  ASSERT_LT(perimGrad(map, e, ref.head.x, ref.head.y), most);
  expectFastEqualsReference(map, table.span());
}

TEST(Search, TiesAcrossSlabsAndThreadsKeepTheFirst) {
  // Equal ellipses far apart in scan order, also in the next outline: the
  // first stays the winner whichever thread counted which.
  const TestTable table(20, 22);
  Bitmap map(300, 400, clWhite);
  for (auto [cx, cy] : {std::pair{150, 300}, {60, 60}, {250, 200}})
    for (auto [x, y] : pointsAround(table[1], cx, cy)) map.setPixel(x, y, clBlack);
  const SearchResult r = searchReference(map, table.span());
  EXPECT_EQ(r.head.x, 60);
  EXPECT_EQ(r.head.y, 60);
  expectFastEqualsReference(map, table.span());
  for (std::size_t stopAt : {5u, 300u, 301u}) expectFastEqualsReference(map, table.span(), stopAt);
}
