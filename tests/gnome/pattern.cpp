// A full-screen X window that shows the tests' known pattern, in its own client coordinates,
// until its standard input closes. Prints its window id once it is mapped.
//
//   gnome_pattern WIDTH HEIGHT
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/SimDesktop.h"
#include "support/XScreen.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gnome_pattern WIDTH HEIGHT\n");
    return 2;
  }
  const char* display = std::getenv("DISPLAY");
  testsupport::PatternWindow window(display ? display : "", 0, 0, std::atoi(argv[1]),
                                    std::atoi(argv[2]), platform::patternPixel, "pattern");
  if (!window.ok()) return 1;
  window.sync();
  std::printf("%lu\n", window.window());
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
