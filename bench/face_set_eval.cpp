// The face set measured three ways with the same FDDB matching as
// `ovalface-cli eval`: OpenCV's Haar frontal-face cascade, the exact head
// search at its default radii, and the face finder. Prints one JSON line per
// picture (with the detection time alone, no loading) and a summary line.
// OpenCV is used here only, never by the program.
//
//   face_set_eval haar|detect|find ANNOTATIONS ROOT [CASCADE]
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <string>
#include <vector>

#include "face/exact/detection_run.h"
#include "eval/fddb.h"
#include "face/template/finder.h"
#include "image/bmp.h"
#include "image/user_error.h"
#include "maps/edge_map.h"

namespace {

Bitmap loadBmp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw UserError("Cannot open " + path);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  return decodeBmp(bytes);
}

// A Haar box is square and reaches from above the brows to below the mouth,
// often ears included; the annotated ellipse runs from the chin to the
// hairline across the cheeks. The box's centre column, a little lower, 0.9 of
// its width and 1.1 of its height: the rule that matched Haar's boxes best on
// the set (generous to Haar; 0.5 x 0.6 matched 5 of its 7 boxes).
TEllipse ellipseOfBox(const cv::Rect& r) {
  return uprightEllipse(r.x + r.width / 2.0, r.y + 0.55 * r.height, 0.45 * r.width, 0.55 * r.height);
}

std::vector<TEllipse> runHaar(cv::CascadeClassifier& cascade, const Bitmap& src) {
  cv::Mat bgr(src.height(), src.width(), CV_8UC3, const_cast<std::uint8_t*>(src.row(0)), src.rowBytes());
  cv::Mat grey;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  cv::equalizeHist(grey, grey);
  std::vector<cv::Rect> boxes;
  cascade.detectMultiScale(grey, boxes, 1.1, 3, 0, cv::Size(24, 24));
  std::vector<TEllipse> found;
  for (const cv::Rect& r : boxes) {
    found.push_back(ellipseOfBox(r));
    if (std::getenv("HAAR_BOXES")) std::fprintf(stderr, "box %d %d %d %d\n", r.x, r.y, r.width, r.height);
  }
  return found;
}

// The exact search's one answer; its centre is in edge-map coordinates (EdgeMapOffset).
std::vector<TEllipse> runDetect(Bitmap src) {
  Bitmap map;
  const DetectionResult r = DetectionRun(16, 25).run(src, map);
  if (!r.search.found) return {};
  return {uprightEllipse(EdgeMapOffset::toPicture(r.search.head.x), EdgeMapOffset::toPicture(r.search.head.y),
                         r.search.radius, r.search.height)};
}

std::vector<TEllipse> runFind(const Bitmap& src) {
  std::vector<TEllipse> found;
  for (const FoundFace& f : findFaces(src, FinderOptions{}).faces)
    found.push_back(uprightEllipse(f.x, f.y, f.radius, f.height));
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (std::string(argv[1]) == "haar" && argc < 5)) {
    std::fprintf(stderr, "usage: face_set_eval haar|detect|find ANNOTATIONS ROOT [CASCADE]\n");
    return 2;
  }
  const std::string method = argv[1];
  try {
    std::ifstream in(argv[2]);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    cv::CascadeClassifier cascade;
    if (method == "haar" && !cascade.load(argv[4])) throw UserError(std::string("Cannot load ") + argv[4]);
    int faces = 0, found = 0, matched = 0, pictures = 0;
    for (const AnnotatedPicture& a : parseFddb(text, argv[2])) {
      const Bitmap src = loadBmp(std::string(argv[3]) + "/" + a.path + ".bmp");
      const auto start = std::chrono::steady_clock::now();
      const std::vector<TEllipse> result =
          method == "haar" ? runHaar(cascade, src) : method == "detect" ? runDetect(src) : runFind(src);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      const Matching m = matchFaces(result, a.faces);
      ++pictures;
      faces += int(a.faces.size());
      found += int(result.size());
      matched += m.matched;
      std::printf("{\"file\":\"%s\",\"faces\":%zu,\"found\":%zu,\"matched\":%d,\"ms\":%.1f}\n", a.path.c_str(),
                  a.faces.size(), result.size(), m.matched, ms);
    }
    std::printf("{\"pictures\":%d,\"faces\":%d,\"found\":%d,\"matched\":%d,\"false_positives\":%d}\n", pictures,
                faces, found, matched, found - matched);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
