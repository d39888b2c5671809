// find: the face finder on picture files; eval: the finder measured against
// FDDB-format annotations; the score picture of detect.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "cli/text_out.h"
#include "eval/fddb.h"
#include "face/finder.h"
#include "face/score_map.h"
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

std::string facesJson(const std::vector<FoundFace>& faces) {
  std::string json = "[";
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const FoundFace& f = faces[i];
    if (i) json += ',';
    json += "{\"x\":" + std::to_string(f.x) + ",\"y\":" + std::to_string(f.y) +
            ",\"radius\":" + std::to_string(f.radius) + ",\"height\":" + std::to_string(f.height) +
            ",\"score\":" + std::to_string(f.score) + ",\"skin\":" + std::to_string(f.skin) + "}";
  }
  return json + "]";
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

// One picture of a find batch: its JSON line; the pictures asked for are written.
std::string findInPicture(PictureJob& job, const FinderOptions& options, const OutputPlace& srcOut,
                          const OutputPlace& scoreOut, Progress& progress) {
  Bitmap src = toBitmap(loadPicture(std::filesystem::path(job.name)));
  job.width = src.width();
  job.height = src.height();
  const FinderResult r = findFaces(src, options, finderProgress(job, progress), scoreOut.used());
  if (scoreOut.used())
    saveBitmap(finderScorePicture(r), std::filesystem::path(scoreOut.fileFor(job.name)));
  if (srcOut.used()) {
    drawFaces(src, r.faces);
    saveBitmap(src, std::filesystem::path(srcOut.fileFor(job.name)));
  }
  return "{\"file\":" + jsonString(job.name) + ",\"width\":" + std::to_string(src.width()) +
         ",\"height\":" + std::to_string(src.height()) + ",\"grey\":" + (r.grey ? "true" : "false") +
         ",\"faces\":" + facesJson(r.faces) + "}\n";
}

}  // namespace

int cmdFind(const Args& args, const BatchOptions& batch) {
  if (batch.pictures.empty() && batch.from.empty()) throw UsageError("find needs at least one picture");
  const FinderOptions options = finderOptions(args);
  OutputPlace srcOut, scoreOut;
  if (args.has("--src-out")) srcOut = OutputPlace("--src-out", args.get("--src-out"), "_src", batch.several());
  if (args.has("--score-map"))
    scoreOut = OutputPlace("--score-map", args.get("--score-map"), "_scores", batch.several());
  OutputGuard guard({&srcOut, &scoreOut});
  Progress progress(isatty(STDERR_FILENO) != 0);
  return runBatch(batch, guard, [&] {
    return PictureWork([&](PictureJob& job) { return findInPicture(job, options, srcOut, scoreOut, progress); });
  }, progress);
}

int cmdEval(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("eval needs one annotation file");
  if (!args.has("--root")) throw UsageError("eval needs --root DIR, the folder the annotated paths start from");
  const FinderOptions options = finderOptions(args);
  const std::string annotationFile = args.positional[0];
  const std::vector<AnnotatedPicture> annotated = parseFddb(readWholeFile(annotationFile), annotationFile);
  const std::filesystem::path root(args.get("--root"));
  const std::string ext = args.get("--ext", ".bmp");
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

void writeExactScorePicture(const Bitmap& original, std::span<const TOutline> table,
                            const THead& head, bool found, const std::string& target) {
  saveBitmap(exactScorePicture(original, table, head, found), std::filesystem::path(target));
}

void addFinderCommands(CLI::App& app, CommandTable& table) {
  const auto finderOptions = [](CLI::App& command) {
    for (const std::string& option : kFinderOptions) command.add_option(option);
  };
  // The finder runs on one thread: a find batch has no --threads.
  auto batch = std::make_shared<BatchOptions>();
  CLI::App* find = app.add_subcommand("find");
  addBatchOptions(*find, *batch, false);
  finderOptions(*find);
  find->add_option("--src-out");
  find->add_option("--score-map");
  table[find] = [find, batch] {
    refuseUnknownOptions(*find);
    return cmdFind(parsedArgs(*find), *batch);
  };
  auto annotations = std::make_shared<std::vector<std::string>>();
  CLI::App* eval = app.add_subcommand("eval");
  eval->add_option("ANNOTATIONS", *annotations);
  finderOptions(*eval);
  eval->add_option("--root");
  eval->add_option("--ext");
  eval->add_option("--report");
  table[eval] = [eval, annotations] {
    refuseUnknownOptions(*eval);
    return cmdEval(parsedArgs(*eval));
  };
}
