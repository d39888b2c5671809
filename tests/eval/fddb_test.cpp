// The FDDB annotation reader, and the quick overlap and pairing of ellipses
// with no picture around them.
#include <gtest/gtest.h>

#include <cmath>

#include "eval/fddb.h"
#include "image/user_error.h"



TEST(Fddb, ReadsPicturesFacesAndTolerantSpacing) {
  const std::string text =
      "2002/07/19/big/img_130\r\n"
      "2\r\n"
      "53.5 42 1.570796 222 128.25 1\r\n"
      "  10 8 0 30 40\n"
      "\n"
      "empty\n"
      "0\n";
  const std::vector<AnnotatedPicture> pictures = parseFddb(text, "a.txt");
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].path, "2002/07/19/big/img_130");
  ASSERT_EQ(pictures[0].faces.size(), 2u);
  EXPECT_DOUBLE_EQ(pictures[0].faces[0].major, 53.5);
  EXPECT_DOUBLE_EQ(pictures[0].faces[0].angle, 1.570796);
  EXPECT_DOUBLE_EQ(pictures[0].faces[0].cy, 128.25);
  EXPECT_DOUBLE_EQ(pictures[0].faces[1].cx, 30);
  EXPECT_EQ(pictures[1].path, "empty");
  EXPECT_TRUE(pictures[1].faces.empty());
  EXPECT_TRUE(parseFddb("", "a.txt").empty());
}

TEST(Fddb, MalformedFilesSayWhereAndWhat) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pic\n", "a.txt:1: the picture pic has no face count"},
      {"pic\ntwo\n", "a.txt:2: expected the number of faces, found 'two'"},
      {"pic\n-1\n", "a.txt:2: expected the number of faces, found '-1'"},
      {"pic\n2\n1 1 0 5 5 1\n", "a.txt:3: the picture pic ends after 1 of 2 faces"},
      {"pic\n1\n1 1 0 5\n", "a.txt:3: expected 'major_radius minor_radius angle centre_x centre_y 1', found '1 1 0 5'"},
      {"pic\n1\n1 1 0 5 5 1 7\n",
       "a.txt:3: expected 'major_radius minor_radius angle centre_x centre_y 1', found '1 1 0 5 5 1 7'"},
      {"pic\n1\n\n1 x 0 5 5 1\n", "a.txt:4: 'x' is not a number"},
      {"pic\n1\n0 1 0 5 5 1\n", "a.txt:3: the radii must be above 0"},
      {"pic\n1\n1 1 0 5 nan 1\n", "a.txt:3: 'nan' is not a number"},
  };
  for (const auto& [text, message] : cases) {
    try {
      parseFddb(text, "a.txt");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const UserError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(Fddb, OverlapOfKnownEllipses) {
  const TEllipse circle{20, 20, 0, 50, 50};
  EXPECT_DOUBLE_EQ(ellipseOverlap(circle, circle), 1.0);
  EXPECT_DOUBLE_EQ(ellipseOverlap(circle, {20, 20, 0, 150, 50}), 0.0);
  // A concentric circle of half the area: overlap one half.
  EXPECT_NEAR(ellipseOverlap(circle, {20 / std::sqrt(2.0), 20 / std::sqrt(2.0), 0, 50, 50}), 0.5, 0.02);
  // The same upright ellipse written with its major axis at pi/2 or as a wide one turned.
  EXPECT_NEAR(ellipseOverlap({30, 20, M_PI / 2, 50, 50}, uprightEllipse(50, 50, 20, 30)), 1.0, 1e-9);
  // Crossed ellipses: the intersection is 4ab atan(b/a), so IoU = 4ab atan(b/a) / (2 pi ab - 4ab atan(b/a)).
  const double crossed = 4 * std::atan(20.0 / 30.0) / (2 * M_PI - 4 * std::atan(20.0 / 30.0));
  EXPECT_NEAR(ellipseOverlap({30, 20, 0, 50, 50}, uprightEllipse(50, 50, 20, 30)), crossed, 0.02);
  // Symmetric.
  const TEllipse a{25, 18, 0.3, 40, 45}, b{22, 20, 1.2, 48, 50};
  EXPECT_DOUBLE_EQ(ellipseOverlap(a, b), ellipseOverlap(b, a));
}

TEST(Fddb, EachAnnotationMatchesAtMostOnce) {
  const std::vector<TEllipse> annotated = {uprightEllipse(50, 50, 20, 24), uprightEllipse(150, 50, 20, 24)};
  // Two finds on the first face: only the first (best) one matches.
  const Matching twice = matchFaces({uprightEllipse(50, 50, 20, 24), uprightEllipse(51, 50, 20, 24)}, annotated);
  EXPECT_EQ(twice.matched, 1);
  EXPECT_EQ(twice.matchedTo, (std::vector<int>{0, -1}));
  // A find overlapping by less than half does not match.
  EXPECT_EQ(matchFaces({uprightEllipse(150, 50, 10, 12)}, annotated).matched, 0);
  // Each find takes the annotation it overlaps most.
  const Matching both = matchFaces({uprightEllipse(148, 50, 20, 24), uprightEllipse(52, 50, 20, 24)}, annotated);
  EXPECT_EQ(both.matched, 2);
  EXPECT_EQ(both.matchedTo, (std::vector<int>{1, 0}));
}

