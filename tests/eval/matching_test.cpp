// FDDB's matching: regions filled on the picture's grid and clipped to it, the
// one-to-one pairing that maximises the summed overlap, and the ROC rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "eval/fddb.h"
#include "eval/hungarian.h"
#include "eval/regions.h"
#include "eval/roc.h"

namespace {

// The largest summed weight over every one-to-one pairing, by trying them all.
double bestTotal(const std::vector<std::vector<double>>& w) {
  const std::size_t rows = w.size(), columns = w[0].size();
  std::vector<int> order(std::max(rows, columns));
  std::iota(order.begin(), order.end(), 0);
  double best = 0;
  do {
    double total = 0;
    for (std::size_t r = 0; r < rows; ++r)
      if (std::size_t(order[r]) < columns) total += w[r][std::size_t(order[r])];
    best = std::max(best, total);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

double totalOf(const std::vector<std::vector<double>>& w, const std::vector<int>& assigned) {
  double total = 0;
  std::vector<bool> taken(w[0].size(), false);
  for (std::size_t r = 0; r < w.size(); ++r) {
    if (assigned[r] < 0) continue;
    EXPECT_FALSE(taken[std::size_t(assigned[r])]) << "column " << assigned[r] << " taken twice";
    taken[std::size_t(assigned[r])] = true;
    total += w[r][std::size_t(assigned[r])];
  }
  return total;
}

// The whole picture drawn as FDDB's program draws it, for comparison.
cv::Mat wholePictureFill(const TEllipse& e, int width, int height) {
  cv::Mat mask(height, width, CV_8UC1, cv::Scalar(0));
  cv::ellipse(mask, cv::Point(cvRound(float(e.cx)), cvRound(float(e.cy))), cv::Size(int(e.major), int(e.minor)),
              180 - (M_PI - e.angle) * 180 / M_PI, 0, 360, cv::Scalar(1), cv::FILLED, cv::LINE_8);
  return mask;
}

}  // namespace

TEST(Pairing, MaximisesTheSumWhereGreedyPairingWouldNot) {
  // Found face 0 overlaps face 0 best, but taking it leaves found face 1
  // nothing: the best sum pairs 0 with 1 and 1 with 0, two matches, not one.
  const Matching m = matchOverlaps({{0.9, 0.6}, {0.8, 0.0}});
  EXPECT_EQ(m.matched, 2);
  EXPECT_EQ(m.matchedTo, (std::vector<int>{1, 0}));
  EXPECT_EQ(m.overlapOf, (std::vector<double>{0.6, 0.8}));
  // The sum is what is maximised, not the count of matches: 1.0 + 0.4 beats
  // 0.51 + 0.51, so one discrete match (and 1.4 of continuous score).
  const Matching sum = matchOverlaps({{0.51, 1.0}, {0.4, 0.51}});
  EXPECT_EQ(sum.matched, 1);
  EXPECT_EQ(sum.matchedTo, (std::vector<int>{1, -1}));
  EXPECT_DOUBLE_EQ(sum.overlapOf[0] + sum.overlapOf[1], 1.4);
  // Exactly one half is not a match; no annotation, no pair.
  EXPECT_EQ(matchOverlaps({{0.5}}).matched, 0);
  EXPECT_EQ(matchOverlaps({{0.5}}).overlapOf, (std::vector<double>{0.5}));
  EXPECT_EQ(matchOverlaps({{}, {}}).matchedTo, (std::vector<int>{-1, -1}));
  EXPECT_TRUE(matchOverlaps({}).matchedTo.empty());
}

TEST(Pairing, MoreFoundFacesThanFacesStillGetTheLargestSum) {
  // Each found by FDDB's own evaluation program (built from its published
  // source) to pair worse: its solver stops once every face is covered while
  // a found face is left over, so it keeps a smaller sum and, here, fewer
  // matches. Rows are found faces, columns annotated faces.
  struct Case {
    std::vector<std::vector<double>> overlaps;
    std::vector<int> matchedTo;
    double total;  // FDDB's program: 1.0757, 0.028 and 1.338
  };
  const Case cases[] = {
      // a synthetic picture: two faces, three found; the best pair keeps its discrete match
      {{{0.31797235023041476, 1.0}, {0.075664621676891614, 0.0}, {0.17151162790697674, 0.012135922330097087}},
       {1, -1, -1},
       1.1715116279069768},
      // two faces each clearly found (0.785, 0.52): FDDB's program matches neither
      {{{0.0, 0.027}, {0.001, 0.0}, {0.785, 0.725}, {0.0, 0.520}}, {-1, -1, 0, 1}, 1.305},
      // three faces, four found: two matches, not one
      {{{0.986, 0.808, 0.853}, {0.112, 0.0, 0.0}, {0.509, 0.078, 0.080}, {0.318, 0.352, 0.018}},
       {2, -1, 0, -1},
       1.714},
  };
  for (const Case& c : cases) {
    const Matching m = matchOverlaps(c.overlaps);
    EXPECT_EQ(m.matchedTo, c.matchedTo);
    EXPECT_EQ(m.matched, int(std::count_if(c.matchedTo.begin(), c.matchedTo.end(), [](int j) { return j >= 0; })));
    EXPECT_NEAR(std::accumulate(m.overlapOf.begin(), m.overlapOf.end(), 0.0), c.total, 1e-12);
  }
}

TEST(Pairing, HungarianEqualsTryingEveryPairing) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> weight(0, 1);
  for (int round = 0; round < 300; ++round) {
    const std::size_t rows = 1 + random() % 5, columns = 1 + random() % 5;
    std::vector<std::vector<double>> w(rows, std::vector<double>(columns));
    for (auto& row : w)
      for (double& v : row) v = random() % 4 == 0 ? 0.0 : weight(random);
    const std::vector<int> assigned = maximumWeightAssignment(w);
    ASSERT_EQ(assigned.size(), rows);
    EXPECT_NEAR(totalOf(w, assigned), bestTotal(w), 1e-12) << rows << " x " << columns << " round " << round;
  }
}

TEST(Regions, FillAsTheWholePictureDrawingDoesAndClipToThePicture) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> centre(-30, 130), axis(0.5, 60), angle(-3.2, 3.2);
  for (int round = 0; round < 200; ++round) {
    const TEllipse e{axis(random), axis(random), angle(random), centre(random), centre(random)};
    const int width = 100, height = 80;
    const RegionMask region = fillRegion(e, width, height);
    const cv::Mat whole = wholePictureFill(e, width, height);
    long area = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(region.at(x, y), whole.at<std::uint8_t>(y, x) != 0)
            << "round " << round << " at " << x << "," << y;
        area += region.at(x, y);
      }
    EXPECT_EQ(region.area, area);
  }
  // A region wholly outside the picture is empty, and overlaps nothing.
  const RegionMask outside = fillRegion({10, 10, 0, -50, 20}, 100, 80);
  EXPECT_EQ(outside.area, 0);
  EXPECT_EQ(regionOverlap(outside, outside), 0.0);
}

