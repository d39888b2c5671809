#pragma once
// Pictures of a search: for each centre, the best score over the sizes tried,
// through a perceptual colour map (dark blue low, yellow high, normalised to
// the picture's best score); centres where no ellipse fits stay black.
#include <span>

#include "face/finder.h"
#include "face/exact_search.h"
#include "face/outline.h"
#include "image/bitmap.h"

// The viridis-like colour of t in [0, 1].
TColor scoreColour(double t);

// The grid as a picture of the same size.
Bitmap scorePicture(const ScoreGrid& grid);

// The exact search's scores per centre of the edge map `map` (hits * 1000 / count,
// best over the outlines of `table`), in map coordinates.
ScoreGrid exactSearchScores(const Bitmap& map, std::span<const TOutline> table);

// The exact search's score picture for `src` over the outlines of a run:
// smoothImage, the per-centre scores, and `head` drawn as the exact search
// draws it on the edge map when `found`.
Bitmap exactScorePicture(const Bitmap& src, std::span<const TOutline> table, const THead& head, bool found);

// The finder's score picture: its grid with the faces drawn.
Bitmap finderScorePicture(const FinderResult& result);
