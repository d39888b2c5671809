#include "eval/picture_match.h"

PictureMatch matchPicture(const std::vector<TEllipse>& found, const std::vector<double>& scores,
                          const std::vector<RegionMask>& annotated, int pictureWidth,
                          int pictureHeight) {
  std::vector<std::vector<double>> overlaps;
  for (const TEllipse& f : found) {
    const RegionMask region = fillRegion(f, pictureWidth, pictureHeight);
    std::vector<double> row;
    for (const RegionMask& face : annotated) row.push_back(regionOverlap(region, face));
    overlaps.push_back(std::move(row));
  }
  PictureMatch match;
  match.points = picturePoints(overlaps, scores);
  match.matched = matchOverlaps(overlaps).matched;
  return match;
}
