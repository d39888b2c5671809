// The window tests run offscreen inside the program's own application object,
// so exceptions escaping a handler take the same path as in the program.
#include <gtest/gtest.h>

#include "app/application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  OvalfaceApplication app(argc, argv);
  // Tests close windows; the application must outlive them.
  app.setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
