// eval: the face finder measured against FDDB-format annotations.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "cli/text_out.h"
#include "cli/usage.h"
#include "face/fddb.h"
#include "face/finder.h"
#include "image/user_error.h"
#include "picture/file_io.h"
#include "picture/image_file.h"
#include "picture/picture.h"

namespace {

int wholeNumber(const Args& args, const std::string& option, int fallback) {
  if (!args.has(option)) return fallback;
  const std::string text = args.get(option);
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 0)
    throw UsageError(option + " needs a whole number of 0 or more, not '" + text + "'");
  return value;
}

const std::vector<std::string> kFinderOptions = {"--skin", "--min-size", "--max-size", "--faces"};

FinderOptions finderOptions(const Args& args) {
  FinderOptions o;
  const std::string skin = args.get("--skin", "crcb");
  if (skin == "crcb") o.skin = SkinModel::crcb;
  else if (skin == "hsv") o.skin = SkinModel::hsv;
  else if (skin == "none") o.skin = SkinModel::none;
  else throw UsageError("--skin must be crcb, hsv or none, not '" + skin + "'");
  o.minSize = wholeNumber(args, "--min-size", o.minSize);
  o.maxSize = wholeNumber(args, "--max-size", 0);
  if (args.has("--max-size") && o.maxSize == 0) throw UsageError("--max-size must be above 0");
  o.maxFaces = wholeNumber(args, "--faces", 0);
  if (o.minSize < 4) throw UsageError("--min-size must be at least 4");
  if (o.maxSize != 0 && o.maxSize < o.minSize)
    throw UsageError("--max-size must not be below --min-size");
  return o;
}

// The finder's progress on the batch's line: "[2/5] face.bmp: size 30".
FinderHook finderProgress(const PictureJob& job, Progress& progress) {
  if (!progress.shown()) return {};
  return [&job, &progress](const FinderProgress& p) {
    progress.update(job, "size " + std::to_string(p.radius));
    return true;
  };
}

// Draws an ellipse of any angle by its points, one pixel apart.
void drawEllipse(Bitmap& picture, const TEllipse& e, TColor colour) {
  const int steps = std::max(16, int(8 * std::max(e.major, e.minor)));
  const double c = std::cos(e.angle), s = std::sin(e.angle);
  for (int i = 0; i < steps; ++i) {
    const double t = 2 * std::numbers::pi * i / steps;
    const double u = e.major * std::cos(t), v = e.minor * std::sin(t);
    for (int thick = 0; thick <= 1; ++thick)
      picture.setPixel(int(std::lround(e.cx + u * c - v * s)) + thick,
                       int(std::lround(e.cy + u * s + v * c)), colour);
  }
}

std::string ratioJson(int part, int whole) {
  if (whole == 0) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", double(part) / whole);
  return buf;
}

// The annotation file's bytes, opened as pictures are: by argv's bytes, and a
// FIFO or device under the name is refused, never waited on.
std::string readWholeFile(const std::string& path) {
  constexpr std::uint64_t kMaxAnnotationBytes = std::uint64_t{1} << 30;
  const FileBytes file = InputFile(std::filesystem::path(path), kMaxAnnotationBytes).readAll();
  return {reinterpret_cast<const char*>(file.data.get()), file.size};
}

}  // namespace

int cmdEval(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("eval needs one annotation file");
  if (!args.has("--root")) throw UsageError("eval needs --root DIR, the folder the annotated paths start from");
  const FinderOptions options = finderOptions(args);
  const std::string annotationFile = args.positional[0];
  const std::vector<AnnotatedPicture> annotated = parseFddb(readWholeFile(annotationFile), annotationFile);
  const std::filesystem::path root(args.get("--root"));
  std::string ext = args.get("--ext", ".bmp");
  if (!ext.empty() && ext[0] != '.') ext = "." + ext;  // --ext bmp is --ext .bmp
  // The report pictures go in a folder, named after each picture: face_report.bmp.
  OutputPlace report;
  if (args.has("--report")) {
    std::string folder = args.get("--report");
    if (!folder.empty() && folder.back() != '/') folder += '/';
    report = OutputPlace("--report", folder, "_report", true);
  }
  BatchOptions batch;
  for (const AnnotatedPicture& a : annotated) batch.pictures.push_back((root / (a.path + ext)).string());

  int pictures = 0, faces = 0, found = 0, matched = 0;
  const auto evaluate = [&](PictureJob& job, Progress& progress) {
    const AnnotatedPicture& a = annotated[job.number - 1];
    Bitmap src = toBitmap(loadPicture(std::filesystem::path(job.name)));
    job.width = src.width();
    job.height = src.height();
    const FinderResult r = findFaces(src, options, finderProgress(job, progress));
    std::vector<TEllipse> ellipses;
    for (const FoundFace& f : r.faces) ellipses.push_back(uprightEllipse(f.x, f.y, f.radius, f.height));
    const Matching m = matchFaces(ellipses, a.faces);
    ++pictures;
    faces += int(a.faces.size());
    found += int(r.faces.size());
    matched += m.matched;
    if (report.used()) {
      for (const TEllipse& e : a.faces) drawEllipse(src, e, rgb(0, 255, 0));
      drawFaces(src, r.faces, clRed);
      saveBitmap(src, std::filesystem::path(report.fileFor(job.name)));
    }
    return "{\"file\":" + jsonString(a.path) + ",\"faces\":" + std::to_string(a.faces.size()) +
           ",\"found\":" + std::to_string(r.faces.size()) + ",\"matched\":" + std::to_string(m.matched) +
           "}\n";
  };
  int status = 0;
  if (!batch.pictures.empty()) {
    OutputGuard guard({&report});
    Progress progress(isatty(STDERR_FILENO) != 0);
    // One job: the totals are added up in order.
    status = runBatch(batch, guard, [&] {
      return PictureWork([&](PictureJob& job) { return evaluate(job, progress); });
    }, progress);
  }
  std::printf(
      "{\"pictures\":%d,\"faces\":%d,\"found\":%d,\"matched\":%d,\"false_positives\":%d,"
      "\"recall\":%s,\"precision\":%s}\n",
      pictures, faces, found, matched, found - matched, ratioJson(matched, faces).c_str(),
      ratioJson(matched, found).c_str());
  return status;
}

void addEvalCommand(CLI::App& app, CommandTable& table) {
  auto annotations = std::make_shared<std::vector<std::string>>();
  CLI::App* eval = app.add_subcommand(
      "eval",
      "Measures the face finder against annotations in FDDB's ellipse-list format. It runs on "
      "DIR/path.ext for every annotated path and prints one JSON line per picture and a summary: pictures, faces, found, "
      "matched, false positives, recall and precision. A found face matches an annotated one when "
      "their ellipses overlap by more than half of their union.");
  eval->add_option("ANNOTATIONS", *annotations, "the annotation file");
  static const std::string asForFind = "as for find --detector template";
  static const std::string root = "the folder the annotated paths start from";
  static const std::string ext = "the pictures' extension, with or without its dot (default .bmp)";
  static const std::string report = "draws each picture's annotations in green and findings in red into DIR";
  for (const std::string& option : kFinderOptions) eval->add_option(option, asForFind);
  eval->add_option("--root", root)->type_name("DIR");
  eval->add_option("--ext", ext)->type_name("EXT");
  eval->add_option("--report", report)->type_name("DIR");
  table.push_back({eval, "ANNOTATIONS --root DIR [--ext .bmp] [--report DIR] [find options]",
                   [eval, annotations] {
                     refuseUnknownOptions(*eval);
                     return cmdEval(parsedArgs(*eval));
                   }});
}
