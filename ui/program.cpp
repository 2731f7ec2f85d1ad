// The program entry.
#include <cstdio>
#include <cstring>

#include "ui/main.h"
#include "vcl/Forms.h"

namespace {

constexpr const char* kUsage =
    "Usage: magnifier [--help | --version]\n"
    "Shows a live, magnified copy of part of the screen in one small window.\n"
    "There are no other options; any other argument is ignored.\n"
    "See magnifier(1) for the controls.\n";

// --help and --version answer before anything opens a window or connects to the display.
bool answeredInfoRequest(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("magnifier %s\n", MAGNIFIER_VERSION);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (answeredInfoRequest(argc, argv)) return std::fflush(stdout) == 0 ? 0 : 1;
  return vcl::runProgram([] {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  });
}
