// find's FDDB output carries each score so that FDDB's own evaluation program,
// reading the file, gets the very thresholds eval computes from the detector.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/find_output.h"

namespace {

// The score of the one face line of an FDDB output, as FDDB's program reads it
// (a stream extraction), and the text it was written as.
std::pair<double, std::string> writtenScore(double score) {
  FoundFaces found;
  found.file = "dir/face.png";
  found.faces.push_back({120, 95, 30, 36, score, {}, {}});
  std::istringstream in(facesFddb(found));
  std::string name, count, line;
  std::getline(in, name);
  std::getline(in, count);
  std::getline(in, line);
  EXPECT_EQ(name, "dir/face");
  EXPECT_EQ(count, "1");
  EXPECT_EQ(line.rfind("36.000000 30.000000 1.570796 120.000000 95.000000 ", 0), 0u) << line;
  std::istringstream fields(line);
  double major, minor, angle, x, y, read = 0;
  fields >> major >> minor >> angle >> x >> y >> read;
  return {read, line.substr(line.find_last_of(' ') + 1)};
}

}  // namespace

TEST(FindFddbOutput, ScoresReadBackExactly) {
  struct Case {
    double score;
    const char* text;  // nullptr: any text that reads back exactly
  };
  const Case cases[] = {
      {667, "667.000000"},  // the template rule's whole numbers keep six decimals
      {1.5, "1.500000"},
      {-0.25, "-0.250000"},
      {0, "0.000000"},
      {0.0787784123456789, nullptr},  // a hog score: six decimals would give 0.078778
      {1.037864512, nullptr},         // six decimals: 1.037865, a threshold printed 1.03787, not 1.03786
      {1e-9, nullptr},                // six decimals would give 0
  };
  for (const Case& c : cases) {
    const auto [read, text] = writtenScore(c.score);
    EXPECT_EQ(read, c.score) << text;
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
  }
  // Scores apart only beyond the sixth decimal stay apart (two thresholds, not one).
  EXPECT_NE(writtenScore(1.0000001).second, writtenScore(1.0000002).second);
}
