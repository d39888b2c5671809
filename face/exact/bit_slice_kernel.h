#pragma once
// The counting kernel's builds, one per vector level (bit_slice_kernel.cpp;
// bit_slice.cpp picks one by the level it was given).
#include <cstdint>

#include "face/exact/bit_slice.h"

// Bytes per block (lanes / 8) of each build.
#if defined(__x86_64__) && defined(__GNUC__)
constexpr int kBaselineBlockBytes = 16;
#else
constexpr int kBaselineBlockBytes = 8;
#endif
constexpr int kAvx2BlockBytes = 32;
constexpr int kAvx512BlockBytes = 64;

bool countBlocksBaseline(const BlockCount& job);
bool countBlocksAvx2(const BlockCount& job);
bool countBlocksAvx512(const BlockCount& job);

// Stream words [first, last) of the picture of w x h pixels at `pixels`
// (rows of 3 w bytes), 64 pixels by three compares and three bit gathers.
void packWordsAvx512(const std::uint8_t* pixels, std::int64_t w, std::int64_t h, std::int64_t first,
                     std::int64_t last, std::uint64_t* words);
