// Placeholder until the loaders land.
#include "picture/picture.h"

#include "image/user_error.h"

Picture loadPicture(const QString&) { throw UserError("Bitmap image is not valid"); }
Bitmap toBitmap(const Picture& p) { return p.bitmap; }
const char* kindName(PictureKind) { return "bitmap"; }
