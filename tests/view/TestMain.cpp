#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ViewFixture.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    static std::string dir =
        (std::filesystem::temp_directory_path() / "view-tests-XXXXXX").string();
    if (mkdtemp(dir.data())) setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);  // made 0700
  }
  viewtest::installDesktop();
  return RUN_ALL_TESTS();
}
