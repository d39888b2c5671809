#pragma once
// The application object: a failure escaping any event handler (a click
// handler's UserError, or any other std::exception) is shown in the error box
// and the message loop goes on with the next event.
#include <QApplication>

class OvalfaceApplication : public QApplication {
  Q_OBJECT
 public:
  // The window ignores its command line: Qt sees only the program's path, so
  // options such as -style, -reverse or -geometry have no effect. The platform
  // is still chosen through Qt's environment (QT_QPA_PLATFORM and the like).
  explicit OvalfaceApplication(char* programPath);

  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the exception in flight (call inside a catch block) in the error box.
void reportCurrentException();