// Overlaps counted on the regions' runs equal the pixels both whole-picture
// drawings share, for pairs apart, crossing, nested, cut by the edges.
TEST(Regions, OverlapCountsThePixelsBothDrawingsShare) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> centre(-20, 120), axis(0.5, 70), angle(-3.2, 3.2);
  const int width = 100, height = 90;
  for (int round = 0; round < 300; ++round) {
    const TEllipse a{axis(random), axis(random), angle(random), centre(random), centre(random)};
    const TEllipse b{axis(random), axis(random), angle(random), centre(random), centre(random)};
    const cv::Mat wa = wholePictureFill(a, width, height), wb = wholePictureFill(b, width, height);
    const long both = long(cv::countNonZero(wa & wb)), either = long(cv::countNonZero(wa | wb));
    const double expected = either > 0 ? double(both) / double(either) : 0.0;
    EXPECT_EQ(regionOverlap(fillRegion(a, width, height), fillRegion(b, width, height)), expected)
        << "round " << round;
  }
}

TEST(Regions, AFaceCutByTheEdgeCountsOnlyItsVisiblePart) {
  // A face half outside the left edge, and a detection of its visible half:
  // on the picture they overlap by more than half their union; without the
  // picture around them (the whole ellipses) they would not.
  const TEllipse face{40, 30, M_PI / 2, 0, 60};
  const TEllipse visibleHalf = uprightEllipse(15, 60, 15, 40);
  const double clipped = regionOverlap(fillRegion(face, 120, 120), fillRegion(visibleHalf, 120, 120));
  EXPECT_GT(clipped, 0.5);
  EXPECT_LT(ellipseOverlap(face, visibleHalf), 0.5);
  EXPECT_EQ(matchOverlaps({{clipped}}).matched, 1);
  // The same pair well inside the picture: the cut no longer helps.
  const TEllipse movedFace{face.major, face.minor, face.angle, 60, 60};
  const TEllipse movedHalf = uprightEllipse(75, 60, 15, 40);
  EXPECT_LT(regionOverlap(fillRegion(movedFace, 120, 120), fillRegion(movedHalf, 120, 120)), 0.5);
  // Identical regions overlap fully.
  const RegionMask r = fillRegion(face, 120, 120);
  EXPECT_EQ(regionOverlap(r, r), 1.0);
}

