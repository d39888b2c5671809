#pragma once
// Working images and the pixel model every algorithm shares.
//
// - Coordinates are (x, y): x the column from the left, y the row from the top,
//   both from 0; ranges are half-open (x >= width is outside).
// - Pixels are stored as 24-bit blue-green-red triples, tightly packed, whatever
//   the picture file held, so every written colour reads back exactly and every
//   row read is valid. The file's bit depth is kept as information only.
// - A read outside the image gives 0xFFFFFFFF (its red channel reads as 255);
//   a write outside does nothing.
// - An empty image is 0 x 0; every operation on it touches no pixel.
// - Copies are independent values.
// - A new image is black. Large ones take their memory straight from the system
//   as zero pages (black is all-zero bytes), so pixels never written cost neither
//   memory nor time: a file whose header claims a huge picture but holds few
//   pixels stays cheap until the picture is used.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/contract.h"

// 0x00BBGGRR: red in the low byte.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x00000000;
constexpr TColor clWhite = 0x00FFFFFF;
constexpr TColor clRed = 0x000000FF;
constexpr TColor clOutside = 0xFFFFFFFF;

constexpr std::uint8_t redOf(TColor c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t greenOf(TColor c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t blueOf(TColor c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }
constexpr TColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

// Zero-filled bytes; large blocks are mapped from the system untouched.
class PixelMemory {
 public:
  // Granularity of writtenPages().
  static constexpr std::size_t pageBytes = 4096;

  PixelMemory() = default;
  explicit PixelMemory(std::size_t size);
  // Bytes left unset, for a writer that sets every one before anything reads
  // them: memory of an earlier block may be reused (no fresh pages to fault
  // in and clear), and every page counts as written.
  struct Unset {};
  PixelMemory(std::size_t size, Unset);
  PixelMemory(const PixelMemory& other);
  PixelMemory(PixelMemory&& other) noexcept { swap(other); }
  PixelMemory& operator=(PixelMemory other) noexcept {
    swap(other);
    return *this;
  }
  ~PixelMemory();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }

  // One flag per page from data(): false for a page never written, which reads
  // as zero. Reading such a page would make the system back it with memory, so
  // copies and writers ask instead. Empty when unknown (small blocks): treat
  // every page as written.
  std::vector<bool> writtenPages() const;

  friend bool operator==(const PixelMemory& a, const PixelMemory& b);

 private:
  void swap(PixelMemory& other) noexcept;
  bool mapped() const;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool unset_ = false;  // made by the Unset constructor
};

class Bitmap {
 public:
  // Largest number of pixels a working image may hold (2^28, 768 MiB at 24 bits).
  static constexpr std::int64_t maxPixels = std::int64_t(1) << 28;

  Bitmap() = default;
  // A width x height image filled with `fill`; bitsPerPixel is information only.
  // Throws UserError when the size is negative or above maxPixels.
  Bitmap(int width, int height, TColor fill = clBlack, int bitsPerPixel = 24);
  // A width x height image whose pixels are unset, for a producer that writes
  // every pixel before anything reads one: no fill, and the memory of an image
  // freed before may serve again. Throws like the constructor.
  static Bitmap unset(int width, int height, int bitsPerPixel = 24);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  // Bit depth of the file the picture came from (24 for images made in memory).
  int bitsPerPixel() const { return bitsPerPixel_; }
  void setBitsPerPixel(int bits) { bitsPerPixel_ = bits; }

  bool contains(int x, int y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_;
  }
  TColor pixel(int x, int y) const {
    if (!contains(x, y)) return clOutside;
    const std::uint8_t* p = &pixels_[offset(x, y)];
    return rgb(p[2], p[1], p[0]);
  }
  void setPixel(int x, int y, TColor c) {
    if (!contains(x, y)) return;
    std::uint8_t* p = &pixels_[offset(x, y)];
    p[0] = blueOf(c);
    p[1] = greenOf(c);
    p[2] = redOf(c);
  }

  // Row y (0 = top) as 3 * width bytes: pixel x is blue, green, red at 3x, 3x+1, 3x+2.
  // y must lie inside the image (checked: another row would be a silent wrong answer).
  const std::uint8_t* row(int y) const {
    OVALFACE_EXPECTS(y >= 0 && y < height_);
    return &pixels_[offset(0, y)];
  }
  std::uint8_t* row(int y) {
    OVALFACE_EXPECTS(y >= 0 && y < height_);
    return &pixels_[offset(0, y)];
  }
  std::size_t rowBytes() const { return std::size_t(width_) * 3; }

  // Fills every pixel with one colour.
  void fill(TColor c);

  // Row y in consecutive pieces, left to right: piece(bytes, count) with `bytes`
  // null for a run never written since the image was made (zero bytes: black).
  // `written` is pixelPagesWritten(), taken once; a writer can so produce the
  // black of a huge, mostly missing picture without touching its memory.
  std::vector<bool> pixelPagesWritten() const { return pixels_.writtenPages(); }
  template <class Piece>
  void rowPieces(const std::vector<bool>& written, int y, Piece&& piece) const;
  // False when pixel (x, y), inside the image, is known never written (black).
  bool pixelWritten(const std::vector<bool>& written, int x, int y) const {
    return written.empty() || written[offset(x, y) / PixelMemory::pageBytes] ||
           written[(offset(x, y) + 2) / PixelMemory::pageBytes];
  }

  friend bool operator==(const Bitmap&, const Bitmap&) = default;

 private:
  std::size_t offset(int x, int y) const {
    return (std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 3;
  }

  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 24;
  PixelMemory pixels_;
};

template <class Piece>
void Bitmap::rowPieces(const std::vector<bool>& written, int y, Piece&& piece) const {
  const std::size_t begin = offset(0, y), end = begin + rowBytes();
  if (written.empty()) {
    piece(row(y), rowBytes());
    return;
  }
  constexpr std::size_t page = PixelMemory::pageBytes;
  std::size_t at = begin;
  while (at < end) {
    const bool isWritten = written[at / page];
    std::size_t next = std::min(end, (at / page + 1) * page);
    while (next < end && written[next / page] == isWritten) next = std::min(end, next + page);
    piece(isWritten ? pixels_.data() + at : nullptr, next - at);
    at = next;
  }
}
