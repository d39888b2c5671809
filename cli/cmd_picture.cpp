// info: what a picture file holds.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "cli/text_out.h"
#include "cli/usage.h"
#include "picture/picture.h"

void addPictureCommands(CLI::App& app, CommandTable& table) {
  // CLI11 keeps a reference to this vector and fills it at parsing, after this function has
  // returned. The shared pointer captured by the command's work keeps it alive, so the table must
  // last through parsing.
  auto pictures = std::make_shared<std::vector<std::string>>();
  CLI::App* info = app.add_subcommand(
      "info",
      "Prints what a picture file holds as JSON: {\"width\",\"height\",\"bits\",\"kind\",\"format\"}, "
      "kind bitmap (the photos too: each becomes a working image), icon or metafile, format the "
      "file's own: bmp, jpeg, png, webp or tiff (told by the content), ico, emf or wmf. Only the "
      "headers are read.");
  info->add_option("PICTURE", *pictures, "the picture");
  table.push_back({info, "PICTURE", [info, pictures] {
    refuseUnknownOptions(*info);
    // The option takes a list, so the count is checked here: no name, or two, ends as a usage
    // error before the batch starts.
    if (pictures->size() != 1) throw UsageError("info takes one picture");
    // A batch of one, for the same failure lines as every other command.
    BatchOptions batch;
    batch.pictures = *pictures;
    // info writes no output files and shows no progress, so the batch gets an empty guard and a
    // silent Progress.
    OutputGuard noOutputs({});
    Progress noProgress(false);
    return runBatch(batch, noOutputs, [] {
      return PictureWork([](PictureJob& job) {
        // The headers only: a tiny file claiming a huge picture costs nothing.
        const PictureInfo info = readPictureInfo(std::filesystem::path(job.name));
        // ordered_json keeps the keys in the order written here, which is the order the help
        // shows.
        const nlohmann::ordered_json json{{"width", info.width},
                                          {"height", info.height},
                                          {"bits", info.bits},
                                          {"kind", kindName(info.kind)},
                                          {"format", info.format}};
        return jsonLine(json) + "\n";
      });
    }, noProgress);
  }});
}
