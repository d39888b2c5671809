// edges, bw, hsv, crcb and convert: one image operation on each picture, each
// result written to a file (one picture) or into a folder (several).
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "picture/image_file.h"
#include "picture/picture.h"
#include "maps/black_white.h"
#include "maps/edge_map.h"
#include "skin/skin.h"

namespace {

using Operation = Bitmap (*)(const Bitmap&, int threads);

struct MapCommand {
  const char* name;
  Operation operation;
  const char* suffix;  // of each result's name in a folder
};

Bitmap workingImage(const Bitmap& image, int) { return image; }

const MapCommand kMapCommands[] = {
    {"edges", [](const Bitmap& b, int threads) { return smoothImage(b, threads); }, "_edges"},
    {"bw", [](const Bitmap& b, int threads) { return trans_BW(b, threads); }, "_bw"},
    {"hsv", [](const Bitmap& b, int threads) { return detectSkinHsv(b, threads); }, "_hsv"},
    {"crcb", [](const Bitmap& b, int threads) { return detectSkinCrCb(b, threads); }, "_crcb"},
    // The working image the window would hold after opening the picture.
    {"convert", workingImage, ""},
};

struct MapOptions {
  BatchOptions batch;
  std::string output;
  CLI::Option* outputOption = nullptr;
};

int runMap(const CLI::App& command, const MapCommand& map, const MapOptions& o) {
  refuseUnknownOptions(command);
  const std::string name = map.name;
  const bool several = o.batch.several();
  if (o.batch.pictures.empty() && o.batch.from.empty())
    throw UsageError(name + " takes one picture (or several, with -o naming a folder)");
  if (!o.outputOption->count()) throw UsageError(name + " needs -o FILE");
  auto output = std::make_shared<OutputPlace>("-o", o.output, map.suffix, several);
  OutputGuard guard({output.get()});
  Progress progress(isatty(STDERR_FILENO) != 0 && several);
  const Operation operation = map.operation;
  const int threads = o.batch.threadsPerPicture();
  return runBatch(o.batch, guard, [&] {
    return PictureWork([operation, output, threads](PictureJob& job) {
      const Picture picture = loadPicture(std::filesystem::path(job.name));
      job.width = picture.width;
      job.height = picture.height;
      const Bitmap result = operation(toBitmap(picture), threads);
      std::fflush(stdout);  // -o - writes to standard output
      saveBitmap(result, std::filesystem::path(output->fileFor(job.name)));
      return std::string();
    });
  }, progress);
}

}  // namespace

void addMapCommands(CLI::App& app, CommandTable& table) {
  for (const MapCommand& map : kMapCommands) {
    auto options = std::make_shared<MapOptions>();
    CLI::App* command = app.add_subcommand(map.name);
    addBatchOptions(*command, options->batch);
    options->outputOption = command->add_option("-o", options->output);
    table[command] = [command, &map, options] { return runMap(*command, map, *options); };
  }
}
