#pragma once
// dlib's frontal face detector (HOG features, five linear filters) behind the
// detector interface. Its model is a file written at build time from dlib's
// header (face/hog_model_writer.cpp) and installed beside the programs; it is
// read once per process.
#include <string>

#include "face/detector.h"

std::unique_ptr<FaceDetector> makeHogDetector(const DetectorOptions& options);

// The instruction set the hot code runs with; best: the fastest this CPU
// runs (AVX2 where there is one).
// Every level finds the same boxes.
enum class HogVectorLevel { best, baseline, avx2, avx512 };
bool hogVectorLevelSupported(HogVectorLevel level);
const char* hogVectorLevelName(HogVectorLevel level);  // the level `best` resolves to, for best
std::unique_ptr<FaceDetector> makeHogDetector(const DetectorOptions& options, HogVectorLevel level);

// Where the model is read from: $OVALFACE_HOG_MODEL when set, else the first
// <dir>/DATADIR/ovalface/hog_frontal_face.dat for dir the running program's
// folder or one of its three parents (the build tree and the install tree
// both). Throws UserError when there is none.
std::string hogModelPath();
