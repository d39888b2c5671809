#pragma once
// Helpers the test programs of several folders share.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/bitmap.h"

// The message of the UserError `run` throws; "(no error)" when it throws none
// (any other exception goes on).
std::string messageOf(const std::function<void()>& run);

// A grey (180, 180, 180) picture with a dark (40, 30, 20) upright ellipse of
// semi-axes (a, b) around (cx, cy).
Bitmap pictureWithEllipse(int w, int h, int cx, int cy, int a, int b);

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

// Resident memory of this process in bytes (0 when /proc cannot tell).
std::size_t residentBytes();

// While it lives, the calling thread (and the threads it starts) may run on
// one core only, the first it had: a default thread count is then 1.
class HeldToOneCore {
 public:
  HeldToOneCore();
  ~HeldToOneCore();
  HeldToOneCore(const HeldToOneCore&) = delete;
  HeldToOneCore& operator=(const HeldToOneCore&) = delete;
  int coresBefore() const;  // how many it could use before

 private:
  std::vector<unsigned char> before_;  // the affinity mask it had (a cpu_set_t)
};
