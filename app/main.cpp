#include <QApplication>

#include "ui/Unit1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TForm1 form;
  form.show();
  app.exec();
  return 0;
}
