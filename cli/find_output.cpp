#include "cli/find_output.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "cli/text_out.h"
#include "face/template/finder.h"

namespace {

// A score as written: a whole number as one, else to four decimals.
nlohmann::ordered_json scoreJson(double score) {
  if (std::isfinite(score) && score == std::floor(score) && std::fabs(score) < 1e15)
    return std::int64_t(score);
  return std::round(score * 1e4) / 1e4;
}

// A landmark's coordinate to a tenth of a pixel.
nlohmann::ordered_json pixelJson(double v) {
  if (!std::isfinite(v)) return nullptr;
  const double tenths = std::round(v * 10) / 10;
  if (tenths == std::floor(tenths) && std::fabs(tenths) < 1e15) return std::int64_t(tenths);
  return tenths;
}

std::string scoreText(double score) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", score);
  return text;
}

// A number of the FDDB output: six decimals when they hold it exactly (whole
// numbers, halves...), else the shortest text that reads back as the same
// double. FDDB's evaluation takes every distinct score as a threshold, so a
// score cut to six decimals would move thresholds (and merge scores that
// differ beyond them) against eval's, which uses the detector's own score.
std::string fddbNumber(double v) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
  double back = 0;
  if (ec == std::errc() && std::from_chars(text, end, back).ec == std::errc() && back == v)
    return std::string(text, end);
  end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

}  // namespace

std::string facesJson(const FoundFaces& found) {
  nlohmann::ordered_json faces = nlohmann::ordered_json::array();
  for (const DetectedFace& f : found.faces) {
    nlohmann::ordered_json face{
        {"x", f.x},
        {"y", f.y},
        {"radius", f.radius},
        {"height", f.height},
        {"score", scoreJson(f.score)},
        {"box", {{"left", f.box.left}, {"top", f.box.top}, {"width", f.box.width}, {"height", f.box.height}}}};
    // Only the detectors that mark points have the key.
    if (!f.landmarks.empty()) {
      nlohmann::ordered_json points = nlohmann::ordered_json::array();
      for (const FacePoint& p : f.landmarks) points.push_back({pixelJson(p.x), pixelJson(p.y)});
      face["landmarks"] = std::move(points);
    }
    face["detector"] = found.detector;
    faces.push_back(std::move(face));
  }
  const nlohmann::ordered_json json{{"file", utf8Text(found.file)},
                                    {"width", found.width},
                                    {"height", found.height},
                                    {"grey", found.grey},
                                    {"faces", std::move(faces)}};
  return jsonLine(json) + "\n";
}

std::string facesText(const FoundFaces& found) {
  const std::string name = printable(found.file);
  if (found.faces.empty()) return name + ": no face\n";
  std::string text;
  for (const DetectedFace& f : found.faces)
    text += name + ": face at " + std::to_string(f.x) + "," + std::to_string(f.y) + ", half-width " +
            std::to_string(f.radius) + ", half-height " + std::to_string(f.height) + ", score " +
            scoreText(f.score) + " (" + found.detector + "; box " + std::to_string(f.box.left) + "," +
            std::to_string(f.box.top) + " " + std::to_string(f.box.width) + " x " +
            std::to_string(f.box.height) + ")\n";
  return text;
}

std::string facesFddb(const FoundFaces& found) {
  std::string path = found.file;
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) path.resize(dot);
  std::string text = printable(path) + "\n" + std::to_string(found.faces.size()) + "\n";
  for (const DetectedFace& f : found.faces) {
    char line[160];
    std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f %.6f ", double(f.height), double(f.radius),
                  std::numbers::pi / 2, double(f.x), double(f.y));
    text += line + fddbNumber(f.score) + "\n";
  }
  return text;
}

void drawFoundFaces(Bitmap& picture, const std::vector<DetectedFace>& faces, bool boxes) {
  std::vector<FoundFace> ellipses;
  for (const DetectedFace& f : faces)
    ellipses.push_back({f.x, f.y, f.radius, f.height, int(std::lround(f.score)), 0});
  drawFaces(picture, ellipses, clRed);
  if (!boxes) return;
  const TColor blue = rgb(0, 128, 255);
  const auto dot = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < picture.width() && y < picture.height()) picture.setPixel(x, y, blue);
  };
  for (const DetectedFace& f : faces) {
    const FaceBox& b = f.box;
    const int right = b.left + b.width - 1, bottom = b.top + b.height - 1;
    for (int x = b.left; x <= right; ++x) dot(x, b.top), dot(x, bottom);
    for (int y = b.top; y <= bottom; ++y) dot(b.left, y), dot(right, y);
  }
}

std::vector<DetectedFace> biggestFace(const std::vector<DetectedFace>& faces) {
  const DetectedFace* biggest = nullptr;
  for (const DetectedFace& f : faces)
    if (!biggest || std::int64_t(f.radius) * f.height > std::int64_t(biggest->radius) * biggest->height)
      biggest = &f;
  if (!biggest) return {};
  return {*biggest};
}
