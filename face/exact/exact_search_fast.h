#pragma once
// The fast exact search with its vector level and thread count chosen by the
// caller (searchForHead picks the machine's best level); tests force each level.
#include <cstdint>
#include <span>

#include "face/exact/bit_slice.h"
#include "face/exact/exact_search.h"

// Lane-points (centres x tested points) per unit of work handed to a thread:
// tens of microseconds of counting (blocks that stop early make it quick),
// so threads share the work finely and the hook never waits long.
constexpr std::int64_t kSlabWork = std::int64_t(1) << 24;

// Same SearchResult and the same hook calls as searchReference for any level,
// thread count and slab size (tests make slabs tiny to hand over often); the
// hook is called on the calling thread only.
SearchResult searchFast(const Bitmap& map, std::span<const TOutline> table,
                        const SearchHook& hook, int threads, VectorLevel level,
                        std::int64_t slabWork = kSlabWork);
