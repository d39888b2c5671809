// Placeholders until the loaders land; this file is deleted then.
#include "image/user_error.h"
#include "picture/image_file.h"
#include "picture/metafile.h"
#include "picture/picture.h"

Picture loadPicture(const QString&) { throw UserError("Bitmap image is not valid"); }
Bitmap toBitmap(const Picture& p) { return p.bitmap; }
const char* kindName(PictureKind) { return "bitmap"; }
QImage toQImage(const Bitmap&) { return {}; }
void saveBitmap(const Bitmap&, const QString&) {}
QImage renderEnhancedMetafile(const QByteArray&) { throw UserError("Metafile is not valid"); }
QImage renderMetafile(const QByteArray&) { throw UserError("Metafile is not valid"); }
