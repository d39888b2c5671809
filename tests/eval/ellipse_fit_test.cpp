// The box-to-ellipse rule fit: the fast search counts what ellipseOverlap and
// eval's regions count, finds a rule the boxes were made with, and keeps its
// grid's values the decimals the rules in the code are written in.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "eval/ellipse_fit.h"
#include "tests/support/support.h"

namespace {

// Random boxes, each near an annotated face of any angle, plus a box far from
// every face.
std::vector<FitPicture> randomPictures(unsigned seed, int width, int height) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<FitPicture> pictures;
  for (int p = 0; p < 4; ++p) {
    FitPicture picture;
    picture.width = width;
    picture.height = height;
    const int faces = 1 + p % 3;
    for (int f = 0; f < faces; ++f) {
      const double side = 12 + 60 * unit(random);
      // Some faces run over the picture's edge when it has one.
      const double cx = -10 + 220 * unit(random), cy = -10 + 180 * unit(random);
      picture.faces.push_back({side * (0.5 + 0.2 * unit(random)), side * (0.4 + 0.2 * unit(random)),
                               3.2 * unit(random), cx, cy});
      picture.boxes.push_back({int(cx - side / 2 + 8 * (unit(random) - 0.5)), int(cy - side / 2),
                               int(side * (0.9 + 0.2 * unit(random))), int(side)});
    }
    picture.boxes.push_back({190, 170, 30, 30});
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// Ellipses as faceOfBox makes them, for the planted faces.
TEllipse ellipseOf(const FaceBox& box, const BoxEllipseRule& rule) {
  const DetectedFace f = faceOfBox(box, rule, 0);
  return uprightEllipse(f.x, f.y, f.radius, f.height);
}

RuleGrid smallGrid() { return {{-0.1, 0.2, 0.05}, {0.3, 0.6, 0.05}, {0.4, 0.8, 0.05}}; }

void expectSameFigures(const RuleFigures& a, const RuleFigures& b) {
  EXPECT_EQ(a.matched, b.matched);
  EXPECT_DOUBLE_EQ(a.mean, b.mean);
  EXPECT_DOUBLE_EQ(a.worst, b.worst);
}

}  // namespace

// Without a picture the search's per-row runs must count every pixel as
// ellipseOverlap does, boundary pixels of tilted faces included: every rule's
// figures equal those of the plain matching.
TEST(EllipseFit, SearchCountsAsEllipseOverlapForEveryRule) {
  for (const unsigned seed : {1u, 2u}) {
    const std::vector<FitPicture> pictures = randomPictures(seed, 0, 0);
    const std::vector<RuleFigures> ranked = rankRules(pictures, smallGrid());
    ASSERT_EQ(ranked.size(), 7u * 7u * 9u);
    for (const RuleFigures& r : ranked) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " rule " << r.rule.down << " " << r.rule.halfWidth << " "
                                      << r.rule.halfHeight);
      expectSameFigures(r, scoreRule(pictures, r.rule));
    }
    for (std::size_t i = 1; i < ranked.size(); ++i) EXPECT_GE(ranked[i - 1].matched, ranked[i].matched);
  }
}

// On pictures the search counts the pixel centres inside the picture: beyond
// the best, which are counted again with eval's regions, every rule's figures
// are those of a plain count over the picture's pixels, faces cut by the edge
// included.
TEST(EllipseFit, OnPicturesTheSearchCountsThePixelsInThePicture) {
  const int width = 200, height = 160;
  const std::vector<FitPicture> pictures = randomPictures(5, width, height);
  const auto inside = [](const TEllipse& e, int x, int y) {
    const double c = std::cos(e.angle), s = std::sin(e.angle), dx = x - e.cx, dy = y - e.cy;
    const double along = dx * c + dy * s, across = -dx * s + dy * c;
    return along * along / (e.major * e.major) + across * across / (e.minor * e.minor) <= 1.0;
  };
  const auto plainOverlap = [&](const TEllipse& a, const TEllipse& b) {
    long both = 0, either = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const bool p = inside(a, x, y), q = inside(b, x, y);
        both += p && q;
        either += p || q;
      }
    return either ? double(both) / double(either) : 0.0;
  };
  const std::vector<RuleFigures> ranked = rankRules(pictures, smallGrid());
  for (std::size_t k = kSettledRules; k < ranked.size(); k += 7) {
    const BoxEllipseRule& rule = ranked[k].rule;
    SCOPED_TRACE(testing::Message() << "rule " << rule.down << " " << rule.halfWidth << " " << rule.halfHeight);
    int matched = 0;
    double sum = 0, worst = 1;
    for (const FitPicture& p : pictures) {
      std::vector<std::vector<double>> overlaps;
      for (const FaceBox& box : p.boxes) {
        overlaps.emplace_back();
        for (const TEllipse& face : p.faces) overlaps.back().push_back(plainOverlap(ellipseOf(box, rule), face));
      }
      const Matching m = matchOverlaps(overlaps);
      for (std::size_t i = 0; i < m.matchedTo.size(); ++i)
        if (m.matchedTo[i] >= 0) {
          ++matched;
          sum += m.overlapOf[i];
          worst = std::min(worst, m.overlapOf[i]);
        }
    }
    expectSameFigures(ranked[k], {rule, matched, matched ? sum / matched : 0, worst});
  }
}

