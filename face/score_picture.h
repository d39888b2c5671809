#pragma once
// A detector's score grid as a picture: for each centre, the best score over
// the sizes tried, through a perceptual colour map (dark blue low, yellow
// high, normalised to the picture's best score); centres where nothing was
// tried stay black.
#include "face/detector.h"
#include "image/bitmap.h"

// The viridis-like colour of t in [0, 1].
TColor scoreColour(double t);

// The grid as a picture of the same size.
Bitmap scorePicture(const ScoreGrid& grid);
