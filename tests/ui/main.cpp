// The window tests run offscreen inside the program's own application object,
// so exceptions escaping a handler take the same path as in the program.
#include <gtest/gtest.h>

#include "app/application.h"
#include "ui_fixtures.h"

namespace {
std::vector<std::string> programArguments;
}

const std::vector<std::string>& testProgramArguments() { return programArguments; }

int main(int argc, char** argv) {
  programArguments.assign(argv, argv + argc);  // before the test framework takes its own
  ::testing::InitGoogleTest(&argc, argv);
  OvalfaceApplication app(argv[0]);
  // Tests close windows; the application must outlive them.
  app.setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
