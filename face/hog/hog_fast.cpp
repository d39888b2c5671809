// One pyramid level through the HOG features and the detector's separable
// filters, written for wide vectors: every float operation dlib's AVX2 build
// of extract_fhog_features and float_spatially_filter_image_separable makes,
// in the same order, lane for lane, so every window's response is the one
// dlib's code gives, bit for bit (tests/face/hog_fast_test.cpp; the one
// liberty, a sum started from its first product instead of 0 + it, can only
// change the sign of a zero). But OVALFACE_HOG_WIDTH pixels or feature cells
// an instruction where dlib takes eight, contiguous loads where it gathers
// pixel by pixel, rows on 64-byte lines, the 31 feature planes made three at
// a time and each run through every filter at once, and the buffers kept per
// thread from level to level. Built once per vector level (avx2: 8 lanes,
// avx512: 16; face/hog/CMakeLists.txt), its entry point named per level.
//
// No fused multiply-add anywhere (-ffp-contract=off for the whole build):
// dlib's code rounds every product before it adds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "face/hog/hog_emit.h"
#include "face/hog/hog_scan.h"
#include "image/vector_level.h"

#ifndef OVALFACE_LEVEL
#define OVALFACE_LEVEL Avx2
#endif
#ifdef OVALFACE_LEVEL_AVX512
#define OVALFACE_HOG_WIDTH 16
#else
#define OVALFACE_HOG_WIDTH 8
#endif

