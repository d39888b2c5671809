#pragma once
// One memory budget per picture: before a reader takes any pixel memory it
// says what its stages will take at their peak (the working image among
// them); the work after loading adds its own bytes a pixel (a detector's
// working memory, set with WorkMemory); a picture that needs more than the
// limit is refused with a message, never left to fail an allocation (which,
// with the system's overcommit, is the kernel killing the process).
#include <cstdint>
#include <optional>
#include <string>

// 4 GiB, or half the machine's memory when that is less: a picture of the
// largest size (2^28 pixels, 768 MiB) is read and searched by hog (about
// 11 bytes a pixel in all); template and haar on it (40 to 60 bytes a pixel)
// are refused.
std::int64_t defaultMemoryLimit();
// The limit in bytes: set by setMemoryLimit, else OVALFACE_MEMORY_LIMIT
// (a size, see parseMemorySize), else the default. 0: no limit.
std::int64_t memoryLimit();
void setMemoryLimit(std::int64_t bytes);
// "4G", "512M", "1.5GiB", "3000000000" (bytes), "0" (no limit): K, M, G and T
// count in powers of 1024, with or without "iB" or "B". nullopt otherwise.
std::optional<std::int64_t> parseMemorySize(const std::string& text);
// "2.9 GiB", "512 MiB", "40 KiB", "12 bytes".
std::string memorySizeText(std::int64_t bytes);

// While it lives, the work after loading a picture on this thread takes
// `bytesPerPixel` bytes a pixel beyond the working image.
class WorkMemory {
 public:
  explicit WorkMemory(double bytesPerPixel);
  ~WorkMemory();
  WorkMemory(const WorkMemory&) = delete;
  WorkMemory& operator=(const WorkMemory&) = delete;

 private:
  double previous_;
};

// One job of a batch: while it lives, the pictures admitted on this thread
// hold their bytes out of the limit, which all jobs share; a picture that
// does not fit beside the other jobs' waits until they leave room (one that
// does not fit the limit alone is refused at once).
class MemoryShare {
 public:
  MemoryShare();
  ~MemoryShare();
  MemoryShare(const MemoryShare&) = delete;
  MemoryShare& operator=(const MemoryShare&) = delete;

 private:
  MemoryShare* previous_;
  std::int64_t held_ = 0;
  friend void admitPicture(const char*, const std::string&, std::int64_t, std::int64_t, std::int64_t);
};

// Admits a picture of width x height (upright) whose reading takes
// `readBytes` at its peak, or throws UserError: "<format> picture <name>
// needs about 2.9 GiB (16384 x 16384 pixels), more than the 2 GiB a picture
// may take (--memory-limit or OVALFACE_MEMORY_LIMIT raise it)".
void admitPicture(const char* format, const std::string& name, std::int64_t width, std::int64_t height,
                  std::int64_t readBytes);
