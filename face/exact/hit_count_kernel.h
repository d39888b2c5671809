/*
 * Declares the byte-adding and widening loops under a separate name per vector level, so that one
 * program can hold both builds and pick at run time; the Avx2 ones need a processor with AVX2.
 */
#pragma once
// The hit counter's loops, one build per vector level (hit_count_kernel.cpp).
#include <cstddef>
#include <cstdint>

void hitAddRowBaseline(std::uint8_t* acc, const std::uint8_t* row, int n);
void hitAddShiftedRowsBaseline(std::uint8_t* acc, const std::uint8_t* base, const std::ptrdiff_t* offsets,
                               int rows, int n);
void hitWidenBaseline(std::uint32_t* wide, const std::uint8_t* bytes, int n);
void hitAddRowAvx2(std::uint8_t* acc, const std::uint8_t* row, int n);
void hitAddShiftedRowsAvx2(std::uint8_t* acc, const std::uint8_t* base, const std::ptrdiff_t* offsets, int rows,
                           int n);
void hitWidenAvx2(std::uint32_t* wide, const std::uint8_t* bytes, int n);
