#pragma once
// Where the CNN detectors' models are kept and which files are known: the
// program never downloads a model; users put one in a models folder or name
// it with --model.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "face/dnn/onnx_model.h"

// A published model file of a family. `sha256` is empty where this program
// cannot vouch for the file's bytes.
struct KnownModel {
  const char* file;
  const char* sha256;
  const char* what;
};

struct ModelFamily {
  const char* name;         // the detector's name: "yunet", "blazeface"
  const char* title;        // "YuNet"
  const char* getIt;        // where to download its models, one sentence
  std::vector<KnownModel> known;  // in the order a folder's files are preferred
  const char* nameHint;     // another .onnx whose lower-case name holds this is taken too
};

const std::vector<ModelFamily>& modelFamilies();
const ModelFamily& modelFamily(CnnFamily family);

// The folders searched, in order: each of $OVALFACE_MODELS (separated by ':'),
// $XDG_DATA_HOME/ovalface/models (else ~/.local/share/ovalface/models), and
// the installation's share/ovalface/models. Each with where it came from.
struct ModelFolder {
  std::string path;
  std::string origin;  // "$OVALFACE_MODELS", "$XDG_DATA_HOME", "~/.local/share", "the installation"
};
std::vector<ModelFolder> modelFolders();

// A model file found in the folders.
struct FoundModel {
  std::string path;
  const KnownModel* known = nullptr;  // when its name is a published file's
  std::string sha256;                 // worked out only for known files with a digest
  bool digestMatches() const;
};

// Every file of the family in the folders, best first (folders in order;
// within one, known names in their order, then other matching names sorted).
std::vector<FoundModel> findModels(const ModelFamily& family);

// The first file of the family in the folders whose digest (when published)
// matches; nothing when none.
std::optional<FoundModel> findModel(const ModelFamily& family);

// "no <family> model in <folders>; <getIt>", the reason a detector is not available.
std::string missingModelText(const ModelFamily& family);

// The file's bytes; throws UserError for a file that cannot be read or is
// larger than 1 GB.
std::vector<std::uint8_t> readModelFile(const std::string& path);

// SHA-256 of bytes, as 64 lower-case hex digits (with the processor's SHA
// instructions where it has them).
std::string sha256Hex(const std::uint8_t* data, std::size_t size);
// The same in plain C++ alone, for the tests to hold the two together.
std::string sha256HexPortable(const std::uint8_t* data, std::size_t size);
