#pragma once
// The application object: a failure escaping any event handler (a click
// handler's UserError, or any other std::exception) is shown in the error box
// and the message loop goes on with the next event.
#include <QApplication>

class OvalfaceApplication : public QApplication {
  Q_OBJECT
 public:
  OvalfaceApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the exception in flight (call inside a catch block) in the error box.
void reportCurrentException();
