// The desktop tests run offscreen in one application object, the program's own, so that
// an exception escaping a handler meets the same logger as in the program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/application.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  tallyvane::desktop::TApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
