#pragma once
// Where result pictures go (-o, --src-out, --map-out), checked before any work:
// a name that cannot be written, and an output that would replace an input or
// another output, are refused up front. Paths are argv's bytes, never re-encoded.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One output option: a file for a single picture, or a folder (an existing one,
// or a name ending in /) where each picture's result is named after it.
class OutputPlace {
 public:
  OutputPlace() = default;
  // Throws UsageError: an empty name, a file name for several pictures, an
  // extension other than .bmp or .png, a missing parent folder, a folder
  // name that is an existing file.
  OutputPlace(std::string option, std::string path, std::string suffix, bool severalPictures);

  bool used() const { return used_; }
  const std::string& option() const { return option_; }
  // The result file of `picture` (number `number` of the batch, from 1): in a
  // folder, face.bmp gives face<suffix>.bmp, or the name nameBy gives.
  std::string fileFor(const std::string& picture, std::size_t number = 0) const;
  // In a folder, names each picture's result `name(picture, number)` (a file
  // name, no folder) instead of after the picture's own file name.
  void nameBy(std::function<std::string(const std::string& picture, std::size_t number)> name) {
    name_ = std::move(name);
  }
  // Creates a missing folder; UserError when it cannot.
  void prepare() const;

 private:
  std::string option_;
  std::string path_;
  std::string suffix_;
  bool used_ = false;
  bool folder_ = false;
  std::function<std::string(const std::string&, std::size_t)> name_;
};

// What makes two names the same file: device and inode when the file exists,
// and always its normalised absolute path (symbolic links of the existing part
// resolved). Two names are the same file when any key is shared.
std::vector<std::string> fileIdentity(const std::string& path);

// Refuses outputs that would replace an input or another output. Keys are kept
// as hashes, so a long list costs a few bytes per picture.
class OutputGuard {
 public:
  explicit OutputGuard(std::vector<const OutputPlace*> places);
  bool active() const { return !places_.empty(); }
  // Creates the output folders that do not exist yet (UserError when one cannot be).
  void prepareFolders() const;
  // A picture of the batch; all are added before any output is claimed.
  void addInput(const std::string& picture);
  // Claims the outputs of picture number `number`; returns a message naming the
  // clash (an input, the same picture's other output, another picture's output)
  // or an output the writer would refuse (a FIFO, another user's link...), or ""
  // when every output is free.
  std::string claimOutputs(const std::string& picture, std::size_t number);

 private:
  struct Claim {
    std::size_t number;
    const OutputPlace* place;
  };
  std::vector<const OutputPlace*> places_;
  std::unordered_set<std::size_t> inputs_;
  std::unordered_map<std::size_t, Claim> outputs_;
};
