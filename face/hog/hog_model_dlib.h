/*
 * Turns a trained dlib detector into a HogModel by querying its scanner, its overlap tester and
 * its weight vectors. The settings shared by all filters are read first; then each weight vector
 * becomes one HogFilter, with build_fhog_filterbank splitting the weights into planes and
 * separable terms. The result owns plain copies of the numbers and does not refer back to the
 * detector.
 */
#pragma once
// dlib's detector in the scan's form (face/hog/hog_model.h): what
// hog_model_writer stores, and what the tests compare the stored model with.
// Only build tools and tests include this; the program never decodes dlib's
// detector.
#include <dlib/image_processing/object_detector.h>
#include <dlib/image_processing/scan_fhog_pyramid.h>

#include "face/hog/hog_model.h"

inline HogModel hogModelFromDlib(
    const dlib::object_detector<dlib::scan_fhog_pyramid<dlib::pyramid_down<6>>>& detector) {
  using Scanner = dlib::scan_fhog_pyramid<dlib::pyramid_down<6>>;
  const Scanner& scanner = detector.get_scanner();
  HogModel model;
  model.overlapIou = detector.get_overlap_tester().get_iou_thresh();
  model.overlapCovered = detector.get_overlap_tester().get_percent_covered_thresh();
  model.minLevelWidth = scanner.get_min_pyramid_layer_width();
  model.minLevelHeight = scanner.get_min_pyramid_layer_height();
  model.maxLevels = scanner.get_max_pyramid_levels();
  const long cell = long(scanner.get_cell_size());
  const long padding = long(scanner.get_padding());
  // scan_fhog_pyramid's own window size in cells, padding included.
  const dlib::rectangle window = dlib::grow_rect(
      scanner.get_feature_extractor().image_to_feats(
          dlib::centered_rect(dlib::point(0, 0), scanner.get_detection_window_width(),
                              scanner.get_detection_window_height()),
          int(cell), 1, 1),
      padding);
  model.geometry.cellSize = int(cell);
  model.geometry.rowsPadding = int(window.height());
  model.geometry.colsPadding = int(window.width());
  // grow_rect added the padding on both sides, so it comes off twice: a window 12 cells high with
  // padding 1 gives a box of 10.
  model.geometry.boxRows = long(window.height()) - 2 * padding;
  model.geometry.boxCols = long(window.width()) - 2 * padding;
  for (unsigned long i = 0; i < detector.num_detectors(); ++i) {
    const Scanner::fhog_filterbank bank = scanner.build_fhog_filterbank(detector.get_w(i));
    HogFilter f;
    // Plane 0 gives the size for every plane, since HogFilter has only one rows and cols.
    f.rows = int(bank.filters[0].nr());
    f.cols = int(bank.filters[0].nc());
    // The weight vector holds one number past the scanner's dimensions, and that last one is the
    // threshold.
    f.bias = detector.get_w(i)(scanner.get_num_dimensions());
    for (std::size_t p = 0; p < bank.filters.size(); ++p) {
      const dlib::matrix<float>& m = bank.filters[p];
      std::vector<float> full(std::size_t(m.size()));
      // Flattened row by row: with 10 columns, cell (2, 3) lands at index 23.
      for (long r = 0; r < m.nr(); ++r)
        for (long c = 0; c < m.nc(); ++c) full[std::size_t(r * m.nc() + c)] = m(r, c);
      f.full.push_back(std::move(full));
      std::vector<std::vector<float>> rows, cols;
      for (std::size_t t = 0; t < bank.row_filters[p].size(); ++t) {
        const auto& rf = bank.row_filters[p][t];
        const auto& cf = bank.col_filters[p][t];
        rows.emplace_back(rf.begin(), rf.end());
        cols.emplace_back(cf.begin(), cf.end());
      }
      // Pushed even when the plane has no terms, so that index p means the same plane in full,
      // rowTerms and colTerms.
      f.rowTerms.push_back(std::move(rows));
      f.colTerms.push_back(std::move(cols));
    }
    model.filters.push_back(std::move(f));
  }
  return model;
}
