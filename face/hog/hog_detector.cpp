#include "face/hog/hog_detector.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <dlib/image_processing/object_detector.h>
#include <dlib/image_processing/scan_fhog_pyramid.h>
#include <dlib/image_transforms/interpolation.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define OVALFACE_HOG_RESIZE_AVX2 1
#endif
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

#include "face/box_ellipse.h"
#include "face/hog/hog_gate.h"
#include "face/hog/hog_model.h"
#include "face/hog/hog_scan.h"
#include "image/parallel.h"
#include "image/user_error.h"

#ifndef OVALFACE_DATADIR
#define OVALFACE_DATADIR "share"
#endif

namespace {

constexpr const char* kModelFile = "hog_frontal_face.dat";

// The detector's 80 x 80 window holds a face whose ellipse is about 38 px
// half-width (face/box_ellipse.h: 0.47 of the box's width).
constexpr double kWindowHalfWidth = kHogEllipse.halfWidth * 80;
// Default least face half-width: one doubling of the picture, as dlib's
// example does, finds faces from about 19 px.
constexpr int kDefaultMinSize = 20;
// The picture is doubled at most this often, and never beyond this many pixels.
constexpr int kMaxDoublings = 3;
constexpr long kMaxScanPixels = 1L << 27;
constexpr int kMostScanThreads = 6;

std::string exeFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

std::shared_ptr<const HogModel> sharedModel() {
  static std::mutex mutex;
  static std::shared_ptr<const HogModel> model;
  std::lock_guard<std::mutex> lock(mutex);
  if (model) return model;
  const std::string path = hogModelPath();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UserError("Cannot read the face model " + path);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) throw UserError("Cannot read the face model " + path);
  HogModel read;
  try {
    read = hogModelFromBytes(bytes);
  } catch (const std::exception& e) {
    throw UserError("The face model " + path + " is not valid: " + e.what());
  }
  model = std::make_shared<const HogModel>(std::move(read));
  return model;
}

using ScanFunction = void (*)(const HogScanJob&);

// The vector levels run the wide scan (same responses as dlib's AVX2 build,
// bit for bit); dlib's own code where a model needs its whole-filter form.
// The baseline is dlib's own code throughout: the plain reference.
#if defined(__x86_64__) && defined(__GNUC__)
void scanAvx2(const HogScanJob& job) {
  if (!hogFastScanAvx2(job)) hogScanAvx2(job);
}
void scanAvx512(const HogScanJob& job) {
  if (!hogFastScanAvx512(job)) hogScanAvx512(job);
}
#else
void scanAvx2(const HogScanJob& job) { hogScanAvx2(job); }
void scanAvx512(const HogScanJob& job) { hogScanAvx512(job); }
#endif

ScanFunction scanFor(HogVectorLevel level) {
  switch (level) {
    case HogVectorLevel::baseline: return hogScanBaseline;
    case HogVectorLevel::avx2: return scanAvx2;
    case HogVectorLevel::avx512: return scanAvx512;
    case HogVectorLevel::best: break;
  }
  return nullptr;
}

HogVectorLevel resolve(HogVectorLevel level) {
  // The widest the processor runs: the wide scan takes 16 lanes with AVX-512.
  if (level != HogVectorLevel::best) return level;
  if (hogVectorLevelSupported(HogVectorLevel::avx512)) return HogVectorLevel::avx512;
  if (hogVectorLevelSupported(HogVectorLevel::avx2)) return HogVectorLevel::avx2;
  return HogVectorLevel::baseline;
}

struct LevelHits {
  std::vector<std::vector<HogHit>> perFilter;
  // With a score picture: every window's confidence (response minus its
  // filter's bias), each filter's in turn.
  std::vector<std::pair<float, HogHit>> windows;
  const std::vector<HogFilter>* filters = nullptr;
};

void collect(void* context, int filter, const HogHit& hit) {
  static_cast<LevelHits*>(context)->perFilter[std::size_t(filter)].push_back(hit);
}

void collectWindow(void* context, int filter, const HogHit& hit) {
  auto* h = static_cast<LevelHits*>(context);
  h->windows.emplace_back(float(hit.response - (*h->filters)[std::size_t(filter)].bias), hit);
}

