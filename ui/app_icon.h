#pragma once
#include <QIcon>

// The program's 32 x 32, 16-colour icon: a face inside the detector's red ellipse.
QIcon appIcon();
