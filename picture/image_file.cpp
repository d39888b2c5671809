// Placeholder until the writers land.
#include "picture/image_file.h"

QImage toQImage(const Bitmap&) { return {}; }
void saveBitmap(const Bitmap&, const QString&) {}
