// One pyramid level through dlib's HOG features and the detector's filters,
// as dlib's scan_fhog_pyramid does it, window for window. This file is built
// once per vector level, its entry point named per level; dlib's
// namespace is renamed per build so each copy's template instances are its
// own (and so compiled for its own instruction set).
#include "image/vector_level.h"

#ifndef OVALFACE_LEVEL
#define OVALFACE_LEVEL Baseline
#endif
#define OVALFACE_HOG_DLIB OVALFACE_LEVELED(ovalface_dlib_)

#define dlib OVALFACE_HOG_DLIB
#include <dlib/image_processing/scan_fhog_pyramid.h>
#undef dlib

#include "face/hog/hog_emit.h"
#include "face/hog/hog_scan.h"

// A pyramid level read in place through dlib's generic image interface, so
// the feature extractor needs no copy of it.
namespace ovalface_hog_view {
struct GreyView {
  const unsigned char* pixels;
  long rows, cols, stride;
};
inline long num_rows(const GreyView& v) { return v.rows; }
inline long num_columns(const GreyView& v) { return v.cols; }
inline long width_step(const GreyView& v) { return v.stride; }
inline const void* image_data(const GreyView& v) { return v.pixels; }
}  // namespace ovalface_hog_view

namespace OVALFACE_HOG_DLIB {
template <>
struct image_traits<ovalface_hog_view::GreyView> {
  typedef unsigned char pixel_type;
};
}  // namespace OVALFACE_HOG_DLIB

namespace {

namespace dl = OVALFACE_HOG_DLIB;

// What impl::apply_filters_to_fhog reads of a filter bank.
struct FilterBank {
  std::vector<dl::matrix<float>> filters;
  std::vector<std::vector<dl::matrix<float, 0, 1>>> row_filters, col_filters;
  unsigned long num_separable_filters() const {
    unsigned long n = 0;
    for (const auto& r : row_filters) n += r.size();
    return n;
  }
};

FilterBank bankOf(const HogFilter& f) {
  FilterBank bank;
  const std::size_t planes = f.full.size();
  bank.filters.resize(planes);
  bank.row_filters.resize(planes);
  bank.col_filters.resize(planes);
  for (std::size_t p = 0; p < planes; ++p) {
    bank.filters[p].set_size(f.rows, f.cols);
    for (int r = 0; r < f.rows; ++r)
      for (int c = 0; c < f.cols; ++c) bank.filters[p](r, c) = f.full[p][std::size_t(r) * f.cols + c];
    for (std::size_t t = 0; t < f.rowTerms[p].size(); ++t) {
      dl::matrix<float, 0, 1> row(f.cols), col(f.rows);
      for (int c = 0; c < f.cols; ++c) row(c) = f.rowTerms[p][t][c];
      for (int r = 0; r < f.rows; ++r) col(r) = f.colTerms[p][t][r];
      bank.row_filters[p].push_back(row);
      bank.col_filters[p].push_back(col);
    }
  }
  return bank;
}

}  // namespace

void OVALFACE_LEVELED(hogScan)(const HogScanJob& job) {
  const HogGeometry& g = *job.geometry;
  const ovalface_hog_view::GreyView image{job.pixels, job.rows, job.cols, job.stride};
  dl::default_fhog_feature_extractor fe;
  dl::array<dl::array2d<float>> feats;
  fe(image, feats, g.cellSize, g.rowsPadding, g.colsPadding);

  // The filters in dlib's form, made once per thread for the model in use
  // (the model lives as long as the process).
  thread_local const std::vector<HogFilter>* banksFor = nullptr;
  thread_local std::vector<FilterBank> banks;
  if (banksFor != job.filters || banks.size() != job.filters->size()) {
    banks.clear();
    for (const HogFilter& f : *job.filters) banks.push_back(bankOf(f));
    banksFor = job.filters;
  }
  dl::array2d<float> saliency;
  for (std::size_t i = 0; i < job.filters->size(); ++i) {
    const FilterBank& bank = banks[i];
    const dl::rectangle area = dl::impl::apply_filters_to_fhog(bank, feats, saliency);
    if (area.is_empty()) continue;
    hogEmitWindows(job, int(i), &saliency[0][0], saliency.width_step() / long(sizeof(float)), area.top(),
                   area.left(), area.bottom(), area.right());
  }
}
