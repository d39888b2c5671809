#pragma once
// The hot part of the hog detector, compiled once per vector level (see
// face/hog/CMakeLists.txt): HOG features of one pyramid level and the detector's
// filters run over them. Only plain types cross this boundary, so each
// compiled copy keeps its own instances of dlib's templates (hog_scan.cpp
// renames dlib's namespace per copy) and no copy's code is ever picked by the
// linker for another.
#include <cstddef>
#include <vector>

// One of the detector's linear filters in the form the scan runs it.
struct HogFilter {
  int rows = 0;  // filter size in feature cells
  int cols = 0;
  // Per feature plane: the whole filter (rows x cols, row by row) and its
  // separable terms (each a column filter of `rows` and a row filter of `cols`).
  std::vector<std::vector<float>> full;
  std::vector<std::vector<std::vector<float>>> rowTerms, colTerms;
  double bias = 0;  // the filter's own threshold; a window's score is its response minus this
};

struct HogGeometry {
  int cellSize = 8;
  int rowsPadding = 0;  // the filter window's size in cells, padding included
  int colsPadding = 0;
  long boxRows = 0;  // the detection window in cells, padding excluded
  long boxCols = 0;
};

struct HogHit {
  double response;          // the filter's response (score + bias)
  long left, top, right, bottom;  // inclusive, in the pyramid level's own pixels
};

struct HogScanJob {
  const unsigned char* pixels;  // one grey pyramid level
  long rows;
  long cols;
  long stride;
  const HogGeometry* geometry;
  const std::vector<HogFilter>* filters;
  const double* minResponse;  // per filter: keep windows whose response is at least this
  // Called once per kept window, filter by filter, each in row-major order.
  void (*emit)(void* context, int filter, const HogHit& hit);
  void* context;
  // When set, called for every window the filters were run on, kept or not.
  void (*window)(void* context, int filter, const HogHit& hit) = nullptr;
  // The skin gate (face/hog/hog_gate.h): when set, `pixels` may be a crop of the
  // level starting cellTop, cellLeft cells in (hogCropFor), and only windows
  // whose byte is non-zero are kept, the bytes one per filter output
  // position of the WHOLE level (gateRows x gateCols, row by row), and of
  // those only the ones in rows [gateTop, gateBottom], columns [gateLeft,
  // gateRight] of it (so crops never give a window twice). `window` still
  // sees every window of the crop.
  const unsigned char* gate = nullptr;
  long gateRows = 0;
  long gateCols = 0;
  long gateTop = 0, gateLeft = 0, gateBottom = -1, gateRight = -1;
  long cellTop = 0;
  long cellLeft = 0;
};

// dlib's own code (face/hog/hog_scan.cpp), built for each vector level.
void hogScanBaseline(const HogScanJob& job);
void hogScanAvx2(const HogScanJob& job);
void hogScanAvx512(const HogScanJob& job);

// The same scan written for wide vectors (face/hog/hog_fast.cpp), 8 and 16
// lanes: every window and response bit for bit what dlib's AVX2 build
// gives. False, and nothing done, when a filter has so many separable terms
// that dlib would run it whole (a form only dlib's code has).
bool hogFastScanAvx2(const HogScanJob& job);
bool hogFastScanAvx512(const HogScanJob& job);
