// edges, bw, hsv, crcb and convert: one image operation on each picture, each
// result written to a file (one picture) or into a folder (several).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "cli/usage.h"
#include "picture/image_file.h"
#include "maps/black_white.h"
#include "maps/edge_map.h"
#include "skin/skin.h"

namespace {

using Operation = Bitmap (*)(const Bitmap&, int threads);

struct MapCommand {
  const char* name;
  Operation operation;
  const char* suffix;  // of each result's name in a folder
  const char* description;
};

Bitmap workingImage(const Bitmap& image, int) { return image; }

const MapCommand kMapCommands[] = {
    {"edges", [](const Bitmap& b, int threads) { return smoothImage(b, threads); }, "_edges",
     "Writes the edge map of the red channel (the window's edge button)."},
    {"bw", [](const Bitmap& b, int threads) { return trans_BW(b, threads); }, "_bw",
     "Writes the picture black where the red channel is below 160 and white elsewhere."},
    {"hsv", [](const Bitmap& b, int threads) { return detectSkinHsv(b, threads); }, "_hsv",
     "Writes the skin pixels by hue, saturation and value, on white."},
    {"crcb", [](const Bitmap& b, int threads) { return detectSkinCrCb(b, threads); }, "_crcb",
     "Writes the skin pixels by the two chrominance components, on white."},
    {"convert", workingImage, "",
     "Writes the working image the window would hold after opening the picture."},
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
  Progress progress(o.batch.progressShown() && several);
  const Operation operation = map.operation;
  const int threads = o.batch.threadsPerPicture();
  return runBatch(o.batch, guard, [&] {
    return PictureWork([operation, output, threads](PictureJob& job) {
      const Bitmap result = operation(loadWorkingImage(job), threads);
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
    CLI::App* command = app.add_subcommand(map.name, map.description);
    command->footer(std::string("With several pictures -o names a folder (an existing one, or a name "
                                "ending in /), where face.bmp gives face") +
                    map.suffix + ".bmp. -o - writes a .bmp to standard output.");
    addBatchOptions(*command, options->batch);
    options->outputOption =
        command->add_option("-o", options->output, "the result picture, .bmp (24-bit) or .png, or a folder")
            ->type_name("FILE|DIR");
    table.push_back({command, "PICTURE... -o FILE|DIR [--jobs N] [--from LIST] [--threads N] [--quiet]",
                     [command, &map, options] { return runMap(*command, map, *options); }});
  }
}
