#pragma once
// Enhanced metafiles (.emf) and metafiles (.wmf), drawn for display only.
#include <QByteArray>
#include <QImage>

// Renders the file's bytes at the picture's natural size.
// Throws UserError("Metafile is not valid") for anything it cannot draw safely.
QImage renderEnhancedMetafile(const QByteArray& bytes);
QImage renderMetafile(const QByteArray& bytes);
