/*
 * Starts the view tests without a real screen: the toolkit runs offscreen, a missing runtime
 * directory is supplied, and a simulated desktop is in place before the first test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ViewFixture.h"
#include "vcl/qt/TestHooks.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vcl::qt::setToolkitPlatformForTest("offscreen");
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    static std::string dir =
        (std::filesystem::temp_directory_path() / "view-tests-XXXXXX").string();
    if (mkdtemp(dir.data())) setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);  // made 0700
  }
  viewtest::installDesktop();
  return RUN_ALL_TESTS();
}