TEST(Roc, EveryDistinctScoreIsAThresholdAndTiesAreKeptTogether) {
  // Picture 1, two faces: detection 0 (score 3) on face 0, detection 1
  // (score 1) on face 1, detection 2 (also score 1) a second find of face 0.
  const std::vector<RocPoint> one = picturePoints({{0.9, 0}, {0, 0.6}, {0.7, 0}}, {3, 1, 1});
  ASSERT_EQ(one.size(), 2u);
  // At 1 all three are kept: face 0 goes to detection 0 (0.9 > 0.7).
  EXPECT_EQ(one[0].threshold, 1);
  EXPECT_EQ(one[0].truePositives, 2);
  EXPECT_DOUBLE_EQ(one[0].continuous, 1.5);
  EXPECT_EQ(one[0].falsePositives, 1);
  EXPECT_EQ(one[1].threshold, 3);
  EXPECT_EQ(one[1].truePositives, 1);
  EXPECT_EQ(one[1].falsePositives, 0);

  RocCurve curve;
  curve.add(2, one);
  // Picture 2, one face, one poor detection (score 2); picture 3, one face, no detection.
  curve.add(1, picturePoints({{0.3}}, {2}));
  curve.add(1, picturePoints({}, {}));
  EXPECT_EQ(curve.faces(), 4);
  // Threshold 1: 2 + 0 + 0 found, 1.5 + 0.3 continuous, 1 + 1 false;
  // 2: picture 1 at 3 (nothing scores 2 there); 3: picture 2 keeps nothing;
  // and the threshold of the picture without detections.
  EXPECT_EQ(curve.discreteText(),
            "0.5 2 1\n"
            "0.25 1 2\n"
            "0.25 0 3\n"
            "0 0 1.79769e+308\n");
  EXPECT_EQ(curve.continuousText(),
            "0.45 2\n"
            "0.3 1\n"
            "0.225 0\n"
            "0 0\n");
}

TEST(Roc, NoFacesAtAllWritesZeroRates) {
  RocCurve curve;
  curve.add(0, picturePoints({{}, {}}, {5, 5}));
  EXPECT_EQ(curve.discreteText(), "0 0 5\n");
  EXPECT_EQ(curve.continuousText(), "0 0\n");
  EXPECT_EQ(curve.rows().at(0).falsePositives, 2);
  EXPECT_EQ(RocCurve().discreteText(), "");
}
