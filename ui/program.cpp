// The program entry.
#include <cstdio>
#include <cstring>

#include "ui/main.h"
#include "vcl/Forms.h"

namespace {

constexpr const char* kUsage =
    "Usage: magnifier [-h | --help | -V | --version]\n"
    "Shows a live, magnified copy of part of the screen in one small window.\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "See magnifier(1) for the controls.\n";

bool is(const char* arg, const char* shortForm, const char* longForm) {
  return std::strcmp(arg, shortForm) == 0 || std::strcmp(arg, longForm) == 0;
}

// The command line is read before anything opens a window or connects to the display: an
// argument that is none of the four options is an error (exit 2); otherwise the first option
// answers (exit 0). Returns -1 when there is no argument and the program is to start.
int answeredCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (is(arg, "-h", "--help") || is(arg, "-V", "--version")) continue;
    if (arg[0] == '-')
      std::fprintf(stderr, "magnifier: unknown option \"%s\"\n", arg);
    else
      std::fprintf(stderr, "magnifier: unexpected argument \"%s\"\n", arg);
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (argc < 2) return -1;
  if (is(argv[1], "-h", "--help"))
    std::fputs(kUsage, stdout);
  else
    std::printf("magnifier %s\n", MAGNIFIER_VERSION);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = answeredCommandLine(argc, argv); status >= 0) return status;
  return vcl::runProgram([] {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  });
}
