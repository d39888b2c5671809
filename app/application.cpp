#include "app/application.h"

#include <exception>

#include "ui/app_icon.h"
#include "ui/error_box.h"

OvalfaceApplication::OvalfaceApplication(int& argc, char** argv) : QApplication(argc, argv) {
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
