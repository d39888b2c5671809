// The face set through each detector with FDDB's overlap rule (an ellipse
// matches an annotated face when the intersection of their filled regions is
// more than half their union): one JSON line per picture with the boxes and
// the detection time alone, then a summary per detector.
//
//   detector_set [--min-size N] [--threshold T] [--cascade C] DETECTOR[,DETECTOR...] [ANNOTATIONS [ROOT]]
//   detector_set --rule hog|haar
//
// With --rule, prints instead how well each box-to-ellipse rule in a grid
// matches the annotations for that detector's boxes (how kHogEllipse and
// kHaarEllipse in face/hog/hog_declaration.h and face/haar/haar_declaration.h
// were chosen; eval --fit-ellipse runs the same search, eval/ellipse_fit.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "face/box_ellipse.h"
#include "face/registry.h"
#include "eval/ellipse_fit.h"
#include "eval/fddb.h"
#include "tests/face/png_read.h"

namespace {

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');) out.push_back(part);
  return out;
}

struct Picture {
  AnnotatedPicture annotated;
  Bitmap bitmap;
};

TEllipse ellipseOf(const DetectedFace& f) { return uprightEllipse(f.x, f.y, f.radius, f.height); }

// Overlaps as ellipseOverlap counts them (no picture around), on the grid
// the rules in use were chosen on.
void ruleSearch(const std::string& detector, const std::vector<Picture>& set) {
  auto d = makeDetector(detector, DetectorOptions{});
  std::vector<FitPicture> found;
  for (const Picture& p : set) {
    FitPicture f;
    for (const DetectedFace& face : d->detect(p.bitmap).faces) f.boxes.push_back(face.box);
    f.faces = p.annotated.faces;
    found.push_back(std::move(f));
  }
  const std::vector<RuleFigures> rows = rankRules(found, benchRuleGrid());
  std::printf("down halfWidth halfHeight matched mean_overlap worst_overlap\n");
  for (std::size_t i = 0; i < std::min<std::size_t>(10, rows.size()); ++i)
    std::printf("%.3f %.2f %.2f %d %.3f %.3f\n", rows[i].rule.down, rows[i].rule.halfWidth, rows[i].rule.halfHeight,
                rows[i].matched, rows[i].mean, rows[i].worst);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string rule;
  DetectorOptions options;
  while (args.size() >= 2 && args[0].rfind("--", 0) == 0) {
    if (args[0] == "--rule") rule = args[1];
    else if (args[0] == "--min-size") options.minSize = std::stoi(args[1]);
    else if (args[0] == "--threshold") options.values.set("threshold", args[1]);
    else if (args[0] == "--cascade") options.values.set("cascade", args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  const std::string faces = std::string(OVALFACE_SOURCE_DIR) + "/bench/faces";
  const std::string annotations = args.size() > 1 ? args[1] : faces + "/annotations.txt";
  const std::string root = args.size() > 2 ? args[2] : faces;
  try {
    std::ifstream in(annotations);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::vector<Picture> set;
    for (AnnotatedPicture& a : parseFddb(text, annotations)) {
      Bitmap b = readPng(root + "/" + a.path + ".png");
      set.push_back({std::move(a), std::move(b)});
    }
    if (!rule.empty()) {
      ruleSearch(rule, set);
      return 0;
    }
    for (const std::string& name : split(args.empty() ? "hog,haar,template" : args[0])) {
      auto detector = makeDetector(name, options);
      int total = 0, found = 0, matched = 0, empty = 0, emptyHit = 0;
      double ms = 0;
      for (const Picture& p : set) {
        const auto start = std::chrono::steady_clock::now();
        const DetectorResult r = detector->detect(p.bitmap);
        const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::vector<TEllipse> ellipses;
        for (const DetectedFace& f : r.faces) ellipses.push_back(ellipseOf(f));
        const Matching m = matchFaces(ellipses, p.annotated.faces);
        total += int(p.annotated.faces.size());
        found += int(r.faces.size());
        matched += m.matched;
        ms += t;
        if (p.annotated.faces.empty()) {
          ++empty;
          emptyHit += !r.faces.empty();
        }
        std::printf("{\"detector\":\"%s\",\"file\":\"%s\",\"faces\":%zu,\"found\":%zu,\"matched\":%d,\"ms\":%.1f,\"boxes\":[",
                    name.c_str(), p.annotated.path.c_str(), p.annotated.faces.size(), r.faces.size(), m.matched, t);
        for (std::size_t i = 0; i < r.faces.size(); ++i) {
          const DetectedFace& f = r.faces[i];
          const double o = m.matchedTo[i] >= 0 ? ellipseOverlap(ellipses[i], p.annotated.faces[std::size_t(m.matchedTo[i])]) : 0;
          std::printf("%s[%d,%d,%d,%d,%.4f,%.3f]", i ? "," : "", f.box.left, f.box.top, f.box.width, f.box.height,
                      f.score, o);
        }
        std::printf("]}\n");
      }
      std::printf("{\"detector\":\"%s\",\"faces\":%d,\"found\":%d,\"matched\":%d,\"false_positives\":%d,"
                  "\"photos_without_face\":%d,\"with_a_detection\":%d,\"ms_per_picture\":%.1f}\n",
                  name.c_str(), total, found, matched, found - matched, empty, emptyHit, ms / double(set.size()));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "detector_set: %s\n", e.what());
    return 1;
  }
  return 0;
}
