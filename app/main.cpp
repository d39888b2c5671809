// ovalface: the window program. The command line is ignored.
#include "app/application.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
  OvalfaceApplication app(argc, argv);
  try {
    TForm1 form;
    form.show();
    app.exec();
  } catch (...) {
    // A failure during start-up or outside any event handler: report it and end.
    reportCurrentException();
  }
  return 0;
}