// The best confidence over sizes and filters at each picture position, per
// thousand (negative confidences as 0): each window paints the square of one
// feature cell around its centre, in picture pixels.
ScoreGrid scoreGrid(int width, int height, const std::vector<LevelHits>& hits, int cellSize, int doublings) {
  ScoreGrid grid;
  grid.width = width;
  grid.height = height;
  grid.best.assign(std::size_t(width) * std::size_t(height), -1);
  dlib::pyramid_down<6> pyr;
  for (std::size_t l = 0; l < hits.size(); ++l) {
    const dlib::rectangle cell = pyr.rect_up(dlib::rectangle(0, 0, cellSize - 1, cellSize - 1), (unsigned)l);
    const double half = double(cell.width()) / double(1 << doublings) / 2;
    for (const auto& [confidence, hit] : hits[l].windows) {
      const dlib::rectangle r = pyr.rect_up(dlib::rectangle(hit.left, hit.top, hit.right, hit.bottom), (unsigned)l);
      const double cx = (r.left() + r.right()) / 2.0 / double(1 << doublings);
      const double cy = (r.top() + r.bottom()) / 2.0 / double(1 << doublings);
      const auto value = std::int16_t(std::clamp(std::lround(double(confidence) * 1000), 0L, 32767L));
      const int x0 = std::max(0, int(std::floor(cx - half))), x1 = std::min(width - 1, int(std::ceil(cx + half)));
      const int y0 = std::max(0, int(std::floor(cy - half))), y1 = std::min(height - 1, int(std::ceil(cy + half)));
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          std::int16_t& g = grid.best[std::size_t(y) * std::size_t(width) + std::size_t(x)];
          g = std::max(g, value);
        }
    }
  }
  return grid;
}

// Where each output column of dlib's bilinear resize of a grey picture
// (resize_image) reads its input, computed once per picture size exactly as
// resize_image computes it on every row: four columns at a time while the
// right neighbours stay inside, then one by one.
struct ColumnPlan {
  long groups = 0;                       // columns [0, 4 groups) go four at a time
  std::vector<dlib::int32> left, right;  // four per group
  std::vector<float> lrFrac, invLrFrac;  // four per group
  std::vector<long> tailLeft, tailRight;  // one per column after the groups
  std::vector<float> tailLrFrac;
  // Groups [0, wideTo) (an even count) in the eight-wide code's form: per
  // pair of groups, the first left column, and where each of the eight
  // columns' left (bytes 0-7) and right (bytes 8-15) neighbours lie in the
  // sixteen bytes from it, all inside the row.
  long wideTo = 0;
  std::vector<long> wideBase;
  std::vector<unsigned char> wideShuffle;
};

ColumnPlan planColumns(long inCols, long outCols) {
  using dlib::simd4f;
  using dlib::simd4i;
  ColumnPlan plan;
  const double x_scale = (inCols - 1) / (double)std::max<long>((outCols - 1), 1);
  double x = -4 * x_scale;
  const simd4f _x_scale = 4 * x_scale;
  simd4f _x(x, x + x_scale, x + 2 * x_scale, x + 3 * x_scale);
  long c = 0;
  for (;; c += 4) {
    _x += _x_scale;
    simd4i left = simd4i(_x);
    simd4f _lr_frac = _x - left;
    simd4f _inv_lr_frac = 1 - _lr_frac;
    simd4i right = left + 1;
    dlib::int32 fleft[4], fright[4];
    left.store(fleft);
    right.store(fright);
    if (fright[3] >= inCols) break;
    float lr[4], inv[4];
    _lr_frac.store(lr);
    _inv_lr_frac.store(inv);
    plan.left.insert(plan.left.end(), fleft, fleft + 4);
    plan.right.insert(plan.right.end(), fright, fright + 4);
    plan.lrFrac.insert(plan.lrFrac.end(), lr, lr + 4);
    plan.invLrFrac.insert(plan.invLrFrac.end(), inv, inv + 4);
  }
  plan.groups = c / 4;
  for (long g = 0; g + 2 <= plan.groups; g += 2) {
    const long base = plan.left[std::size_t(4 * g)];
    if (base + 16 > inCols || plan.right[std::size_t(4 * g + 7)] - base > 15) break;
    plan.wideBase.push_back(base);
    for (int k = 0; k < 8; ++k) plan.wideShuffle.push_back((unsigned char)(plan.left[std::size_t(4 * g + k)] - base));
    for (int k = 0; k < 8; ++k) plan.wideShuffle.push_back((unsigned char)(plan.right[std::size_t(4 * g + k)] - base));
    plan.wideTo = g + 2;
  }
  x = -x_scale + c * x_scale;
  for (; c < outCols; ++c) {
    x += x_scale;
    const long left = static_cast<long>(std::floor(x));
    plan.tailLeft.push_back(left);
    plan.tailRight.push_back(std::min(left + 1, inCols - 1));
    plan.tailLrFrac.push_back(float(x - left));
  }
  return plan;
}

