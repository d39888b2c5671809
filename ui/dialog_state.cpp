#include "ui/dialog_state.h"

#include <QSettings>

const char* dialogStateFolder() {
  // A folder below a device file: it cannot be created, by anyone.
  return "/dev/null/ovalface-keeps-no-settings";
}

void keepNoDialogState() {
  static const bool done = [] {
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
      for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
        QSettings::setPath(format, scope, QString::fromLatin1(dialogStateFolder()));
    return true;
  }();
  (void)done;
}
