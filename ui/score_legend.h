#pragma once
// The legend drawn over a score picture: the colour bar of the score pictures
// (dark blue for 0 up to yellow for the picture's best score) with its values,
// and the floor a face must reach, marked on the bar (or beyond its end when
// nothing in the picture reached it).
#include <QFont>
#include <QImage>
#include <QString>
#include <optional>

#include "face/detector.h"

struct ScoreScale {
  int top = 0;                // the picture's best score: the bar's yellow end
  std::optional<int> floor;   // least score that counts as a face, when known
  QString title;              // "Best score per centre (per thousand)"
};

// The best score of a grid (0 when it holds none above 0): the value the
// score picture's colours are scaled to.
int bestScore(const ScoreGrid& grid);

// A half-transparent picture of 300 x 52 pixels, 300 x 66 with a floor (its
// words on a row of their own under the bar's values).
QImage scoreLegend(const ScoreScale& scale, const QFont& font);
