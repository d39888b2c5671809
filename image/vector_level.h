#pragma once
// The vector instruction sets the hot code is built for, and the one probe of
// what this processor runs. Every kernel with vector levels keeps its plain
// reference beside it (the baseline, held against the others by the tests).
//
// How a kernel gets its levels: its hot part is a source file of its own,
// built once per level as an object library with that level's compiler flags
// (ovalface_vector_kernel() in CMakeLists.txt), its entry points named per
// level (OVALFACE_LEVELED below); the plain code picks one with a switch on
// VectorLevel. This is the one way kept, over `target` attributes, target
// regions and target_clones, because a file built for a level is built for it
// whole: the SIMD code of the headers it includes (dlib's, which chooses by
// the compiler's own macros such as __AVX2__, which no attribute sets), its
// lambdas, templates and inline helpers all get the level without a mark on
// each; GCC and clang build it alike; and the level is a value the caller
// passes, so a test or a benchmark runs any level the processor has, which a
// loader-time resolver (target_clones) does not allow.
enum class VectorLevel { baseline, avx2, avx512 };

// avx2: AVX2 and FMA. avx512: those and AVX-512 F, BW and VL, and BMI2.
// baseline everywhere; the others only on x86-64.
bool vectorLevelSupported(VectorLevel level);
// The widest level this processor runs.
VectorLevel bestVectorLevel();
const char* vectorLevelName(VectorLevel level);  // "baseline", "avx2", "avx512"

// In a kernel's source: name##Avx2 in the file's avx2 build, and so on.
#define OVALFACE_LEVEL_PASTE2(a, b) a##b
#define OVALFACE_LEVEL_PASTE(a, b) OVALFACE_LEVEL_PASTE2(a, b)
#define OVALFACE_LEVELED(name) OVALFACE_LEVEL_PASTE(name, OVALFACE_LEVEL)
