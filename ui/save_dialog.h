#pragma once
// Asks where to save a picture: Qt's own file dialog, like the open dialog,
// offering .png and .bmp and keeping no state between runs.
#include <QString>
#include <QWidget>
#include <optional>

// The chosen path, or nothing when cancelled. A name typed without extension
// gets the one of the selected file type.
std::optional<QString> askPictureSaveName(QWidget* parent, const QString& suggestedPath);
