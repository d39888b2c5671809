// models: the CNN detectors' model files, where they were looked for and where
// to get them.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/text_out.h"
#include "cli/usage.h"
#include "face/dnn/model_files.h"

namespace {

// Builds the whole report in one string: the folders first, then for each family its found files,
// its download line and its published digests. Nothing is printed here, so the command can write
// the text in one piece.
std::string modelsText() {
  std::string text = "Models folders, searched in this order:\n";
  for (const ModelFolder& folder : modelFolders()) text += "  " + printable(folder.path) + " (" + folder.origin + ")\n";
  for (const ModelFamily& family : modelFamilies()) {
    text += std::string("\n") + family.name + " (" + family.title + "):\n";
    const std::vector<FoundModel> found = findModels(family);
    if (found.empty()) text += "  no model found\n";
    // Stays true until a file of this family has been marked as in use. It starts afresh for each
    // family, so at most one file per family gets the mark.
    bool first = true;
    for (const FoundModel& m : found) {
      std::string note;
      if (!m.known)
        note = "a file of another name, taken for its name";
      else if (!*m.known->sha256)
        note = std::string(m.known->what) + "; no published SHA-256 to check";
      else if (m.digestMatches())
        note = std::string(m.known->what) + "; SHA-256 matches";
      else
        note = "SHA-256 " + m.sha256 + " is not the published " + m.known->sha256 + ": not used";
      // Files are taken in the order findModels gives them: if the first fails its digest check
      // and the next two pass, the second is marked in use and the third only found.
      const bool used = first && m.digestMatches();
      if (used) first = false;
      text += std::string(used ? "  in use: " : "  found:  ") + printable(m.path) + " (" + note + ")\n";
    }
    text += "  " + std::string(family.getIt) + "\n";
    // An empty sha256 stands for no published digest, and such a model gets no line here. The test
    // reads the first character, so the pointer must not be null.
    for (const KnownModel& k : family.known)
      if (*k.sha256) text += "  " + std::string(k.file) + " SHA-256 " + k.sha256 + "\n";
  }
  return text;
}

}  // namespace

void addModelsCommand(CLI::App& app, CommandTable& table) {
  CLI::App* models = app.add_subcommand(
      "models",
      "Lists the CNN detectors' (yunet, blazeface) model files: the folders searched, the files found in "
      "each family and the one in use, and where to download each family's models. The program never "
      "downloads a model.");
  models->footer(
      "The folders: each of $OVALFACE_MODELS (separated by ':'), $XDG_DATA_HOME/ovalface/models (else "
      "~/.local/share/ovalface/models) and the installation's share/ovalface/models. A family takes its "
      "published file names first, then any other .onnx file whose name holds the family's name; a "
      "published file whose SHA-256 differs is not used. find --model FILE takes any file.");
  table.push_back({models, "", [models] {
                     refuseUnknownOptions(*models);
                     const std::string text = modelsText();
                     std::fwrite(text.data(), 1, text.size(), stdout);
                     return 0;
                   }});
  // Replaces the default 0, 1, 2: the command reads no picture, so its help must not list status
  // 1.
  table.back().exitStatuses = {0, 2};
}
