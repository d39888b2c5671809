/*
 * Decides whether a picture may be loaded, by comparing its estimated peak memory with a
 * process-wide limit. admitPicture combines the reader's estimate with the bytes per pixel that
 * WorkMemory has set on the calling thread, then charges the result to that thread's MemoryShare,
 * if it has one. The limit and the total held by shares sit behind one mutex. A share's destructor
 * gives its bytes back and wakes waiting jobs, so a share has to outlive the pictures it was
 * charged for.
 */
#include "picture/budget.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "image/user_error.h"

namespace {

constexpr std::int64_t kGiB = std::int64_t(1) << 30;

std::mutex gMutex;
std::condition_variable gRoom;
std::optional<std::int64_t> gLimit;  // set, or read from the environment once
std::int64_t gHeld = 0;              // bytes the jobs' shares hold

// Per thread, so these two need no lock; a WorkMemory or MemoryShare has no effect on pictures
// admitted by another thread.
thread_local double tWorkBytesPerPixel = 0;
thread_local MemoryShare* tShare = nullptr;

// The caller must hold gMutex. A malformed variable throws before gLimit is set, so the next call
// reads the environment again.
std::int64_t limitLocked() {
  if (!gLimit) {
    const char* text = std::getenv("OVALFACE_MEMORY_LIMIT");
    if (text && *text) {
      const std::optional<std::int64_t> bytes = parseMemorySize(text);
      if (!bytes)
        throw UserError("OVALFACE_MEMORY_LIMIT needs a size such as 4G or 512M, not '" + std::string(text) + "'");
      gLimit = *bytes;
    } else {
      gLimit = defaultMemoryLimit();
    }
  }
  return *gLimit;
}

}  // namespace

std::int64_t defaultMemoryLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageBytes = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 when it cannot tell; machine then becomes 0 and the plain 4 GiB applies.
  const std::int64_t machine = pages > 0 && pageBytes > 0 ? std::int64_t(pages) * pageBytes : 0;
  return machine > 0 ? std::min(4 * kGiB, machine / 2) : 4 * kGiB;
}

std::int64_t memoryLimit() {
  std::lock_guard lock(gMutex);
  return limitLocked();
}

void setMemoryLimit(std::int64_t bytes) {
  std::lock_guard lock(gMutex);
  gLimit = bytes;
  gRoom.notify_all();
}

std::optional<std::int64_t> parseMemorySize(const std::string& text) {
  std::size_t end = 0;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
  // Refuses "", "G", ".5" and "1.2.3", while "5." passes as 5.
  if (end == 0 || std::count(text.begin(), text.begin() + std::ptrdiff_t(end), '.') > 1 || text[0] == '.')
    return std::nullopt;
  const double number = std::strtod(text.substr(0, end).c_str(), nullptr);
  std::string unit = text.substr(end);
  for (char& c : unit) c = char(std::toupper(static_cast<unsigned char>(c)));
  double scale = 1;
  if (!unit.empty() && unit != "B") {
    const std::string units = "KMGT";
    const std::size_t power = units.find(unit[0]);
    if (power == std::string::npos) return std::nullopt;
    const std::string rest = unit.substr(1);
    if (!rest.empty() && rest != "B" && rest != "IB") return std::nullopt;
    // For "1.5GiB", G is at index 2, so the scale is 1024^3 and the result 1610612736 bytes.
    scale = std::pow(1024.0, double(power + 1));
  }
  const double bytes = number * scale;
  // Kept below 2^63 (about 9.22e18), since converting a larger double to int64 is undefined.
  if (!(bytes < 9.0e18)) return std::nullopt;
  return std::int64_t(bytes);
}

std::string memorySizeText(std::int64_t bytes) {
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = double(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) value /= 1024, ++unit;
  char text[32];
  // One decimal only below 10 and when it would not be zero: 2.9 gives "2.9", 2.04 gives "2", 512
  // gives "512".
  std::snprintf(text, sizeof text, value < 10 && std::round(value * 10) != std::round(value) * 10 ? "%.1f %s" : "%.0f %s",
                value, units[unit]);
  return text;
}

WorkMemory::WorkMemory(double bytesPerPixel) : previous_(tWorkBytesPerPixel) {
  tWorkBytesPerPixel = bytesPerPixel;
}
WorkMemory::~WorkMemory() { tWorkBytesPerPixel = previous_; }

// Shares on a thread nest: the innermost is charged, and the outer one returns when it ends.
MemoryShare::MemoryShare() : previous_(tShare) { tShare = this; }

MemoryShare::~MemoryShare() {
  tShare = previous_;
  if (held_ == 0) return;
  std::lock_guard lock(gMutex);
  gHeld -= held_;
  gRoom.notify_all();
}

void admitPicture(const char* format, const std::string& name, std::int64_t width, std::int64_t height,
                  std::int64_t readBytes) {
  const double pixels = double(width) * double(height);
  // The work holds the working image (3 bytes a pixel) and its own memory;
  // reading holds what the reader said. The larger of the two is the peak.
  const double work = pixels * (3 + tWorkBytesPerPixel);
  // With 8 work bytes a pixel, 1000 x 1000 pixels need 11,000,000 bytes, unless readBytes is
  // larger.
  const std::int64_t need = std::int64_t(std::max(double(readBytes), work));
  std::unique_lock lock(gMutex);
  const std::int64_t limit = limitLocked();
  // Nothing is charged to the share when there is no limit.
  if (limit <= 0) return;
  MemoryShare* share = tShare;
  const std::int64_t mine = share ? share->held_ : 0;
  if (need + mine > limit)
    throw UserError(std::string(format) + " picture " + name + " needs about " + memorySizeText(need) + " (" +
                    std::to_string(width) + " x " + std::to_string(height) + " pixels), more than the " +
                    memorySizeText(limit - mine) +
                    " a picture may take (--memory-limit or OVALFACE_MEMORY_LIMIT raise it)");
  if (!share) return;
  // A job that holds memory already takes what is left or is refused: two
  // jobs waiting for each other would wait for ever.
  if (mine == 0) gRoom.wait(lock, [&] { return gHeld + need <= limit || gHeld == 0; });
  else if (gHeld + need > limit)
    throw UserError(std::string(format) + " picture " + name + " needs about " + memorySizeText(need) +
                    ", more than the other jobs leave of the memory limit");
  // The mutex is held from the check to here, so two jobs cannot both claim the same room.
  gHeld += need;
  share->held_ += need;
}
