// The X resource database as desktop programs read it: the RESOURCE_MANAGER property of the
// first screen's root (what xrdb writes), read when asked, so that a database loaded after
// the connection was opened counts too.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Errors.h"
#include "platform/x11/X11Headers.h"

namespace platform::x11 {

namespace {

std::string trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t");
  std::size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

int xftDpiOf(const std::string& resources) {
  std::istringstream lines(resources);
  std::string line;
  int dpi = 96;
  while (std::getline(lines, line)) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || trimmed(line.substr(0, colon)) != "Xft.dpi") continue;
    std::string value = trimmed(line.substr(colon + 1));
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    // The last entry of a name wins, as in the database; a value that is no sane number is
    // as good as none.
    if (end != value.c_str() && *end == '\0' && v >= 24 && v <= 960)
      dpi = static_cast<int>(std::lround(v));
    else
      dpi = 96;
  }
  return dpi;
}

int X11Desktop::dotsPerInch() {
  Display* d = m_display.get();
  Window root = RootWindow(d, 0);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ErrorTrap trap(d);
  int status = XGetWindowProperty(d, root, XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &type,
                                  &format, &count, &after, &data);
  std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
  if (status != Success || type != XA_STRING || format != 8 || !data) return 96;
  return xftDpiOf(std::string(reinterpret_cast<const char*>(data), count));
}

}  // namespace platform::x11