#ifdef OVALFACE_HOG_RESIZE_AVX2
// Groups [from, to) (an even count, within the plan's wideTo) of one row as resizeRows's four-wide
// code computes them, eight columns at a time: the same float products and
// sums in the same order (no fused multiply-add: this code is built for AVX2
// alone), and dlib's rounding (the float plus 0.5 in double, truncated) as
// its float equivalent: the truncated value, plus one when what it dropped
// is half or more (exact for the non-negative values a resize makes).
__attribute__((target("avx2"))) void resizeGroupsAvx2(const unsigned char* inTop, const unsigned char* inBottom,
                                                      unsigned char* row, const ColumnPlan& plan, long from, long to,
                                                      float tbFrac, float invTbFrac) {
  const __m256 tb = _mm256_set1_ps(tbFrac), invTb = _mm256_set1_ps(invTbFrac);
  const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
  for (long g = from; g < to; g += 2) {
    const std::size_t at = std::size_t(4 * g);
    const long base = plan.wideBase[std::size_t(g / 2)];
    const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&plan.wideShuffle[std::size_t(8 * g)]));
    const __m128i top = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inTop + base)), shuffle);
    const __m128i bottom =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inBottom + base)), shuffle);
    const __m256 tl = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(top));
    const __m256 tr = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(top, 8)));
    const __m256 bl = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bottom));
    const __m256 br = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(bottom, 8)));
    const __m256 lr = _mm256_loadu_ps(&plan.lrFrac[at]);
    const __m256 invLr = _mm256_loadu_ps(&plan.invLrFrac[at]);
    const __m256 tlf = _mm256_mul_ps(invTb, invLr);
    const __m256 trf = _mm256_mul_ps(invTb, lr);
    const __m256 blf = _mm256_mul_ps(tb, invLr);
    const __m256 brf = _mm256_mul_ps(tb, lr);
    const __m256 v = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(tlf, tl), _mm256_mul_ps(trf, tr)), _mm256_mul_ps(blf, bl)),
        _mm256_mul_ps(brf, br));
    const __m256 whole = _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 up = _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(v, whole), half, _CMP_GE_OQ), one);
    const __m256i n = _mm256_cvttps_epi32(_mm256_add_ps(whole, up));
    const __m256i words = _mm256_packus_epi32(n, n);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const int lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
    const int hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    std::memcpy(row + at, &lo, 4);
    std::memcpy(row + at + 4, &hi, 4);
  }
}
#endif

// Rows [first, last) of `out` resized from `in` exactly as dlib's
// resize_image resizes a grey picture (its bilinear code for grey pixels,
// operation for operation, with each row's position summed the same way and
// the columns' from the plan), so that bands of rows can be resized on
// separate threads, and the columns' positions are worked out once, not on
// every row. dlib's pyramid_up and pyramid_down<6> both resize this way.
void resizeRows(const dlib::array2d<unsigned char>& in, dlib::array2d<unsigned char>& out, long first, long last,
                const ColumnPlan& plan, bool avx2) {
  using dlib::simd4f;
  const double y_scale = (in.nr() - 1) / (double)std::max<long>((out.nr() - 1), 1);
  double y = -y_scale;
  for (long r = 0; r < first; ++r) y += y_scale;
  for (long r = first; r < last; ++r) {
    y += y_scale;
    const long top = static_cast<long>(std::floor(y));
    const long bottom = std::min(top + 1, in.nr() - 1);
    const double tb_frac = y - top;
    const simd4f _tb_frac = tb_frac;
    const simd4f _inv_tb_frac = 1 - tb_frac;
    const unsigned char* inTop = &in[top][0];
    const unsigned char* inBottom = &in[bottom][0];
    unsigned char* row = &out[r][0];
    // The groups the eight-wide code takes, when it runs.
    long wideFrom = plan.groups, wideTo = plan.groups;
#ifdef OVALFACE_HOG_RESIZE_AVX2
    if (avx2) {
      wideFrom = 0;
      wideTo = plan.wideTo;
      resizeGroupsAvx2(inTop, inBottom, row, plan, wideFrom, wideTo, float(tb_frac), float(1 - tb_frac));
    }
#endif
    for (long g = 0; g < plan.groups; ++g) {
      if (g == wideFrom) g = wideTo;
      if (g == plan.groups) break;
      const dlib::int32* fleft = &plan.left[std::size_t(4 * g)];
      const dlib::int32* fright = &plan.right[std::size_t(4 * g)];
      simd4f _lr_frac, _inv_lr_frac;
      _lr_frac.load(&plan.lrFrac[std::size_t(4 * g)]);
      _inv_lr_frac.load(&plan.invLrFrac[std::size_t(4 * g)]);
      simd4f tlf = _inv_tb_frac * _inv_lr_frac;
      simd4f trf = _inv_tb_frac * _lr_frac;
      simd4f blf = _tb_frac * _inv_lr_frac;
      simd4f brf = _tb_frac * _lr_frac;
      simd4f tl(inTop[fleft[0]], inTop[fleft[1]], inTop[fleft[2]], inTop[fleft[3]]);
      simd4f tr(inTop[fright[0]], inTop[fright[1]], inTop[fright[2]], inTop[fright[3]]);
      simd4f bl(inBottom[fleft[0]], inBottom[fleft[1]], inBottom[fleft[2]], inBottom[fleft[3]]);
      simd4f br(inBottom[fright[0]], inBottom[fright[1]], inBottom[fright[2]], inBottom[fright[3]]);
      simd4f v = simd4f(tlf * tl + trf * tr + blf * bl + brf * br);
      float fout[4];
      v.store(fout);
      for (int k = 0; k < 4; ++k) row[4 * g + k] = static_cast<unsigned char>(fout[k] + 0.5);
    }
    for (std::size_t t = 0; t < plan.tailLeft.size(); ++t) {
      const long c = 4 * plan.groups + long(t);
      const float lr_frac = plan.tailLrFrac[t];
      float tl = 0, tr = 0, bl = 0, br = 0;
      dlib::assign_pixel(tl, inTop[plan.tailLeft[t]]);
      dlib::assign_pixel(tr, inTop[plan.tailRight[t]]);
      dlib::assign_pixel(bl, inBottom[plan.tailLeft[t]]);
      dlib::assign_pixel(br, inBottom[plan.tailRight[t]]);
      float temp = (1 - tb_frac) * ((1 - lr_frac) * tl + lr_frac * tr) + tb_frac * ((1 - lr_frac) * bl + lr_frac * br);
      dlib::assign_pixel(row[c], temp);
    }
  }
}

