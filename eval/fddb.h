#pragma once
// Face annotations in the ellipse-list format of the FDDB face benchmark, and
// its matching rule.
//
// The format, per picture: its path (relative, without extension) on one line,
// the number of faces on the next, then one line per face:
//   major_radius minor_radius angle centre_x centre_y [1]
// angle in radians between the major axis and the x axis (pi/2: upright).
// Blank lines are skipped.
#include <cmath>
#include <string>
#include <vector>

struct TEllipse {
  double major = 0;  // semi-axis along `angle`
  double minor = 0;
  double angle = 0;  // radians from the x axis
  double cx = 0;
  double cy = 0;
};

// Whether the pixel centre (x, y) lies inside e: the one test ellipseOverlap
// and the ellipse-rule fit count pixels with, so every boundary pixel agrees.
struct InsideTest {
  double cx, cy, c, s, major2, minor2;
  explicit InsideTest(const TEllipse& e)
      : cx(e.cx), cy(e.cy), c(std::cos(e.angle)), s(std::sin(e.angle)),
        major2(e.major * e.major), minor2(e.minor * e.minor) {}
  bool operator()(double x, double y) const {
    const double dx = x - cx, dy = y - cy;
    const double along = dx * c + dy * s, across = -dx * s + dy * c;
    return along * along / major2 + across * across / minor2 <= 1.0;
  }
};

struct AnnotatedPicture {
  std::string path;
  std::vector<TEllipse> faces;
};

// Parses a whole annotation file. Throws UserError "<name>:<line>: <what>" on
// a malformed line (missing count, wrong number of fields, negative radius...).
std::vector<AnnotatedPicture> parseFddb(const std::string& text, const std::string& name);

// Area of the intersection over the area of the union of two ellipse regions,
// counted on the pixel grid (pixel centres inside each ellipse), with no
// picture around them. eval/regions.h fills regions as FDDB's program does.
double ellipseOverlap(const TEllipse& p, const TEllipse& q);

// FDDB's pairing: found faces and annotated ones are paired one to one so that
// the sum of the pairs' overlaps is largest (the Hungarian method), and a pair
// counts as a match when its overlap exceeds one half.
// matchedTo[i] is the annotation found face i matched, or -1; overlapOf[i] is
// the overlap of found face i with the annotation it was paired with (0 when
// it was paired with none): their sum is FDDB's continuous score.
struct Matching {
  int matched = 0;
  std::vector<int> matchedTo;
  std::vector<double> overlapOf;
};
// overlaps[i][j]: overlap of found face i with annotation j, each in [0, 1].
Matching matchOverlaps(const std::vector<std::vector<double>>& overlaps);
// The same with ellipseOverlap.
Matching matchFaces(const std::vector<TEllipse>& found, const std::vector<TEllipse>& annotated);

// An upright ellipse of half-width `radius` and half-height `height`.
TEllipse uprightEllipse(double cx, double cy, double radius, double height);