namespace {

constexpr int W = OVALFACE_HOG_WIDTH;

template <int N>
struct Lanes {
  typedef float F __attribute__((vector_size(4 * N)));
  typedef int I __attribute__((vector_size(4 * N)));
  typedef unsigned char B __attribute__((vector_size(N)));
};

template <int N>
using VF = typename Lanes<N>::F;
template <int N>
using VI = typename Lanes<N>::I;

// A vector from memory and back, of floats or ints, unaligned.
template <typename V, typename T>
inline V loadVector(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V, typename T>
inline void storeVector(T* p, V v) {
  std::memcpy(p, &v, sizeof v);
}
template <int N>
inline VF<N> load(const float* p) {
  return loadVector<VF<N>>(p);
}
template <int N>
inline void store(float* p, VF<N> v) {
  storeVector(p, v);
}
// N bytes as N ints (one instruction where the processor has it: a
// byte-vector conversion compiles to a byte-by-byte gather).
template <int N>
inline VI<N> loadBytes(const unsigned char* p) {
#if defined(__AVX512F__)
  if constexpr (N == 16)  // (masked: GCC 12 warns on the unmasked form)
    return (VI<N>)_mm512_maskz_cvtepu8_epi32(__mmask16(0xffff), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
#endif
#if defined(__AVX2__)
  if constexpr (N == 8) return (VI<N>)_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
#endif
  typename Lanes<N>::B b;
  std::memcpy(&b, p, sizeof b);
  return __builtin_convertvector(b, VI<N>);
}
// a and b's lanes in turn: a[0], b[0], a[1], b[1], ...
template <int N>
inline void storePairs(float* p, VF<N> a, VF<N> b) {
  if constexpr (N == 16) {
    store<16>(p, __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
    store<16>(p + 16, __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
  } else if constexpr (N == 8) {
    store<8>(p, __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11));
    store<8>(p + 8, __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15));
  } else {
    for (int k = 0; k < N; ++k) p[2 * k] = a[k], p[2 * k + 1] = b[k];
  }
}

template <int N>
inline VF<N> splat(float x) {
  return VF<N>{} + x;
}

template <int N>
inline VF<N> vsqrt(VF<N> v) {
#if defined(__AVX512F__)
  if constexpr (N == 16) return (VF<N>)_mm512_maskz_sqrt_ps(__mmask16(0xffff), (__m512)v);  // (as above)
#endif
#if defined(__AVX__)
  if constexpr (N == 8) return (VF<N>)_mm256_sqrt_ps((__m256)v);
#endif
#if defined(__SSE2__)
  if constexpr (N == 4) return (VF<N>)_mm_sqrt_ps((__m128)v);
#endif
  VF<N> r;
  for (int k = 0; k < N; ++k) r[k] = std::sqrt(v[k]);
  return r;
}

// dlib's unit vectors of the nine orientations, as it stores them (doubles
// rounded to float).
const float kDirX[9] = {float(1.0000), float(0.9397), float(0.7660), float(0.500),  float(0.1736),
                        float(-0.1736), float(-0.5000), float(-0.7660), float(-0.9397)};
const float kDirY[9] = {float(0.0000), float(0.3420), float(0.6428), float(0.8660), float(0.9848),
                        float(0.9848), float(0.8660), float(0.6428), float(0.3420)};

// The gradient's length and its orientation (0-17) for N pixels from `row`
// (the rows above and below `stride` bytes apart), as dlib's vector code
// computes them; its one-pixel code gives the same for any pixel.
template <int N>
inline void gradients(const unsigned char* row, long stride, VF<N>& length, VI<N>& orientation) {
  const VF<N> gx = __builtin_convertvector(loadBytes<N>(row + 1) - loadBytes<N>(row - 1), VF<N>);
  const VF<N> gy = __builtin_convertvector(loadBytes<N>(row + stride) - loadBytes<N>(row - stride), VF<N>);
  length = vsqrt<N>(gx * gx + gy * gy);
  // dlib runs through the orientations in turn, o then its opposite o + 9,
  // keeping a dot product only when it is strictly larger than the best so
  // far (from 0): the first orientation, in o's order, whose |dot| is the
  // largest, o + 9 when that dot is negative, and 0 when every dot is 0.
  // Found here by halving (earlier o kept on ties), not in nine steps each
  // waiting for the one before.
  VF<N> dot[9], size[9];
  VI<N> index[9];
#pragma GCC unroll 9
  for (int o = 0; o < 9; ++o) {
    dot[o] = gx * kDirX[o] + gy * kDirY[o];
    size[o] = dot[o] < 0 ? -dot[o] : dot[o];
    index[o] = VI<N>{} + o;
  }
#pragma GCC unroll 4
  for (int step = 1; step < 9; step *= 2)
#pragma GCC unroll 4
    for (int o = 0; o + step < 9; o += 2 * step) {
      const VI<N> later = size[o + step] > size[o];
      size[o] = later ? size[o + step] : size[o];
      dot[o] = later ? dot[o + step] : dot[o];
      index[o] = later ? index[o + step] : index[o];
    }
  orientation = dot[0] < 0 ? index[0] + 9 : index[0];
}

// The same for one pixel.
inline void gradientOne(const unsigned char* row, long stride, float& length, int& orientation) {
  const float gx = float(int(row[1]) - int(row[-1]));
  const float gy = float(int(row[stride]) - int(row[-stride]));
  length = std::sqrt(gx * gx + gy * gy);
  float bestDot = 0;
  orientation = 0;
  for (int o = 0; o < 9; ++o) {
    const float dot = gx * kDirX[o] + gy * kDirY[o];
    if (dot > bestDot) {
      bestDot = dot;
      orientation = o;
    } else if (-dot > bestDot) {
      bestDot = -dot;
      orientation = o + 9;
    }
  }
}

// Per thread, kept from level to level: growing only, so a thread's later
// (smaller) levels reuse the first one's memory.
struct Buffers {
  std::vector<float> hist;      // 18 planes of (cellsRows + 2) x (cellsCols + 2) bins
  std::vector<float> norm;      // cellsRows x cellsCols
  std::vector<float> blockNn;   // per 2 x 2 block: 0.2 sqrt(energy + eps)
  std::vector<float> blockN;    // 0.1 / that
  std::vector<float> texture;   // 4 planes of hogRows x hogCols: the texture sums
  std::vector<float> features;  // 3 feature planes with the filter's padding
  std::vector<float> scratch;   // one row-filtered plane
  std::vector<float> saliency;  // one response image per filter
  std::vector<float> votes;     // one picture row: each pixel's four votes
  std::vector<int> at;          // and its bin
  std::vector<int> column;      // per picture column: the hist column of its first two votes
  std::vector<float> vx0, vx1;  // per picture column: its horizontal interpolation weights
};

// Beyond this the buffers are let go after each level (levels come largest
// first, so the next needs less): a thread that goes on living (a window's,
// a batch's) keeps at most this much between pictures.
constexpr std::size_t kKeptBufferBytes = std::size_t(64) << 20;

std::size_t bytesOf(const Buffers& b) {
  std::size_t n = 0;
  for (const std::vector<float>* v : {&b.hist, &b.norm, &b.blockNn, &b.blockN, &b.texture, &b.features, &b.scratch,
                                      &b.saliency, &b.votes, &b.vx0, &b.vx1})
    n += v->capacity() * sizeof(float);
  return n + (b.at.capacity() + b.column.capacity()) * sizeof(int);
}

template <typename T>
T* sized(std::vector<T>& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

// Slack after each buffer, so a chunk of lanes may read past the last
// value it uses.
constexpr std::size_t kSlack = 2 * W;

// f(x, lanes) for chunks of W across [0, count): each value is a function
// of its own inputs alone, so the last chunk may start early and overlap
// the one before it; rows narrower than W one value at a time.
template <typename F>
inline void acrossRow(long count, F f) {
  if (count < W) {
    for (long x = 0; x < count; ++x) f(x, std::integral_constant<int, 1>{});
    return;
  }
  for (long x = 0;; x += W) {
    if (x + W >= count) {
      f(count - W, std::integral_constant<int, W>{});
      return;
    }
    f(x, std::integral_constant<int, W>{});
  }
}

// The same in chunks that never overlap (for sums kept across calls), the
// last values one at a time.
template <typename F>
inline void acrossRowOnce(long count, F f) {
  long x = 0;
  for (; x + W <= count; x += W) f(x, std::integral_constant<int, W>{});
  for (; x < count; ++x) f(x, std::integral_constant<int, 1>{});
}

// The orientation histograms of a level's cells and their normalisers, as
// dlib's extract_fhog_features (cell size above 1) builds them; its 31
// features come from here one plane at a time (featurePlanes), so a level
// never holds all 31 at once.
struct Cells {
  int cellsRows = 0, cellsCols = 0, hogRows = 0, hogCols = 0;
  long histCols = 0;
  std::size_t histPlane = 0;
  const float* hist = nullptr;
  const float* blockNn = nullptr;
  const float* blockN = nullptr;
  long blockCols = 0;
  // Bin o of the cell at (r, c) of dlib's hist, which has a cell of
  // padding all round.
  const float* bin(int o, long r) const { return hist + std::size_t(o) * histPlane + std::size_t(r) * histCols; }
};

__attribute__((noinline)) Cells histograms(const unsigned char* pixels, long rows, long cols, long stride,
                                           int cellSize, Buffers& b) {
  Cells k;
  const int cellsRows = int(float(rows) / float(cellSize) + 0.5);
  const int cellsCols = int(float(cols) / float(cellSize) + 0.5);
  if (cellsRows == 0 || cellsCols == 0) return k;
  const int hogRows = std::max(cellsRows - 2, 0), hogCols = std::max(cellsCols - 2, 0);
  if (hogRows == 0 || hogCols == 0) return k;
  k.cellsRows = cellsRows, k.cellsCols = cellsCols, k.hogRows = hogRows, k.hogCols = hogCols;
  k.histCols = cellsCols + 2;
  k.histPlane = std::size_t(cellsRows + 2) * std::size_t(k.histCols);
  float* hist = sized(b.hist, k.histPlane * 18);
  std::fill_n(hist, k.histPlane * 18, 0.0f);
  k.hist = hist;

  const int visibleRows = int(std::min(long(cellsRows) * cellSize, rows) - 1);
  const int visibleCols = int(std::min(long(cellsCols) * cellSize, cols) - 1);
  // dlib's vector code takes x = 1, 9, 17, ... while x < visibleCols - 7;
  // the columns after that go through its one-pixel code, which works out
  // the interpolation in double and rounds its products in another order.
  int vectorEnd = 1;
  while (vectorEnd < visibleCols - 7) vectorEnd += 8;
  int* column = sized(b.column, std::size_t(std::max(visibleCols, 1)));
  float* vx0 = sized(b.vx0, std::size_t(std::max(visibleCols, 1)));
  float* vx1 = sized(b.vx1, std::size_t(std::max(visibleCols, 1)));
  for (int x = 1; x < visibleCols; ++x) {
    if (x < vectorEnd) {
      const float xp = (float(x) + 0.5f) / float(cellSize) + 0.5f;
      column[x] = int(xp);
      vx0[x] = xp - float(column[x]);
      vx1[x] = 1.0f - vx0[x];
    } else {
      const float xp = float((double(x) + 0.5) / double(cellSize) - 0.5);
      const int ixp = int(std::floor(xp));
      column[x] = ixp + 1;
      vx0[x] = xp - float(ixp);
      vx1[x] = float(1.0 - vx0[x]);
    }
  }

  // Per pixel of a row: its bin's offset (orientation plane plus column)
  // and its four votes as two pairs, one for each histogram row: the pair
  // goes to a bin and the one beside it, so each pair is added in one
  // instruction (two lanes, each its own sum).
  const std::size_t rowSlots = std::size_t(std::max(visibleCols, 1)) + W;
  float* votes = sized(b.votes, rowSlots * 4);
  float* upper = votes;                   // per pixel: v11, v10
  float* lower = votes + 2 * rowSlots;    // per pixel: v01, v00
  int* at = sized(b.at, rowSlots);
  for (int y = 1; y < visibleRows; ++y) {
    const float yp = float((double(float(y)) + 0.5) / double(float(cellSize)) - 0.5);
    const int iyp = int(std::floor(yp));
    const float vy0 = yp - float(iyp);
    const float vy1 = float(1.0 - double(vy0));
    const unsigned char* row = pixels + long(y) * stride;
    int x = 1;
    for (; x + W <= vectorEnd; x += W) {
      VF<W> v;
      VI<W> o;
      gradients<W>(row + x, stride, v, o);
      const VF<W> a1 = load<W>(vx1 + x) * v, a0 = load<W>(vx0 + x) * v;
      storePairs<W>(upper + 2 * x, vy1 * a1, vy1 * a0);
      storePairs<W>(lower + 2 * x, vy0 * a1, vy0 * a0);
      storeVector(at + x, o * int(k.histPlane) + loadVector<VI<W>>(column + x));
    }
    for (; x < visibleCols; ++x) {
      float v;
      int o;
      gradientOne(row + x, stride, v, o);
      float* u = upper + 2 * x;
      float* l = lower + 2 * x;
      if (x < vectorEnd) {
        const float a1 = vx1[x] * v, a0 = vx0[x] * v;
        u[0] = vy1 * a1, l[0] = vy0 * a1, u[1] = vy1 * a0, l[1] = vy0 * a0;
      } else {
        u[0] = vy1 * vx1[x] * v, l[0] = vy0 * vx1[x] * v, u[1] = vy1 * vx0[x] * v, l[1] = vy0 * vx0[x] * v;
      }
      at[x] = o * int(k.histPlane) + column[x];
    }
    // The votes in dlib's order, pixel by pixel: each histogram bin sums
    // its votes in the order the pixels come.
    float* top = hist + std::size_t(iyp + 1) * std::size_t(k.histCols);
    float* bottom = top + k.histCols;
    for (x = 1; x < visibleCols; ++x) {
      const std::size_t i = std::size_t(at[x]);
      store<2>(top + i, load<2>(top + i) + load<2>(upper + 2 * x));
      store<2>(bottom + i, load<2>(bottom + i) + load<2>(lower + 2 * x));
    }
  }

  // Each cell's energy: the sum over orientations, in order.
  const std::size_t cells = std::size_t(cellsRows) * std::size_t(cellsCols);
  float* norm = sized(b.norm, cells);
  for (int r = 0; r < cellsRows; ++r) {
    float* n = norm + std::size_t(r) * cellsCols;
    acrossRow(cellsCols, [&](long c, auto lanes) {
      constexpr int N = decltype(lanes)::value;
      VF<N> e = splat<N>(0);
      for (int o = 0; o < 9; ++o) {
        const VF<N> s = load<N>(k.bin(o, r + 1) + c + 1) + load<N>(k.bin(o + 9, r + 1) + c + 1);
        e += s * s;
      }
      store<N>(n + c, e);
    });
  }
  // Each 2 x 2 block's normaliser, summed as dlib's four lanes sum it.
  const float eps = 0.0001;
  k.blockCols = cellsCols - 1;
  float* blockNn = sized(b.blockNn, std::size_t(cellsRows - 1) * std::size_t(k.blockCols));
  float* blockN = sized(b.blockN, std::size_t(cellsRows - 1) * std::size_t(k.blockCols));
  for (int r = 0; r + 1 < cellsRows; ++r) {
    const float* n0 = norm + std::size_t(r) * cellsCols;
    const float* n1 = n0 + cellsCols;
    float* nn = blockNn + std::size_t(r) * k.blockCols;
    float* nv = blockN + std::size_t(r) * k.blockCols;
    acrossRow(k.blockCols, [&](long c, auto lanes) {
      constexpr int N = decltype(lanes)::value;
      const VF<N> e = (((load<N>(n0 + c) + load<N>(n0 + c + 1)) + load<N>(n1 + c)) + load<N>(n1 + c + 1)) + eps;
      const VF<N> root = 0.2f * vsqrt<N>(e);
      store<N>(nn + c, root);
      store<N>(nv + c, 0.1f / root);
    });
  }
  k.blockNn = blockNn;
  k.blockN = blockN;
  return k;
}

// The padded feature planes the filters read: each rows x cols, zero
// outside the cells' own hogRows x hogCols from (rowOffset, colOffset).
struct PlaneShape {
  long rows, cols;
  int rowOffset, colOffset;
  long stride;  // floats from a row to the next: a whole number of 64-byte lines
  std::size_t size() const { return std::size_t(rows) * std::size_t(stride); }
};

// Rows a whole number of 64-byte lines apart: a vector of 16 from a
// line's start is one load, not two.
constexpr long kLine = 16;
inline long lineStride(long cols) { return (cols + kLine - 1) / kLine * kLine; }

// n floats (and the slack) from a 64-byte boundary, in v.
inline float* aligned(std::vector<float>& v, std::size_t n) {
  float* base = sized(v, n + kLine + kSlack);
  return reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(base) + 63) & ~std::uintptr_t(63));
}

// Feature planes of dlib's fhog, each handed to use(index, plane) in order
// 0..30, the plane valid until the next call: contrast-sensitive bins three
// at a time (as dlib sums their texture), then the contrast-insensitive and
// the texture planes one at a time. Per cell, every value is what dlib's
// SSE4.1 code computes: four normalisations, each min(bin, nn) * n, summed
// as its dot product sums (pairs first).
template <typename Use>
__attribute__((noinline)) void featurePlanes(const Cells& k, const PlaneShape& shape, Buffers& b, Use use) {
  const std::size_t planeSize = shape.size();
  float* planes = aligned(b.features, planeSize * 3);
  std::fill_n(planes, planeSize * 3, 0.0f);  // the padding; the cells are written below
  const std::size_t cells = std::size_t(k.hogRows) * std::size_t(k.hogCols);
  float* texture = sized(b.texture, cells * 4);
  const float textureScale = float(2 * 0.2357);
  // One row of cells: blocks round each cell in dlib's lane order.
  struct Row {
    const float* nn[4];
    const float* nv[4];
    std::size_t out;  // the row's first cell in a padded plane
  };
  const auto rowOf = [&](int y) {
    const float* nn = k.blockNn;
    const float* nv = k.blockN;
    const std::size_t bc = std::size_t(k.blockCols);
    return Row{{nn + std::size_t(y + 1) * bc + 1, nn + std::size_t(y) * bc + 1, nn + std::size_t(y + 1) * bc,
                nn + std::size_t(y) * bc},
               {nv + std::size_t(y + 1) * bc + 1, nv + std::size_t(y) * bc + 1, nv + std::size_t(y + 1) * bc,
                nv + std::size_t(y) * bc},
               std::size_t(y + shape.rowOffset) * std::size_t(shape.stride) + std::size_t(shape.colOffset)};
  };
  for (int o = 0; o < 18; o += 3) {
    for (int y = 0; y < k.hogRows; ++y) {
      const Row row = rowOf(y);
      float* t = texture + std::size_t(y) * k.hogCols;
      acrossRowOnce(k.hogCols, [&](long x, auto lanes) {
        constexpr int N = decltype(lanes)::value;
        VF<N> h[3][4];
        for (int i = 0; i < 3; ++i) {
          const VF<N> hist = load<N>(k.bin(o + i, y + 2) + x + 2);
          for (int q = 0; q < 4; ++q) {
            const VF<N> n = load<N>(row.nn[q] + x);
            h[i][q] = (hist < n ? hist : n) * load<N>(row.nv[q] + x);
          }
          store<N>(planes + std::size_t(i) * planeSize + row.out + x, (h[i][0] + h[i][1]) + (h[i][2] + h[i][3]));
        }
        for (int q = 0; q < 4; ++q) {
          const VF<N> sum = (h[0][q] + h[1][q]) + h[2][q];
          float* tq = t + std::size_t(q) * cells + x;
          store<N>(tq, o == 0 ? sum : load<N>(tq) + sum);
        }
      });
    }
    for (int i = 0; i < 3; ++i) use(o + i, planes + std::size_t(i) * planeSize);
  }
  for (int o = 0; o < 9; ++o) {
    for (int y = 0; y < k.hogRows; ++y) {
      const Row row = rowOf(y);
      acrossRow(k.hogCols, [&](long x, auto lanes) {
        constexpr int N = decltype(lanes)::value;
        const VF<N> s = load<N>(k.bin(o, y + 2) + x + 2) + load<N>(k.bin(o + 9, y + 2) + x + 2);
        VF<N> m[4];
        for (int q = 0; q < 4; ++q) {
          const VF<N> n = load<N>(row.nn[q] + x);
          m[q] = (s < n ? s : n) * load<N>(row.nv[q] + x);
        }
        store<N>(planes + row.out + x, (m[0] + m[1]) + (m[2] + m[3]));
      });
    }
    use(18 + o, planes);
  }
  for (int q = 0; q < 4; ++q) {
    for (int y = 0; y < k.hogRows; ++y) {
      const float* t = texture + std::size_t(q) * cells + std::size_t(y) * k.hogCols;
      float* out = planes + rowOf(y).out;
      for (int x = 0; x < k.hogCols; ++x) out[x] = t[x] * textureScale;
    }
    use(27 + q, planes);
  }
}

// dlib's float_spatially_filter_image_separable, one chunk of N output
// columns: three running sums over the taps, then the first plus the sum of
// the other two. Taps: the filter's length when known when compiling (the
// loops unroll and the taps stay in registers), 0 when not.
template <int N, int Taps>
inline VF<N> filterChunk(const float* in, long step, const float* taps, long count) {
  if constexpr (Taps > 0) count = Taps;
  // dlib's sums start at 0 and add the first product; starting from the
  // product is the same value (0 + x is x, but for the sign of a zero, which
  // no later sum or comparison sees) and three additions fewer.
  VF<N> s1 = splat<N>(0), s2 = splat<N>(0), s3 = splat<N>(0);
  long n = 0;
  if (count >= 3) {
    s1 = load<N>(in) * taps[0];
    s2 = load<N>(in + step) * taps[1];
    s3 = load<N>(in + 2 * step) * taps[2];
    n = 3;
  }
  for (; n < count - 2; n += 3) {
    s1 += load<N>(in + n * step) * taps[n];
    s2 += load<N>(in + (n + 1) * step) * taps[n + 1];
    s3 += load<N>(in + (n + 2) * step) * taps[n + 2];
  }
  for (; n < count; ++n) s1 += load<N>(in + n * step) * taps[n];
  return s1 + (s2 + s3);
}

#if defined(__AVX512F__)
// Sixteen floats from `n` past a line's start, from that line and the next.
template <int n>
inline VF<16> shifted(__m512 lo, __m512 hi) {
  if constexpr (n == 0) return (VF<16>)lo;
  else if constexpr (n == 16) return (VF<16>)hi;
  else
    return (VF<16>)_mm512_castsi512_ps(
        _mm512_maskz_alignr_epi32(__mmask16(0xffff), _mm512_castps_si512(hi), _mm512_castps_si512(lo), n));
}

template <std::size_t... I>
inline void products(VF<16>* p, __m512 lo, __m512 hi, const float* taps, std::index_sequence<I...>) {
  ((p[I] = shifted<int(I)>(lo, hi) * taps[I]), ...);
}

// filterChunk's row filter of 16 columns from a line's start: the inputs
// each tap reads are the two lines shifted (each unaligned load would cross
// a line), the same products summed in the same order.
template <int Taps>
inline VF<16> rowChunkFromLine(const float* in, const float* taps) {
  static_assert(Taps > 0 && Taps <= 16);
  const __m512 lo = _mm512_load_ps(in), hi = _mm512_load_ps(in + 16);
  VF<16> p[Taps];
  products(p, lo, hi, taps, std::make_index_sequence<Taps>{});
  VF<16> s1 = splat<16>(0), s2 = splat<16>(0), s3 = splat<16>(0);
  int n = 0;
  if constexpr (Taps >= 3) {
    s1 = p[0], s2 = p[1], s3 = p[2];
    n = 3;
  }
  for (; n < Taps - 2; n += 3) {
    s1 += p[n];
    s2 += p[n + 1];
    s3 += p[n + 2];
  }
  for (; n < Taps; ++n) s1 += p[n];
  return s1 + (s2 + s3);
}
#endif

// Columns [first, vectorEnd) in chunks of W and of 8 (dlib's chunks are 8
// wide and [first, vectorEnd) a whole number of them), then the one-column
// code up to end: out(c) = f(c), or out(c) += f(c) when adding.
template <typename Chunk, typename One>
inline void filterRow(float* out, long first, long vectorEnd, long end, bool add, Chunk chunk, One one) {
  long c = first;
  for (; c + W <= vectorEnd; c += W) {
    VF<W> v = chunk(c, std::integral_constant<int, W>{});
    if (add) v += load<W>(out + c);
    store<W>(out + c, v);
  }
  if constexpr (W > 8) {
    for (; c + 8 <= vectorEnd; c += 8) {
      VF<8> v = chunk(c, std::integral_constant<int, 8>{});
      if (add) v += load<8>(out + c);
      store<8>(out + c, v);
    }
  }
  // dlib's one-column code for the last (at most 7) columns, eight at a
  // time all the same: the lanes past `end` read the buffers' slack and are
  // dropped.
  if (c < end) {
    const VF<8> v = one(c);
    for (long k = 0; k < end - c; ++k) out[c + k] = add ? out[c + k] + v[k] : v[k];
  }
}

// The separable filter's one-column code: one running sum.
template <int Taps>
inline VF<8> filterOne(const float* in, long step, const float* taps, long count) {
  if constexpr (Taps > 0) count = Taps;
  if (count == 0) return splat<8>(0);
  VF<8> s = load<8>(in) * taps[0];  // (dlib's 0 + the first product)
  for (long n = 1; n < count; ++n) s += load<8>(in + n * step) * taps[n];
  return s;
}

struct Area {
  long top = 0, left = 0, bottom = -1, right = -1;
};

// saliency (+)= the plane filtered by one separable term; the area of
// whole windows, as dlib returns it.
// `in`: rows x cols, `inStride` apart, its rows on line boundaries;
// `scratch` and `saliency`: `stride` apart, their column firstCol (half the
// row filter's length) on a line boundary (firstColLead).
template <int RowTaps, int ColTaps>
Area filterSeparableTaps(const float* in, long rows, long cols, long inStride, const std::vector<float>& rowTaps,
                         const std::vector<float>& colTaps, float* scratch, float* saliency, long stride,
                         bool add) {
  const long rowCount = long(rowTaps.size()), colCount = long(colTaps.size());
  const long firstRow = colCount / 2, firstCol = rowCount / 2;
  const long lastRow = rows - (colCount - 1) / 2, lastCol = cols - (rowCount - 1) / 2;
  long vectorEnd = firstCol;
  while (vectorEnd < lastCol - 7) vectorEnd += 8;
  const float* rt = rowTaps.data();
  const float* ct = colTaps.data();
  // Row by row: each output row as soon as the rows it reads are
  // filtered, so those stay in the cache.
  for (long k = 0; k < rows; ++k) {
    const float* src = in + k * inStride - firstCol;
    filterRow(
        scratch + k * stride, firstCol, vectorEnd, lastCol, false,
        [&](long c, auto n) {
          constexpr int N = decltype(n)::value;
#if defined(__AVX512F__)
          // (c - firstCol is a whole number of 16: src + c starts a line)
          if constexpr (N == 16 && RowTaps > 0 && RowTaps <= 16) return rowChunkFromLine<RowTaps>(src + c, rt);
#endif
          return filterChunk<N, RowTaps>(src + c, 1, rt, rowCount);
        },
        [&](long c) { return filterOne<RowTaps>(src + c, 1, rt, rowCount); });
    const long r = k - (colCount - 1) + firstRow;
    if (r < firstRow || r >= lastRow) continue;
    const float* from = scratch + (r - firstRow) * stride;
    filterRow(
        saliency + r * stride, firstCol, vectorEnd, lastCol, add,
        [&](long c, auto n) { return filterChunk<decltype(n)::value, ColTaps>(from + c, stride, ct, colCount); },
        [&](long c) { return filterOne<ColTaps>(from + c, stride, ct, colCount); });
  }
  return Area{firstRow, firstCol, lastRow - 1, lastCol - 1};
}

// The model's filters are 10 x 10 cells: that size unrolled, any other as
// it comes.
__attribute__((noinline)) Area filterSeparable(const float* in, long rows, long cols, long inStride,
                                               const std::vector<float>& rowTaps, const std::vector<float>& colTaps,
                                               float* scratch, float* saliency, long stride, bool add) {
  if (rowTaps.size() == 10 && colTaps.size() == 10)
    return filterSeparableTaps<10, 10>(in, rows, cols, inStride, rowTaps, colTaps, scratch, saliency, stride, add);
  return filterSeparableTaps<0, 0>(in, rows, cols, inStride, rowTaps, colTaps, scratch, saliency, stride, add);
}

// Floats in front of a filter's responses (and its scratch) so that its
// column firstCol, half its row filter's length, starts a line.
inline long firstColLead(const HogFilter& f) { return (kLine - (f.cols / 2) % kLine) % kLine; }

}  // namespace

bool OVALFACE_LEVELED(hogFastScan)(const HogScanJob& job) {
  const HogGeometry& g = *job.geometry;
  // dlib filters whole (not by separable terms) when a filter has many
  // terms; that form is not here: the caller runs dlib's own code.
  for (const HogFilter& f : *job.filters) {
    std::size_t terms = 0;
    for (const auto& t : f.rowTerms) terms += t.size();
    if (f.rowTerms.size() != 31 || double(terms) > double(f.full.size()) * std::min(f.rows, f.cols) / 3.0)
      return false;
  }
  thread_local Buffers buffers;
  const Cells cells = histograms(job.pixels, job.rows, job.cols, job.stride, g.cellSize, buffers);
  if (!cells.hist) return true;
  const long planeCols = cells.hogCols + g.colsPadding - 1;
  const PlaneShape shape{cells.hogRows + g.rowsPadding - 1, planeCols, (g.rowsPadding - 1) / 2,
                         (g.colsPadding - 1) / 2, lineStride(planeCols)};
  const std::size_t filters = job.filters->size();
  // Each filter's responses (and the scratch) `stride` apart, a line more
  // than the plane's so that the lead fits.
  const long stride = shape.stride + kLine;
  const std::size_t responseSize = std::size_t(shape.rows) * std::size_t(stride) + kLine;
  float* scratchBase = aligned(buffers.scratch, responseSize);
  float* saliency = aligned(buffers.saliency, responseSize * filters);
  const auto response = [&](std::size_t i) {
    return saliency + responseSize * i + firstColLead((*job.filters)[i]);
  };
  // Plane by plane, every filter's terms on it: each response sums its
  // terms in dlib's order (planes in turn, a plane's terms in turn).
  std::vector<Area> areas(filters);
  std::vector<char> started(filters, 0);
  featurePlanes(cells, shape, buffers, [&](int p, const float* plane) {
    for (std::size_t i = 0; i < filters; ++i) {
      const HogFilter& f = (*job.filters)[i];
      for (std::size_t t = 0; t < f.rowTerms[std::size_t(p)].size(); ++t) {
        areas[i] = filterSeparable(plane, shape.rows, shape.cols, shape.stride, f.rowTerms[std::size_t(p)][t],
                                   f.colTerms[std::size_t(p)][t], scratchBase + firstColLead(f), response(i),
                                   stride, started[i]);
        started[i] = 1;
      }
    }
  });
  for (std::size_t i = 0; i < filters; ++i)
    hogEmitWindows(job, int(i), response(i), stride, areas[i].top, areas[i].left, areas[i].bottom,
                   areas[i].right);
  if (bytesOf(buffers) > kKeptBufferBytes) buffers = Buffers{};
  return true;
}