// The resize's eight-wide code, where asked for and the processor has AVX2.
bool wideResize(bool wide) {
#ifdef OVALFACE_HOG_RESIZE_AVX2
  return wide && __builtin_cpu_supports("avx2");
#else
  (void)wide;
  return false;
#endif
}

// dlib's pyramid_down<6> of a grey picture: five sixths of its size, resized.
void shrinkLevel(const dlib::array2d<unsigned char>& in, dlib::array2d<unsigned char>& out, bool avx2) {
  out.set_size((5 * in.nr()) / 6, (5 * in.nc()) / 6);
  if (out.size() == 0 || in.size() == 0) return;
  resizeRows(in, out, 0, out.nr(), planColumns(in.nc(), out.nc()), avx2);
}

// dlib's pyramid_up of a grey picture, its rows in one band per thread.
void doublePicture(dlib::array2d<unsigned char>& img, int threads, bool avx2) {
  const dlib::rectangle up = dlib::pyramid_down<2>().rect_up(dlib::get_rect(img));
  dlib::array2d<unsigned char> out;
  if (img.size() == 0 || up.is_empty()) {
    dlib::swap(out, img);
    return;
  }
  out.set_size(up.bottom() + 1, up.right() + 1);
  const long rows = out.nr();
  const ColumnPlan plan = planColumns(img.nc(), out.nc());
  const int bands = int(std::clamp<long>(threads, 1, std::max<long>(1, rows / 64)));
  // Band 0 on the calling thread, with every band whose thread cannot start.
  std::vector<std::thread> pool;
  int started = 1;
  for (; started < bands; ++started) {
    try {
      const int b = started;
      pool.emplace_back([&, b] { resizeRows(img, out, rows * b / bands, rows * (b + 1) / bands, plan, avx2); });
    } catch (const std::system_error&) {
      break;
    }
  }
  resizeRows(img, out, 0, rows / bands, plan, avx2);
  resizeRows(img, out, rows * started / bands, rows, plan, avx2);
  for (std::thread& t : pool) t.join();
  dlib::swap(out, img);
}

// Which windows of a pyramid level the skin gate lets through: one byte per
// position of the whole level's filter output (HogScanJob::gate), and boxes
// around the groups of those let through, apart enough that their crops
// share little.
struct GateBox {
  long r0, r1, c0, c1;  // inclusive
};
struct LevelGate {
  std::vector<unsigned char> open;
  long rows = 0, cols = 0;
  std::vector<GateBox> boxes;
};

// Groups of windows this close (in feature cells) are one crop; a crop reads
// about kGateMarginCells of features beyond its windows, across and down
// (the filter's size and the margins of hogCropFor). Both set by the crops'
// total area on the face set.
constexpr long kGateMergeCells = 2;
constexpr long kGateMarginCells = 18;
// More groups than this on a level: one crop around them all (merging them
// pair by pair would cost more than it saves).
constexpr std::size_t kGateMostGroups = 64;
// Crops covering this share of a level or more: the whole level, once.
constexpr double kGateWholeLevelShare = 0.85;

