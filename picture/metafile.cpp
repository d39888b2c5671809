// Placeholder until metafile decoding lands.
#include "picture/metafile.h"

#include "image/user_error.h"

QImage renderEnhancedMetafile(const QByteArray&) { throw UserError("Metafile is not valid"); }
QImage renderMetafile(const QByteArray&) { throw UserError("Metafile is not valid"); }
