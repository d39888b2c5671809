#pragma once
// The exact search's score picture: for each centre of the edge map, the best
// score over the outlines of a run (face/score_picture.h gives the colours).
#include <span>

#include "face/exact/exact_search.h"
#include "face/exact/outline.h"
#include "face/score_picture.h"
#include "image/bitmap.h"

// The exact search's scores per centre of the edge map `map` (hits * 1000 / count,
// best over the outlines of `table`), in map coordinates.
ScoreGrid exactSearchScores(const Bitmap& map, std::span<const TOutline> table);

// The exact search's score picture for `src` over the outlines of a run:
// smoothImage, the per-centre scores, and `head` drawn as the exact search
// draws it on the edge map when `found`.
Bitmap exactScorePicture(const Bitmap& src, std::span<const TOutline> table, const THead& head, bool found);
