#include "face/hog/hog_resize.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <dlib/image_transforms/interpolation.h>

#include "face/hog/hog_detector.h"
#include "face/hog/hog_resize_kernel.h"
#include "image/parallel.h"
#include "image/vector_level.h"

namespace {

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

// Rows [first, last) of `out` resized from `in` exactly as dlib's
// resize_image resizes a grey picture (its bilinear code for grey pixels,
// operation for operation, with each row's position summed the same way and
// the columns' from the plan), so that bands of rows can be resized on
// separate threads, and the columns' positions are worked out once, not on
// every row. dlib's pyramid_up and pyramid_down<6> both resize this way.
void resizeRows(const dlib::array2d<unsigned char>& in, dlib::array2d<unsigned char>& out, long first, long last,
                const ColumnPlan& plan, bool wide) {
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
#ifdef __x86_64__
    if (wide) {
      wideFrom = 0;
      wideTo = plan.wideTo;
      hogResizeGroupsAvx2(inTop, inBottom, row, plan.wideBase.data(), plan.wideShuffle.data(), plan.lrFrac.data(),
                          plan.invLrFrac.data(), wideFrom, wideTo, float(tb_frac), float(1 - tb_frac));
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

// The eight-wide code, where asked for and the processor has AVX2.
bool wideResize(bool wide) { return wide && vectorLevelSupported(VectorLevel::avx2); }

}  // namespace

void hogShrinkLevel(const dlib::array2d<unsigned char>& in, dlib::array2d<unsigned char>& out, bool wide) {
  out.set_size((5 * in.nr()) / 6, (5 * in.nc()) / 6);
  if (out.size() == 0 || in.size() == 0) return;
  resizeRows(in, out, 0, out.nr(), planColumns(in.nc(), out.nc()), wideResize(wide));
}

void hogDoubleLevel(dlib::array2d<unsigned char>& img, int threads, bool wide) {
  const dlib::rectangle up = dlib::pyramid_down<2>().rect_up(dlib::get_rect(img));
  dlib::array2d<unsigned char> out;
  if (img.size() == 0 || up.is_empty()) {
    dlib::swap(out, img);
    return;
  }
  out.set_size(up.bottom() + 1, up.right() + 1);
  const long rows = out.nr();
  const ColumnPlan plan = planColumns(img.nc(), out.nc());
  const bool eight = wideResize(wide);
  const int bands = int(std::clamp<long>(threads, 1, std::max<long>(1, rows / 64)));
  parallelFor(rows, bands, [&](std::int64_t first, std::int64_t last) {
    resizeRows(img, out, long(first), long(last), plan, eight);
  });
  dlib::swap(out, img);
}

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
  hogDoubleLevel(a, threads, wide);
  fromArray(a, pixels, rows, cols);
}

void hogShrinkGrey(const std::vector<unsigned char>& in, long rows, long cols, std::vector<unsigned char>& out,
                   long& outRows, long& outCols, bool wide) {
  const dlib::array2d<unsigned char> a = greyArray(in, rows, cols);
  dlib::array2d<unsigned char> b;
  hogShrinkLevel(a, b, wide);
  fromArray(b, out, outRows, outCols);
}
