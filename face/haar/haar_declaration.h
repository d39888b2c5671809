#pragma once
// The haar family's constants its declaration (haar_declaration.cpp) and its
// module (haar_detector.cpp) share.
#include "face/box_ellipse.h"

// Haar's boxes are square and larger, from above the brows to below the mouth,
// ears often included, so the face is a smaller part of them. On its 7 faces:
// all 7 matched, overlap 0.794 on average, 0.703 at worst.
inline constexpr BoxEllipseRule kHaarEllipse{0.10, 0.37, 0.49};

// The frontal face cascades of opencv-data a cascade name stands for.
struct NamedCascade {
  const char* name;
  const char* file;  // under opencv-data's folder
};
inline constexpr NamedCascade kHaarCascades[] = {
    {"default", "haarcascades/haarcascade_frontalface_default.xml"},
    {"alt", "haarcascades/haarcascade_frontalface_alt.xml"},
    {"alt2", "haarcascades/haarcascade_frontalface_alt2.xml"},
    {"alt_tree", "haarcascades/haarcascade_frontalface_alt_tree.xml"},
    {"lbp", "lbpcascades/lbpcascade_frontalface.xml"},
    {"lbp_improved", "lbpcascades/lbpcascade_frontalface_improved.xml"},
};

// A face is a group of at least this many boxes; its score is its group's size.
inline constexpr int kHaarMinNeighbours = 3;
