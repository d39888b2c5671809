// The exact search's scores per centre, and its score picture.
#include "face/exact/score_map.h"

#include <algorithm>
#include <vector>

#include "face/exact/geometry.h"
#include "face/exact/hit_count.h"
#include "maps/edge_map.h"

// Cells start at -1 and keep it where no outline's candidate box covers the centre.
ScoreGrid exactSearchScores(const Bitmap& map, std::span<const TOutline> table) {
  ScoreGrid grid{map.width(), map.height(), std::vector<std::int16_t>(std::size_t(map.width()) * std::size_t(map.height()), -1)};
  if (map.empty()) return grid;
  BlackMask mask(map);
  HitCounter counter(mask, map.width());
  for (const TOutline& e : table) {
    const CandidateBox box = candidatesOf(map, e);
    if (box.empty()) continue;
    counter.setOutline(e);
    const int n = int(box.x1 - box.x0 + 1);
    for (std::int64_t y = box.y0; y <= box.y1; ++y) {
      // Asks for n centres starting at box.x0, so hits[j] belongs to column box.x0 + j.
      const std::uint32_t* hits = counter.countWide(box.x0, y, n);
      std::int16_t* row = &grid.best[std::size_t(y) * std::size_t(map.width())];
      for (int j = 0; j < n; ++j) {
        const auto score = std::int16_t(scoreOf(hits[j], e.count));
        // Outlines share the grid, so a centre scoring 300 and then 250 keeps 300.
        row[box.x0 + j] = std::max(row[box.x0 + j], score);
      }
    }
  }
  return grid;
}

// Scores are taken on the smoothed map, not on src; the ellipse is drawn last so that the score
// colours cannot cover it.
Bitmap exactScorePicture(const Bitmap& src, std::span<const TOutline> table, const THead& head, bool found) {
  const Bitmap map = smoothImage(src);
  Bitmap picture = scorePicture(exactSearchScores(map, table));
  if (found) displayEllipse(picture, table, head);
  return picture;
}
