// A refused header must be refused before the pixel memory is allocated: this
// program counts every allocation while the decoder reads hostile headers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "image/bmp.h"
#include "image/user_error.h"
#include "tests/support/support.h"

namespace {
std::atomic<std::size_t> largestAllocation{0};
}  // namespace

// The replacements pair malloc with free. They are kept out of line: inlined
// at a delete expression, GCC 12 sees free() given memory from operator new
// and reports a mismatch that the replacement pair does not have.
__attribute__((noinline)) void* operator new(std::size_t size) {
  if (size > largestAllocation) largestAllocation = size;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// A 40-byte-header, 24-bit file of the given size with no pixel data at all.
std::vector<std::uint8_t> headerOnly(std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> f{'B', 'M'};
  put(f, 54, 4);
  put(f, 0, 4);
  put(f, 54, 4);
  put(f, 40, 4);
  put(f, std::uint32_t(width), 4);
  put(f, std::uint32_t(height), 4);
  put(f, 1, 2);
  put(f, 24, 2);
  for (int i = 0; i < 6; ++i) put(f, 0, 4);
  return f;
}

}  // namespace

TEST(BmpAllocation, OversizedHeadersAreRefusedBeforeAllocating) {
  const std::pair<std::int32_t, std::int32_t> sizes[] = {
      {16384, 16385}, {65536, 65536}, {2147483647, 1}, {1, -2147483647 - 1}, {46341, 46341}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const std::vector<std::uint8_t> file = headerOnly(w, h);
    largestAllocation = 0;
    EXPECT_THROW(readBmpInfo(file), UserError);
    EXPECT_THROW(decodeBmp(file), UserError);
    EXPECT_LT(largestAllocation.load(), std::size_t(64) << 10);
  }
}

// A 54-byte file may claim 2^28 pixels (768 MiB): the missing pixels are black
// without being written, so neither the picture nor a copy of it takes memory
// until pixels are set; the pixels that are set read back.
TEST(BmpAllocation, MissingPixelsTakeNoMemoryUntilWritten) {
  const std::vector<std::uint8_t> file = headerOnly(16384, 16384);
  const std::size_t before = residentBytes();
  Bitmap image = decodeBmp(file);
  ASSERT_EQ(image.width(), 16384);
  ASSERT_EQ(image.height(), 16384);
  image.setPixel(16383, 0, clWhite);
  const Bitmap copy = image;
  EXPECT_EQ(copy.pixel(16383, 0), clWhite);
  EXPECT_EQ(copy.pixel(0, 16383), clBlack);
  EXPECT_EQ(image.pixel(8000, 8000), clBlack);
  EXPECT_LT(residentBytes() - before, std::size_t(64) << 20);
}
