// The hit counter's loops (face/exact/hit_count.h), built once per vector
// level (face/exact/CMakeLists.txt) for the compiler to vectorise at that
// level's width. Results are integers: every build gives the same counts.
#include <cstddef>
#include <cstdint>

#include "face/exact/hit_count_kernel.h"
#include "image/vector_level.h"

#ifndef OVALFACE_LEVEL
#define OVALFACE_LEVEL Baseline
#endif

void OVALFACE_LEVELED(hitAddRow)(std::uint8_t* __restrict acc, const std::uint8_t* __restrict row, int n) {
  for (int j = 0; j < n; ++j) acc[j] = std::uint8_t(acc[j] + row[j]);
}

void OVALFACE_LEVELED(hitAddShiftedRows)(std::uint8_t* __restrict acc, const std::uint8_t* base,
                    const std::ptrdiff_t* offsets, int rows, int n) {
  int k = 0;
  // Eight rows per pass: one load and store of the accumulator for eight adds.
  for (; k + 8 <= rows; k += 8) {
    const std::uint8_t* __restrict r0 = base + offsets[k];
    const std::uint8_t* __restrict r1 = base + offsets[k + 1];
    const std::uint8_t* __restrict r2 = base + offsets[k + 2];
    const std::uint8_t* __restrict r3 = base + offsets[k + 3];
    const std::uint8_t* __restrict r4 = base + offsets[k + 4];
    const std::uint8_t* __restrict r5 = base + offsets[k + 5];
    const std::uint8_t* __restrict r6 = base + offsets[k + 6];
    const std::uint8_t* __restrict r7 = base + offsets[k + 7];
    for (int j = 0; j < n; ++j) {
      acc[j] = std::uint8_t(acc[j] + ((r0[j] + r1[j]) + (r2[j] + r3[j])) +
                            ((r4[j] + r5[j]) + (r6[j] + r7[j])));
    }
  }
  for (; k < rows; ++k) OVALFACE_LEVELED(hitAddRow)(acc, base + offsets[k], n);
}

void OVALFACE_LEVELED(hitWiden)(std::uint32_t* __restrict wide, const std::uint8_t* __restrict bytes, int n) {
  for (int j = 0; j < n; ++j) wide[j] += bytes[j];
}
