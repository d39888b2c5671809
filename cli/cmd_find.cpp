// find: the face finder on picture files; the score picture of detect.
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
#include "face/finder.h"
#include "face/score_map.h"
#include "image/user_error.h"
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
}
