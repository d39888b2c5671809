#include "image/vector_level.h"

namespace {

bool probe(VectorLevel level) {
#if defined(__x86_64__) && defined(__GNUC__)
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  switch (level) {
    case VectorLevel::baseline: return true;
    case VectorLevel::avx2: return avx2;
    case VectorLevel::avx512:
      return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
  }
  return false;
#else
  return level == VectorLevel::baseline;
#endif
}

}  // namespace

bool vectorLevelSupported(VectorLevel level) {
  static const bool supported[] = {probe(VectorLevel::baseline), probe(VectorLevel::avx2),
                                   probe(VectorLevel::avx512)};
  const int i = int(level);
  return i >= 0 && i < 3 && supported[i];
}

VectorLevel bestVectorLevel() {
  if (vectorLevelSupported(VectorLevel::avx512)) return VectorLevel::avx512;
  if (vectorLevelSupported(VectorLevel::avx2)) return VectorLevel::avx2;
  return VectorLevel::baseline;
}

const char* vectorLevelName(VectorLevel level) {
  switch (level) {
    case VectorLevel::baseline: return "baseline";
    case VectorLevel::avx2: return "avx2";
    case VectorLevel::avx512: return "avx512";
  }
  return "?";
}
