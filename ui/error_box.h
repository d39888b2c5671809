#pragma once
// The error box: how a failure that escaped a command is shown to the user.
#include <QString>
#include <functional>
#include <string>

// The box's text: the message, plus a full stop when its last byte sorts after
// '.' (so "...value" gets one, "...(.jpg)" and "...done." do not). Bytes compare
// unsigned, so a message ending in a multi-byte character gets one too.
// An empty message stays empty.
std::string errorBoxText(const std::string& message);

// The box's title: the executable's file name without folder and without
// everything from its first dot, the first letter as it is and every later one
// in lower case ("/usr/bin/ovalface" -> "ovalface", "OVAL.FACE.exe" -> "Oval").
QString programTitle(const QString& executablePath);

// Shows one error box (title, text). The default shows a modal critical
// QMessageBox with an OK button; tests install one that records instead.
using ErrorBoxPresenter = std::function<void(const QString& title, const QString& text)>;
// Installs `presenter` (an empty function restores the default) and returns the previous one.
ErrorBoxPresenter setErrorBoxPresenter(ErrorBoxPresenter presenter);

// Shows `message` in the error box, titled after the running executable.
void showErrorBox(const std::string& message);
