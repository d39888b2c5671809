#include "image/bitmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "image/user_error.h"

namespace {

// Below this a block comes from the heap (zeroed there); from it on it is mapped,
// so its pages stay the system's shared zero page until written.
constexpr std::size_t kMapFrom = std::size_t(256) << 10;

// Huge pages need mappings a whole number of them long (the system then also
// aligns them): a few faults per picture instead of one per 4 KiB.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t mappedBytes(std::size_t size) {
  return size >= kHugePage ? (size + kHugePage - 1) / kHugePage * kHugePage : size;
}

std::uint8_t* mapZeroPages(std::size_t size) {
  void* p = mmap(nullptr, mappedBytes(size), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, mappedBytes(size), MADV_HUGEPAGE);
  return static_cast<std::uint8_t*>(p);
}

// Blocks of unset memory go whole huge pages long whatever their size, so even
// a 640 x 480 picture faults in once instead of 225 times; from kMapFrom on
// they are mapped, smaller ones come from the heap.
std::size_t unsetBytes(std::size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

// Mapped unset blocks given back, kept for the next image of the same size (a
// run makes the same maps picture after picture): reusing one costs no page
// faults. At most kKeptBlocks blocks and kKeptBytes bytes; the oldest goes first.
class KeptBlocks {
 public:
  std::uint8_t* take(std::size_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (int i = count_ - 1; i >= 0; --i) {
      if (blocks_[i].bytes != bytes) continue;
      std::uint8_t* p = blocks_[i].data;
      held_ -= bytes;
      std::move(blocks_ + i + 1, blocks_ + count_, blocks_ + i);
      --count_;
      return p;
    }
    return nullptr;
  }
  void give(std::uint8_t* data, std::size_t bytes) {
    if (bytes > kKeptBytes) {
      munmap(data, bytes);
      return;
    }
    Block dropped[kKeptBlocks];
    int drop = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      while (count_ > 0 && (count_ == kKeptBlocks || held_ + bytes > kKeptBytes)) {
        dropped[drop++] = blocks_[0];
        held_ -= blocks_[0].bytes;
        std::move(blocks_ + 1, blocks_ + count_, blocks_);
        --count_;
      }
      blocks_[count_++] = {data, bytes};
      held_ += bytes;
    }
    for (int i = 0; i < drop; ++i) munmap(dropped[i].data, dropped[i].bytes);
  }

 private:
  static constexpr int kKeptBlocks = 4;
  static constexpr std::size_t kKeptBytes = std::size_t(64) << 20;
  struct Block {
    std::uint8_t* data = nullptr;
    std::size_t bytes = 0;
  };
  std::mutex mutex_;
  Block blocks_[kKeptBlocks];
  int count_ = 0;
  std::size_t held_ = 0;
};

// Constant-initialised: nothing runs at start-up, and it outlives every image.
constinit KeptBlocks keptBlocks;

}  // namespace

PixelMemory::PixelMemory(std::size_t size, Unset) : size_(size), unset_(true) {
  if (size == 0) return;
  if (!mapped()) {
    data_ = static_cast<std::uint8_t*>(std::malloc(size));
    if (!data_) throw std::bad_alloc();
    return;
  }
  data_ = keptBlocks.take(unsetBytes(size));
  if (data_) return;
  void* p = mmap(nullptr, unsetBytes(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, unsetBytes(size), MADV_HUGEPAGE);
  data_ = static_cast<std::uint8_t*>(p);
}

PixelMemory::PixelMemory(std::size_t size) : size_(size) {
  if (size == 0) return;
  if (mapped()) {
    data_ = mapZeroPages(size);
  } else {
    data_ = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (!data_) throw std::bad_alloc();
  }
}

PixelMemory::PixelMemory(const PixelMemory& other) {
  const std::vector<bool> written = other.writtenPages();
  if (written.empty()) {
    // Every byte is copied: no zero pages needed.
    PixelMemory copy(other.size_, Unset{});
    swap(copy);
    if (size_) std::memcpy(data_, other.data_, size_);
    return;
  }
  PixelMemory zero(other.size_);
  swap(zero);
  // The new block is already zero: pages never written in the original stay
  // untouched in the copy too.
  for (std::size_t page = 0; page < written.size(); ++page) {
    if (!written[page]) continue;
    const std::size_t at = page * pageBytes;
    std::memcpy(data_ + at, other.data_ + at, std::min(pageBytes, size_ - at));
  }
}

// The kernel's page map says, per virtual page, whether it is present or swapped
// out; a page that is neither was never touched. Unreadable: treat all as written.
std::vector<bool> PixelMemory::writtenPages() const {
  if (!mapped() || unset_) return {};
  const std::size_t pages = (size_ + pageBytes - 1) / pageBytes;
  std::vector<std::uint64_t> entries(pages);
  const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const off_t at = off_t(reinterpret_cast<std::uintptr_t>(data_) / pageBytes * sizeof(std::uint64_t));
  const std::size_t want = pages * sizeof(std::uint64_t);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = pread(fd, reinterpret_cast<char*>(entries.data()) + got, want - got, at + off_t(got));
    if (n <= 0) break;
    got += std::size_t(n);
  }
  close(fd);
  if (got < want) return {};
  constexpr std::uint64_t kPresent = std::uint64_t(1) << 63, kSwapped = std::uint64_t(1) << 62;
  std::vector<bool> written(pages);
  for (std::size_t i = 0; i < pages; ++i) written[i] = (entries[i] & (kPresent | kSwapped)) != 0;
  return written;
}

PixelMemory::~PixelMemory() {
  if (!data_) return;
  if (mapped() && unset_) {
    keptBlocks.give(data_, unsetBytes(size_));
  } else if (mapped()) {
    munmap(data_, mappedBytes(size_));
  } else {
    std::free(data_);
  }
}

bool PixelMemory::mapped() const { return size_ >= kMapFrom; }

void PixelMemory::swap(PixelMemory& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(unset_, other.unset_);
}

bool operator==(const PixelMemory& a, const PixelMemory& b) {
  return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
}

namespace {

void checkSize(int width, int height) {
  if (width < 0 || height < 0 ||
      std::int64_t(width) * std::int64_t(height) > Bitmap::maxPixels) {
    throw UserError("Picture size " + std::to_string(width) + " x " +
                    std::to_string(height) + " is not supported");
  }
}

}  // namespace

Bitmap::Bitmap(int width, int height, TColor fill, int bitsPerPixel)
    : bitsPerPixel_(bitsPerPixel) {
  checkSize(width, height);
  if (width == 0 || height == 0) return;  // keep empty images 0 x 0
  width_ = width;
  height_ = height;
  pixels_ = PixelMemory(std::size_t(width) * std::size_t(height) * 3);  // zero: black
  if (fill != clBlack) this->fill(fill);
}

Bitmap Bitmap::unset(int width, int height, int bitsPerPixel) {
  checkSize(width, height);
  Bitmap image;
  image.bitsPerPixel_ = bitsPerPixel;
  if (width == 0 || height == 0) return image;
  image.width_ = width;
  image.height_ = height;
  image.pixels_ = PixelMemory(std::size_t(width) * std::size_t(height) * 3, PixelMemory::Unset{});
  return image;
}

void Bitmap::fill(TColor c) {
  const std::uint8_t b = blueOf(c), g = greenOf(c), r = redOf(c);
  for (std::size_t i = 0; i < pixels_.size(); i += 3) {
    pixels_[i] = b;
    pixels_[i + 1] = g;
    pixels_[i + 2] = r;
  }
}
