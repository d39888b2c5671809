#include "app/application.h"

#include <exception>

#include "image/runtime_dir.h"
#include "ui/app_icon.h"
#include "ui/error_box.h"

namespace {

// The arguments Qt gets: QApplication keeps references to them for its whole
// life, and a process has one application object.
int& qtArgumentCount() {
  static int count = 1;
  return count;
}

char** qtArguments(char* programPath) {
  provideRuntimeDir();  // before Qt looks for it
  static char* arguments[] = {programPath, nullptr};
  return arguments;
}

}  // namespace

OvalfaceApplication::OvalfaceApplication(char* programPath)
    : QApplication(qtArgumentCount(), qtArguments(programPath)) {
  setWindowIcon(appIcon());
}

bool OvalfaceApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Qt cannot carry an exception across its event loop: the command ends
    // here, whatever it changed stays changed.
    reportCurrentException();
    return false;
  }
}

void reportCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    showErrorBox(e.what());
  } catch (...) {
    showErrorBox("Unknown exception");
  }
}
