#pragma once
// dlib's frontal face detector (HOG features, five linear filters) behind the
// detector interface. Its model is a file written at build time from dlib's
// header (face/hog/hog_model_writer.cpp) and installed beside the programs; it is
// read once per process.
#include <string>
#include <vector>

#include "face/declaration.h"
#include "face/detector.h"
#include "image/vector_level.h"

// At the widest vector level this processor runs, as the registry makes it
// (face/hog/hog_declaration.cpp); the size and count filter is the
// registry's (makeDetector), not these.
std::unique_ptr<FaceDetector> makeHogDetector(const DetectorOptions& options);
const DetectorDeclaration& hogDeclaration();

// At a given vector level: baseline runs dlib's own scan, the plain
// reference; avx2 and avx512 the wide scan (face/hog/hog_fast.cpp) at 8 and
// 16 lanes. Every level finds the same boxes. Throws UserError for a level
// this processor does not run.
std::unique_ptr<FaceDetector> makeHogDetector(const DetectorOptions& options, VectorLevel level);

// The detector's own copies of dlib's pyramid_up (doubling, in row bands on
// `threads` threads) and pyramid_down<6> (one level down) of a grey picture
// (face/hog/hog_resize.h), held equal to dlib's by the tests: wide uses the
// eight-wide AVX2 code where the processor has it.
void hogDoubleGrey(std::vector<unsigned char>& pixels, long& rows, long& cols, int threads, bool wide);
void hogShrinkGrey(const std::vector<unsigned char>& in, long rows, long cols, std::vector<unsigned char>& out,
                   long& outRows, long& outCols, bool wide);

// Where the model is read from: $OVALFACE_HOG_MODEL when set, else the first
// <dir>/DATADIR/ovalface/hog_frontal_face.dat for dir the running program's
// folder or one of its three parents (the build tree and the install tree
// both). Throws UserError when there is none.
std::string hogModelPath();
