/*
 * Turns filter responses into pixel boxes for the job's callbacks, indexing the response by its
 * place in the area but the gate by its place in the whole level.
 */
#include "face/hog/hog_emit.h"

#include <dlib/image_processing/scan_fhog_pyramid.h>

void hogEmitWindows(const HogScanJob& job, int filter, const float* response, long stride, long top, long left,
                    long bottom, long right) {
  const HogGeometry& g = *job.geometry;
  const dlib::default_fhog_feature_extractor fe;
  const double thresh = job.minResponse[filter];
  for (long r = top; r <= bottom; ++r)
    for (long c = left; c <= right; ++c) {
      // The position in the whole level's filter output.
      const long wr = r + job.cellTop, wc = c + job.cellLeft;
      // With cellTop 20, row 7 here is gate row 27. The bounds come before the lookup, so a
      // position outside them counts as closed; a null gate leaves every position open.
      const bool open = !job.gate || (wr >= job.gateTop && wr <= job.gateBottom && wc >= job.gateLeft &&
                                      wc <= job.gateRight && job.gate[wr * job.gateCols + wc]);
      // A closed position still needs its value and box when job.window is set.
      if (!open && !job.window) continue;
      const float value = response[r * stride + c];
      const bool kept = open && value >= thresh;
      if (!kept && !job.window) continue;
      const dlib::rectangle rect = fe.feats_to_image(dlib::centered_rect(dlib::point(wc, wr), g.boxCols, g.boxRows),
                                                     g.cellSize, g.rowsPadding, g.colsPadding);
      const HogHit hit{value, rect.left(), rect.top(), rect.right(), rect.bottom()};
      if (job.window) job.window(job.context, filter, hit);
      if (kept) job.emit(job.context, filter, hit);
    }
}
