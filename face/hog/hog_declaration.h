#pragma once
// The hog family's constants its declaration (hog_declaration.cpp) and its
// detector share.
#include "face/box_ellipse.h"

// dlib's boxes are square, from the brows to below the lips and cheek to
// cheek; the annotated ellipse runs from the chin to the hairline. On its 7
// faces of the set: all 7 matched, overlap 0.852 on average, 0.805 at worst.
inline constexpr BoxEllipseRule kHogEllipse{0.025, 0.47, 0.55};