std::vector<GateBox> gateBoxes(const std::vector<unsigned char>& open, long rows, long cols) {
  // Each connected group's bounds (8-neighbours)...
  std::vector<GateBox> boxes;
  std::vector<unsigned char> seen(open.size(), 0);
  std::vector<long> stack;
  for (long start = 0; start < rows * cols; ++start) {
    if (!open[std::size_t(start)] || seen[std::size_t(start)]) continue;
    GateBox b{start / cols, start / cols, start % cols, start % cols};
    seen[std::size_t(start)] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const long at = stack.back();
      stack.pop_back();
      const long r = at / cols, c = at % cols;
      b.r0 = std::min(b.r0, r), b.r1 = std::max(b.r1, r), b.c0 = std::min(b.c0, c), b.c1 = std::max(b.c1, c);
      for (long dr = -1; dr <= 1; ++dr)
        for (long dc = -1; dc <= 1; ++dc) {
          const long nr = r + dr, nc = c + dc;
          if (nr < 0 || nc < 0 || nr >= rows || nc >= cols) continue;
          const std::size_t n = std::size_t(nr * cols + nc);
          if (open[n] && !seen[n]) {
            seen[n] = 1;
            stack.push_back(long(n));
          }
        }
    }
    boxes.push_back(b);
  }
  // ...then merged while a merge costs no more than the two crops apart
  // would (a crop reads about kGateMarginCells of features beyond its
  // windows), and boxes touching within kGateMergeCells always: a picture
  // with skin in specks gives many small groups.
  const auto cost = [](const GateBox& b) {
    return (b.r1 - b.r0 + 1 + kGateMarginCells) * (b.c1 - b.c0 + 1 + kGateMarginCells);
  };
  const auto unite = [](const GateBox& a, const GateBox& b) {
    return GateBox{std::min(a.r0, b.r0), std::max(a.r1, b.r1), std::min(a.c0, b.c0), std::max(a.c1, b.c1)};
  };
  const auto near = [](const GateBox& a, const GateBox& b) {
    return a.r0 <= b.r1 + kGateMergeCells && b.r0 <= a.r1 + kGateMergeCells && a.c0 <= b.c1 + kGateMergeCells &&
           b.c0 <= a.c1 + kGateMergeCells;
  };
  if (boxes.size() > kGateMostGroups) {
    // Skin in specks all over: one crop around them all.
    GateBox all = boxes[0];
    for (const GateBox& b : boxes) all = unite(all, b);
    boxes.assign(1, all);
  }
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        const GateBox both = unite(boxes[i], boxes[j]);
        if (near(boxes[i], boxes[j]) || cost(both) <= cost(boxes[i]) + cost(boxes[j])) {
          boxes[i] = both;
          boxes.erase(boxes.begin() + std::ptrdiff_t(j));
          merged = true;
          j = i;  // boxes[i] grew: look at every other again
        }
      }
  }
  // Top to bottom, left to right: the windows come in the same order for
  // any thread count.
  std::sort(boxes.begin(), boxes.end(),
            [](const GateBox& a, const GateBox& b) { return std::tie(a.r0, a.c0) < std::tie(b.r0, b.c0); });
  return boxes;
}

LevelGate gateOf(const SkinIntegral& skin, long levelRows, long levelCols, unsigned level, int doublings,
                 const HogGeometry& g) {
  LevelGate gate;
  const long cellsRows = long(float(levelRows) / float(g.cellSize) + 0.5f);
  const long cellsCols = long(float(levelCols) / float(g.cellSize) + 0.5f);
  if (cellsRows <= 2 || cellsCols <= 2) return gate;
  gate.rows = cellsRows - 2 + g.rowsPadding - 1;
  gate.cols = cellsCols - 2 + g.colsPadding - 1;
  gate.open.assign(std::size_t(gate.rows * gate.cols), 0);
  // The filter output's valid positions, as dlib's separable filter has them.
  const long firstRow = g.rowsPadding / 2, endRow = gate.rows - (g.rowsPadding - 1) / 2;
  const long firstCol = g.colsPadding / 2, endCol = gate.cols - (g.colsPadding - 1) / 2;
  if (endRow <= firstRow || endCol <= firstCol) return gate;
  // A window's box in the picture: rows and columns map on their own.
  const dlib::default_fhog_feature_extractor fe;
  dlib::pyramid_down<6> pyr;
  const double scale = double(1 << doublings);
  const auto box = [&](long r, long c) {
    const dlib::rectangle inLevel = fe.feats_to_image(dlib::centered_rect(dlib::point(c, r), g.boxCols, g.boxRows),
                                                      g.cellSize, g.rowsPadding, g.colsPadding);
    return pyr.rect_up(inLevel, level);
  };
  std::vector<std::pair<long, long>> across(std::size_t(endCol - firstCol));
  for (long c = firstCol; c < endCol; ++c) {
    const dlib::rectangle b = box(firstRow, c);
    across[std::size_t(c - firstCol)] = {long(std::floor(b.left() / scale)), long(std::ceil((b.right() + 1) / scale))};
  }
  bool any = false;
  for (long r = firstRow; r < endRow; ++r) {
    const dlib::rectangle b = box(r, firstCol);
    const long top = long(std::floor(b.top() / scale)), bottom = long(std::ceil((b.bottom() + 1) / scale));
    for (long c = firstCol; c < endCol; ++c) {
      const auto [left, right] = across[std::size_t(c - firstCol)];
      if (skin.share(left, top, right, bottom) < kHogSkinShare) continue;
      gate.open[std::size_t(r * gate.cols + c)] = 1;
      any = true;
    }
  }
  if (any) gate.boxes = gateBoxes(gate.open, gate.rows, gate.cols);
  return gate;
}

class HogDetector final : public FaceDetector {
 public:
  HogDetector(const DetectorOptions& options, HogVectorLevel level)
      : options_(options), model_(sharedModel()), level_(resolve(level)) {
    if (!hogVectorLevelSupported(level_))
      throw UserError(std::string("This processor cannot run the ") + hogVectorLevelName(level_) + " code");
    if (options_.minSize < 0 || options_.maxSize < 0 || options_.maxFaces < 0)
      throw UserError("Face sizes and counts cannot be negative");
  }

  std::string_view name() const override { return "hog"; }

