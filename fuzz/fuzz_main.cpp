// libFuzzer driver for one entry; OVALFACE_FUZZ_ENTRY names its function.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return OVALFACE_FUZZ_ENTRY(data, size);
}
