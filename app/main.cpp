// ovalface: the window program. The command line is ignored.
#include "app/application.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
  static char fallbackName[] = "ovalface";  // a caller may start it with no arguments at all
  OvalfaceApplication app(argc > 0 && argv[0] ? argv[0] : fallbackName);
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