  DetectorResult detect(const Bitmap& picture, const DetectorHook& hook) override {
    DetectorResult result;
    if (picture.empty()) return result;
    const HogModel& model = *model_;
    const int minSize = options_.minSize > 0 ? options_.minSize : kDefaultMinSize;

    // The picture in grey (dlib's own conversion), doubled as often as the
    // least face size asks.
    dlib::array2d<unsigned char> grey(picture.height(), picture.width());
    for (int y = 0; y < picture.height(); ++y) {
      // dlib's grey of an RGB pixel, the mean of its three channels rounded
      // down, in a loop the compiler vectorises.
      const std::uint8_t* p = picture.row(y);
      unsigned char* g = &grey[y][0];
      for (int x = 0; x < picture.width(); ++x)
        g[x] = static_cast<unsigned char>((unsigned(p[3 * x]) + unsigned(p[3 * x + 1]) + unsigned(p[3 * x + 2])) / 3);
    }
    int doublings = 0;
    long pixels = long(picture.width()) * picture.height();
    while (doublings < kMaxDoublings && kWindowHalfWidth / double(1 << doublings) > minSize &&
           pixels * 4 <= kMaxScanPixels) {
      ++doublings;
      pixels *= 4;
    }
    for (int i = 0; i < doublings; ++i) doublePicture(grey, scanThreads(), resizeAvx2());

    // The skin gate, on pictures with colour only.
    // A colour picture with no skin anywhere (a strong colour cast, a tinted
    // photo) would lose every face to the gate: there it stands aside too.
    // Worked out by the first scan thread while this one builds the pyramid.
    std::unique_ptr<SkinIntegral> skin;
    bool skinReady = false;
    auto makeSkin = [&] {
      std::unique_ptr<SkinIntegral> made;
      if (options_.skinGate && hogColouredShare(picture) >= kHogColouredShare) {
        made = std::make_unique<SkinIntegral>(picture, kHogSkinRule);
        const long smallestWindow = (model.geometry.boxCols * model.geometry.cellSize) >> doublings;
        if (!made->anyBoxReaches(smallestWindow, kHogSkinShare)) made.reset();
      }
      return made;
    };

    // The pyramid, as scan_fhog_pyramid builds it.
    dlib::pyramid_down<6> pyr;
    unsigned long levels = 0;
    dlib::rectangle rect = dlib::get_rect(grey);
    do {
      rect = pyr.rect_down(rect);
      ++levels;
    } while (rect.width() >= model.minLevelWidth && rect.height() >= model.minLevelHeight && levels < model.maxLevels);
    std::vector<dlib::array2d<unsigned char>> pyramid(levels);
    dlib::swap(pyramid[0], grey);

    // Each level's scan on its own, taken largest first by whichever thread
    // is free, its hits kept per level, so the result does not depend on the
    // thread count. The calling thread builds the pyramid's smaller levels
    // while the others scan the larger ones, then scans too.
    std::vector<double> minResponse;
    for (const HogFilter& f : model.filters) minResponse.push_back(f.bias + options_.threshold);
    std::vector<LevelHits> hits(levels);
    const ScanFunction scan = scanFor(level_);
    std::mutex readyMutex;
    std::condition_variable readyChanged;
    unsigned long ready = 1;  // levels built
    std::atomic<unsigned long> next{0};
    std::atomic<unsigned long> done{0};
    std::atomic<bool> stop{false};
    auto work = [&](bool caller) {
      {
        std::unique_lock<std::mutex> lock(readyMutex);
        readyChanged.wait(lock, [&] { return skinReady || stop.load(); });
      }
      for (;;) {
        if (stop.load()) return;
        const unsigned long l = next.fetch_add(1);
        if (l >= levels) return;
        {
          std::unique_lock<std::mutex> lock(readyMutex);
          readyChanged.wait(lock, [&] { return ready > l || stop.load(); });
        }
        if (stop.load()) return;
        LevelHits& h = hits[l];
        h.perFilter.resize(model.filters.size());
        h.filters = &model.filters;
        const dlib::array2d<unsigned char>& img = pyramid[l];
        HogScanJob job{img.size() ? &img[0][0] : nullptr, img.nr(), img.nc(), img.width_step(),
                       &model.geometry, &model.filters, minResponse.data(), collect, &h,
                       options_.wantScores ? collectWindow : nullptr};
        if (skin && img.size()) {
          // Only the crops around the windows with skin under them.
          const LevelGate gate = gateOf(*skin, img.nr(), img.nc(), unsigned(l), doublings, model.geometry);
          job.gate = gate.open.data();
          job.gateRows = gate.rows;
          job.gateCols = gate.cols;
          if (options_.wantScores) {
            // The score picture shows every window: the whole level is
            // scanned, and the gate only decides which windows are faces.
            job.gateTop = job.gateLeft = 0;
            job.gateBottom = gate.rows - 1;
            job.gateRight = gate.cols - 1;
            if (!gate.open.empty()) scan(job);
          }
          // Crops that would cover most of the level anyway: the level whole.
          std::vector<GateBox> boxes = options_.wantScores ? std::vector<GateBox>{} : gate.boxes;
          double cropped = 0;
          for (const GateBox& b : boxes) {
            const HogCrop crop = hogCropFor(b.r0, b.r1, b.c0, b.c1, img.nr(), img.nc(), model.geometry);
            cropped += double(crop.rows) * double(crop.cols);
          }
          if (boxes.size() > 1 && cropped >= kGateWholeLevelShare * double(img.nr()) * double(img.nc())) {
            GateBox all = boxes[0];
            for (const GateBox& b : boxes)
              all = {std::min(all.r0, b.r0), std::max(all.r1, b.r1), std::min(all.c0, b.c0), std::max(all.c1, b.c1)};
            boxes.assign(1, all);
          }
          for (const GateBox& b : boxes) {
            const HogCrop crop = hogCropFor(b.r0, b.r1, b.c0, b.c1, img.nr(), img.nc(), model.geometry);
            job.pixels = &img[crop.top][crop.left];
            job.rows = crop.rows;
            job.cols = crop.cols;
            job.gateTop = b.r0, job.gateBottom = b.r1, job.gateLeft = b.c0, job.gateRight = b.c1;
            job.cellTop = crop.cellTop;
            job.cellLeft = crop.cellLeft;
            scan(job);
          }
        } else if (img.size()) {
          scan(job);
        }
        ++done;
        if (caller && hook && !hook(DetectorProgress{double(done.load()) / double(levels), 0})) {
          std::lock_guard<std::mutex> lock(readyMutex);
          stop = true;
          readyChanged.notify_all();
        }
      }
    };
    // (Outside the try below: a scan thread may still call it after the
    // caller has left that block, before it joins them.)
    const auto skinDone = [&](std::unique_ptr<SkinIntegral> made) {
      std::lock_guard<std::mutex> lock(readyMutex);
      skin = std::move(made);
      skinReady = true;
      readyChanged.notify_all();
    };
    const int threads = std::min<int>(scanThreads(), int(levels));
    std::vector<std::thread> pool;
    std::exception_ptr failure;
    auto finish = [&] {
      for (std::thread& t : pool) t.join();
    };
    try {
      for (int t = 1; t < threads; ++t) {
        try {
          pool.emplace_back([&, t] {
            try {
              if (t == 1) skinDone(makeSkin());
              work(false);
            } catch (...) {  // out of memory, most likely: the caller rethrows it
              std::lock_guard<std::mutex> lock(readyMutex);
              if (!failure) failure = std::current_exception();
              stop = true;
              readyChanged.notify_all();
            }
          });
        } catch (const std::system_error&) {
          break;  // a thread that cannot start leaves its levels to the others
        }
      }
      if (pool.empty()) skinDone(makeSkin());
      for (unsigned long l = 1; l < levels && !stop.load(); ++l) {
        shrinkLevel(pyramid[l - 1], pyramid[l], resizeAvx2());
        {
          std::lock_guard<std::mutex> lock(readyMutex);
          ready = l + 1;
          readyChanged.notify_all();
        }
        // The hook is asked here too: the other threads may scan every level
        // before this one gets to scan any, and a stop must not wait for them.
        if (hook && !hook(DetectorProgress{double(done.load()) / double(levels), 0})) {
          std::lock_guard<std::mutex> lock(readyMutex);
          stop = true;
          readyChanged.notify_all();
        }
      }
      work(true);
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(readyMutex);
        stop = true;
        readyChanged.notify_all();
      }
      finish();
      throw;
    }
    finish();
    if (failure) std::rethrow_exception(failure);
    result.stopped = stop.load();

