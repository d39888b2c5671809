#pragma once
// The fast head search with its vector level and thread count chosen by the
// caller (searchForHead picks the machine's best level); tests force each level.
#include <span>

#include "face/bit_slice.h"
#include "face/head_search.h"

// Same SearchResult and the same hook calls as searchReference for any level
// and any thread count; the hook is called on the calling thread only.
SearchResult searchFast(const Bitmap& map, std::span<const TOutline> table,
                        const SearchHook& hook, int threads, SimdLevel level);
