#include "eval/fddb.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <sstream>

#include "eval/hungarian.h"
#include "image/user_error.h"

namespace {

class LineReader {
 public:
  LineReader(const std::string& text, const std::string& name) : in_(text), name_(name) {}

  // The next non-blank line (trailing CR and blanks removed); false at the end.
  bool next(std::string& line) {
    while (std::getline(in_, line)) {
      ++number_;
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
      const std::size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos) continue;
      line.erase(0, start);
      return true;
    }
    return false;
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw UserError(name_ + ":" + std::to_string(number_) + ": " + what);
  }

 private:
  std::istringstream in_;
  std::string name_;
  int number_ = 0;
};

std::vector<std::string> fieldsOf(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

bool parseNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

int faceCount(const std::string& line, const LineReader& reader) {
  int count = 0;
  const char* end = line.data() + line.size();
  const auto [ptr, ec] = std::from_chars(line.data(), end, count);
  if (ec != std::errc() || ptr != end || count < 0)
    reader.fail("expected the number of faces, found '" + line + "'");
  return count;
}

TEllipse faceOf(const std::string& line, const LineReader& reader) {
  const std::vector<std::string> fields = fieldsOf(line);
  if (fields.size() != 5 && fields.size() != 6)
    reader.fail("expected 'major_radius minor_radius angle centre_x centre_y 1', found '" + line + "'");
  double v[5];
  for (int i = 0; i < 5; ++i)
    if (!parseNumber(fields[std::size_t(i)], v[i]))
      reader.fail("'" + fields[std::size_t(i)] + "' is not a number");
  if (v[0] <= 0 || v[1] <= 0) reader.fail("the radii must be above 0");
  return {v[0], v[1], v[2], v[3], v[4]};
}

}  // namespace

std::vector<AnnotatedPicture> parseFddb(const std::string& text, const std::string& name) {
  LineReader reader(text, name);
  std::vector<AnnotatedPicture> pictures;
  std::string line;
  while (reader.next(line)) {
    AnnotatedPicture picture;
    picture.path = line;
    if (!reader.next(line)) reader.fail("the picture " + picture.path + " has no face count");
    const int count = faceCount(line, reader);
    for (int i = 0; i < count; ++i) {
      if (!reader.next(line))
        reader.fail("the picture " + picture.path + " ends after " + std::to_string(i) + " of " +
                    std::to_string(count) + " faces");
      picture.faces.push_back(faceOf(line, reader));
    }
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

double ellipseOverlap(const TEllipse& p, const TEllipse& q) {
  const double rp = std::max(p.major, p.minor), rq = std::max(q.major, q.minor);
  const int x0 = int(std::floor(std::min(p.cx - rp, q.cx - rq)));
  const int x1 = int(std::ceil(std::max(p.cx + rp, q.cx + rq)));
  const int y0 = int(std::floor(std::min(p.cy - rp, q.cy - rq)));
  const int y1 = int(std::ceil(std::max(p.cy + rp, q.cy + rq)));
  const InsideTest inP(p), inQ(q);
  long both = 0, either = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const bool a = inP(x, y), b = inQ(x, y);
      both += a && b;
      either += a || b;
    }
  return either ? double(both) / double(either) : 0.0;
}

Matching matchOverlaps(const std::vector<std::vector<double>>& overlaps) {
  Matching m;
  m.matchedTo.assign(overlaps.size(), -1);
  m.overlapOf.assign(overlaps.size(), 0.0);
  const std::vector<int> paired = maximumWeightAssignment(overlaps);
  for (std::size_t i = 0; i < paired.size(); ++i) {
    if (paired[i] < 0) continue;
    const double overlap = overlaps[i][std::size_t(paired[i])];
    m.overlapOf[i] = overlap;
    if (overlap > 0.5) {
      m.matchedTo[i] = paired[i];
      ++m.matched;
    }
  }
  return m;
}

Matching matchFaces(const std::vector<TEllipse>& found, const std::vector<TEllipse>& annotated) {
  std::vector<std::vector<double>> overlaps(found.size(), std::vector<double>(annotated.size()));
  for (std::size_t i = 0; i < found.size(); ++i)
    for (std::size_t j = 0; j < annotated.size(); ++j) overlaps[i][j] = ellipseOverlap(found[i], annotated[j]);
  return matchOverlaps(overlaps);
}

TEllipse uprightEllipse(double cx, double cy, double radius, double height) {
  if (height >= radius) return {height, radius, std::numbers::pi / 2, cx, cy};
  return {radius, height, 0.0, cx, cy};
}