    // Merged exactly as dlib's object_detector merges its filters' windows:
    // per filter in level and scan order, sorted by response, then all
    // filters' windows by confidence, then non-maximum suppression.
    std::vector<dlib::rect_detection> accumulated;
    for (std::size_t i = 0; i < model.filters.size(); ++i) {
      std::vector<std::pair<double, dlib::rectangle>> dets;
      for (unsigned long l = 0; l < levels; ++l) {
        if (hits[l].perFilter.empty()) continue;  // not scanned: the run was stopped
        for (const HogHit& hit : hits[l].perFilter[i])
          dets.emplace_back(hit.response,
                            pyr.rect_up(dlib::rectangle(hit.left, hit.top, hit.right, hit.bottom), l));
      }
      std::sort(dets.rbegin(), dets.rend(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& d : dets) accumulated.push_back({d.first - model.filters[i].bias, i, d.second});
    }
    if (model.filters.size() > 1) std::sort(accumulated.rbegin(), accumulated.rend());
    const dlib::test_box_overlap overlap(model.overlapIou, model.overlapCovered);
    std::vector<dlib::rect_detection> kept;
    for (const dlib::rect_detection& d : accumulated) {
      const bool overlaps = std::any_of(kept.begin(), kept.end(),
                                        [&](const dlib::rect_detection& k) { return overlap(k.rect, d.rect); });
      if (!overlaps) kept.push_back(d);
    }

    if (options_.wantScores)
      result.scores = scoreGrid(picture.width(), picture.height(), hits, model.geometry.cellSize, doublings);

    for (const dlib::rect_detection& d : kept) {
      // Back to the picture's own pixels.
      dlib::rectangle r = d.rect;
      for (int i = 0; i < doublings; ++i) r = dlib::pyramid_down<2>().rect_down(r);
      const FaceBox box{int(r.left()), int(r.top()), int(r.width()), int(r.height())};
      DetectedFace face = faceOfBox(box, kHogEllipse, d.detection_confidence);
      if (face.radius < minSize && options_.minSize > 0) continue;
      if (options_.maxSize > 0 && face.radius > options_.maxSize) continue;
      result.faces.push_back(face);
      if (options_.maxFaces > 0 && int(result.faces.size()) == options_.maxFaces) break;
    }
    return result;
  }

