#include "fuzz/fuzz_entries.h"

FuzzEntry fuzzEntry(std::string_view target) {
  if (target == "bitmap") return fuzzBitmap;
  if (target == "radius") return fuzzRadiusText;
  if (target == "fddb") return fuzzFddb;
#ifdef OVALFACE_FUZZ_QT
  if (target == "icon") return fuzzIcon;
  if (target == "emf") return fuzzEnhancedMetafile;
  if (target == "wmf") return fuzzMetafile;
#endif
  return nullptr;
}
