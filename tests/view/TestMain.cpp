/*
 * Runs the view tests: it parses the test flags, sets the offscreen platform and a runtime
 * directory, installs the simulated desktop, then runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ViewFixture.h"
#include "support/RuntimeDir.h"
#include "vcl/qt/TestHooks.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vcl::qt::setToolkitPlatformForTest("offscreen");
  testsupport::useOwnRuntimeDirIfUnset("view-tests");
  viewtest::installDesktop();
  return RUN_ALL_TESTS();
}
