#include "fuzz/fuzz_entries.h"

FuzzEntry fuzzEntry(std::string_view target) {
  if (target == "bitmap") return fuzzBitmap;
  if (target == "radius") return fuzzRadiusText;
  if (target == "fddb") return fuzzFddb;
  if (target == "description") return fuzzModelDescription;
  if (target == "onnx") return fuzzOnnx;
  if (target == "cnn") return fuzzCnnOutputs;
#ifdef OVALFACE_FUZZ_QT
  if (target == "icon") return fuzzIcon;
  if (target == "emf") return fuzzEnhancedMetafile;
  if (target == "wmf") return fuzzMetafile;
  if (target == "photo") return fuzzPhoto;
  if (target == "jpeg") return fuzzJpeg;
  if (target == "png") return fuzzPng;
  if (target == "webp") return fuzzWebp;
  if (target == "tiff") return fuzzTiff;
#endif
  return nullptr;
}
