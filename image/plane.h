#pragma once
// One value per pixel, row by row: grey levels, masks and scores that live
// beside a picture; and the summed-area table that adds up a box of such
// values in four reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

template <typename T>
class Plane {
 public:
  Plane() = default;
  Plane(int width, int height, T value) { assign(width, height, value); }

  // Every value set to `value`.
  void assign(int width, int height, T value) {
    resize(width, height);
    std::fill_n(values_.get(), std::size_t(width) * std::size_t(height), value);
  }
  // The size changed; the values are left unwritten, for the caller to
  // write. The storage is kept when it is large enough, so a plane reused
  // for smaller pictures costs no fresh memory, and fresh memory is not
  // touched here (its first touch is slow on large pictures).
  void resize(int width, int height) {
    const std::size_t size = std::size_t(width) * std::size_t(height);
    if (size > capacity_) {
      values_ = std::make_unique_for_overwrite<T[]>(size);
      capacity_ = size;
    }
    width_ = width;
    height_ = height;
  }

  int width() const { return width_; }
  int height() const { return height_; }

  T* row(int y) { return values_.get() + std::size_t(y) * std::size_t(width_); }
  const T* row(int y) const { return values_.get() + std::size_t(y) * std::size_t(width_); }
  T& at(int x, int y) { return row(y)[x]; }
  const T& at(int x, int y) const { return row(y)[x]; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::size_t capacity_ = 0;
  std::unique_ptr<T[]> values_;
};

// Summed-area table: the sum over the box [x0, x1) x [y0, y1) in four reads.
// Sums wrap modulo 2^32, which leaves every box sum below 2^32 exact. The
// storage is kept from one build to the next.
class IntegralImage {
 public:
  // The table of value(x, y) for 0 <= x < width, 0 <= y < height.
  template <typename ValueAt>
  void build(int width, int height, ValueAt value) {
    sums_.resize(width + 1, height + 1);
    std::fill_n(sums_.row(0), width + 1, 0u);
    for (int y = 0; y < height; ++y) {
      const std::uint32_t* above = sums_.row(y);
      std::uint32_t* here = sums_.row(y + 1);
      here[0] = 0;
      std::uint32_t line = 0;
      for (int x = 0; x < width; ++x) {
        line += std::uint32_t(value(x, y));
        here[x + 1] = above[x + 1] + line;
      }
    }
  }
  std::int64_t sum(int x0, int y0, int x1, int y1) const {
    return std::uint32_t(sums_.at(x1, y1) - sums_.at(x0, y1) - sums_.at(x1, y0) + sums_.at(x0, y0));
  }

 private:
  Plane<std::uint32_t> sums_;  // (width + 1) x (height + 1), a zero row and column first
};