// On pictures, the best rules are counted as eval counts them (regions on the
// picture's grid, clipped): the rule ranked first carries eval's figures, and
// none of the settled rules beats it there.
TEST(EllipseFit, OnPicturesTheBestRulesCarryEvalsFigures) {
  const std::vector<FitPicture> pictures = randomPictures(7, 200, 160);
  const BoxEllipseRule asked{0.0, 0.5, 0.6};
  const std::vector<RuleFigures> ranked = rankRules(pictures, smallGrid(), {asked});
  expectSameFigures(ranked.front(), scoreRule(pictures, ranked.front().rule));
  const RuleFigures askedFigures = scoreRule(pictures, asked);
  EXPECT_GE(std::tie(ranked.front().matched, ranked.front().mean),
            std::tie(askedFigures.matched, askedFigures.mean));
}

// Boxes whose annotations are exactly the ellipses a rule makes of them give
// that rule back, every face matched at overlap 1 (a rule like hog's, one
// like haar's, and one for a tight box that lies beyond the bench's grid).
TEST(EllipseFit, FindsTheRuleTheFacesWereMadeWith) {
  const BoxEllipseRule planted[] = {{0.025, 0.47, 0.55}, {0.10, 0.37, 0.49}, {-0.05, 0.61, 0.79}};
  const FaceBox boxes[] = {{20, 30, 80, 80}, {150, 20, 120, 118}, {40, 160, 56, 60}, {300, 200, 200, 210}};
  for (const BoxEllipseRule& rule : planted) {
    SCOPED_TRACE(testing::Message() << rule.down << " " << rule.halfWidth << " " << rule.halfHeight);
    FitPicture picture;
    picture.width = 640;
    picture.height = 480;
    for (const FaceBox& box : boxes) {
      picture.boxes.push_back(box);
      picture.faces.push_back(ellipseOf(box, rule));
    }
    const RuleFigures best = rankRules({picture}, fitRuleGrid()).front();
    EXPECT_DOUBLE_EQ(best.rule.down, rule.down);
    EXPECT_DOUBLE_EQ(best.rule.halfWidth, rule.halfWidth);
    EXPECT_DOUBLE_EQ(best.rule.halfHeight, rule.halfHeight);
    EXPECT_EQ(best.matched, 4);
    EXPECT_DOUBLE_EQ(best.worst, 1.0);
  }
}

TEST(EllipseFit, NoBoxesMatchNothingAndAnEmptyGridIsRefused) {
  FitPicture picture;
  picture.faces.push_back({30, 25, 1.57, 50, 50});
  const RuleFigures none = rankRules({picture}, smallGrid()).front();
  EXPECT_EQ(none.matched, 0);
  EXPECT_EQ(none.mean, 0);
  EXPECT_EQ(messageOf([&] { rankRules({picture}, {{0.2, 0.1, 0.05}, {0.3, 0.6, 0.05}, {0.4, 0.8, 0.05}}); }),
            "The rule grid holds no rule");
}

// A grid value is the double a rule written in the code is (0.47, not the
// 0.4700000000000001 of adding 0.02 six times), so the rule in use scores the
// same on the grid as off it, and the grid's edge is where its ranges end.
TEST(EllipseFit, GridValuesAreTheirDecimalsAndTheEdgeIsKnown) {
  const std::vector<double> widths = benchRuleGrid().halfWidth.values();
  ASSERT_EQ(widths.size(), 11u);
  EXPECT_EQ(widths[6], 0.47);
  EXPECT_EQ(widths.back(), 0.55);
  EXPECT_EQ(benchRuleGrid().down.values()[1], -0.025);
  EXPECT_EQ(fitRuleGrid().halfHeight.values().back(), 0.99);
  // The wider grid holds the bench's, so the rules in use lie on both.
  EXPECT_FALSE(onGridEdge({0.10, 0.37, 0.49}, fitRuleGrid()));
  EXPECT_FALSE(onGridEdge({0.025, 0.47, 0.55}, benchRuleGrid()));
  EXPECT_TRUE(onGridEdge({0.15, 0.47, 0.55}, benchRuleGrid()));
  EXPECT_TRUE(onGridEdge({0.025, 0.35, 0.55}, benchRuleGrid()));
}