 private:
  // Asked for: as asked. Otherwise every core the process may use, up to
  // kMostScanThreads: the largest level is about a third of the scan, so
  // more threads only wait for it, each with its own buffers to fill
  // (grace_hopper on 15 cores: 16 ms wall with 6 threads, 18 ms and a third
  // more CPU with 15).
  int scanThreads() const {
    return options_.threads > 0 ? options_.threads : std::min(threadCount(kAllCores), kMostScanThreads);
  }

  // The resize's eight-wide code (same values) with the AVX2 and AVX-512
  // scans; the baseline keeps dlib's four-wide code.
  bool resizeAvx2() const { return wideResize(level_ != HogVectorLevel::baseline); }

  DetectorOptions options_;
  std::shared_ptr<const HogModel> model_;
  HogVectorLevel level_;
};

}  // namespace

namespace {

dlib::array2d<unsigned char> greyArray(const std::vector<unsigned char>& pixels, long rows, long cols) {
  dlib::array2d<unsigned char> a(rows, cols);
  for (long r = 0; r < rows; ++r)
    for (long c = 0; c < cols; ++c) a[r][c] = pixels[std::size_t(r * cols + c)];
  return a;
}

void fromArray(const dlib::array2d<unsigned char>& a, std::vector<unsigned char>& pixels, long& rows, long& cols) {
  rows = a.nr();
  cols = a.nc();
  pixels.resize(std::size_t(rows * cols));
  for (long r = 0; r < rows; ++r)
    for (long c = 0; c < cols; ++c) pixels[std::size_t(r * cols + c)] = a[r][c];
}

}  // namespace

void hogDoubleGrey(std::vector<unsigned char>& pixels, long& rows, long& cols, int threads, bool wide) {
  dlib::array2d<unsigned char> a = greyArray(pixels, rows, cols);
  doublePicture(a, threads, wideResize(wide));
  fromArray(a, pixels, rows, cols);
}

void hogShrinkGrey(const std::vector<unsigned char>& in, long rows, long cols, std::vector<unsigned char>& out,
                   long& outRows, long& outCols, bool wide) {
  const dlib::array2d<unsigned char> a = greyArray(in, rows, cols);
  dlib::array2d<unsigned char> b;
  shrinkLevel(a, b, wideResize(wide));
  fromArray(b, out, outRows, outCols);
}

bool hogVectorLevelSupported(HogVectorLevel level) {
#if defined(__x86_64__) && defined(__GNUC__)
  switch (level) {
    case HogVectorLevel::best:
    case HogVectorLevel::baseline: return true;
    case HogVectorLevel::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case HogVectorLevel::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl");
  }
  return false;
#else
  return level == HogVectorLevel::best || level == HogVectorLevel::baseline;
#endif
}

const char* hogVectorLevelName(HogVectorLevel level) {
  switch (resolve(level)) {
    case HogVectorLevel::avx2: return "avx2";
    case HogVectorLevel::avx512: return "avx512";
    default: return "baseline";
  }
}

std::string hogModelPath() {
  if (const char* env = std::getenv("OVALFACE_HOG_MODEL"); env && *env) {
    if (!std::filesystem::is_regular_file(env))
      throw UserError(std::string("Cannot find the face model ") + env + " (named by OVALFACE_HOG_MODEL)");
    return env;
  }
  std::filesystem::path dir = exeFolder();
  for (int up = 0; up < 4 && !dir.empty(); ++up, dir = dir.parent_path()) {
    const std::filesystem::path candidate = dir / OVALFACE_DATADIR / "ovalface" / kModelFile;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    if (dir == dir.parent_path()) break;
  }
  throw UserError(std::string("Cannot find the face model ") + kModelFile + " beside the program (in " +
                  OVALFACE_DATADIR + "/ovalface/); reinstall, or name it with OVALFACE_HOG_MODEL");
}

std::unique_ptr<FaceDetector> makeHogDetector(const DetectorOptions& options, HogVectorLevel level) {
  return std::make_unique<HogDetector>(options, level);
}

std::unique_ptr<FaceDetector> makeHogDetector(const DetectorOptions& options) {
  return makeHogDetector(options, HogVectorLevel::best);
}
