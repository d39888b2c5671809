// libFuzzer driver for one entry; OVALFACE_FUZZ_TARGET names it.
#include <cstdlib>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FuzzEntry entry = fuzzEntry(OVALFACE_FUZZ_TARGET);
  if (entry == nullptr) std::abort();
  return entry(data, size);
}
