#include "tests/support/support.h"

#include <sched.h>

#include <stdexcept>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "image/user_error.h"

std::string messageOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const UserError& e) {
    return e.what();
  }
  return "(no error)";
}

Bitmap pictureWithEllipse(int w, int h, int cx, int cy, int a, int b) {
  Bitmap img(w, h, rgb(180, 180, 180));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = double(x - cx) / a, v = double(y - cy) / b;
      if (u * u + v * v <= 1.0) img.setPixel(x, y, rgb(40, 30, 20));
    }
  return img;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t residentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return std::size_t(resident) * 4096;
}

HeldToOneCore::HeldToOneCore() : before_(sizeof(cpu_set_t)) {
  cpu_set_t* before = reinterpret_cast<cpu_set_t*>(before_.data());
  if (sched_getaffinity(0, sizeof(cpu_set_t), before) != 0) throw std::runtime_error("sched_getaffinity failed");
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) throw std::runtime_error("sched_setaffinity failed");
}

HeldToOneCore::~HeldToOneCore() {
  sched_setaffinity(0, sizeof(cpu_set_t), reinterpret_cast<const cpu_set_t*>(before_.data()));
}

int HeldToOneCore::coresBefore() const { return CPU_COUNT(reinterpret_cast<const cpu_set_t*>(before_.data())); }
