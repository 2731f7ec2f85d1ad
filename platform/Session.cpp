/*
 * Recognises Xwayland by its monitor names and words the notice about a Wayland session from signs
 * gathered beforehand; the last three functions forward to the installed backend.
 */
#include "platform/Session.h"

#include "platform/Desktop.h"

namespace platform {

bool isXwaylandMonitorName(const std::string& name) {
  static const std::string prefix = "XWAYLAND";
  // Only the prefix and a greater length are tested: "XWAYLAND0" passes, "XWAYLAND" does not.
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

bool onXwayland(const std::vector<MonitorDesc>& monitors) {
  for (const MonitorDesc& m : monitors)
    if (isXwaylandMonitorName(m.name)) return true;
  return false;
}

std::string waylandSessionNotice(const SessionSigns& signs) {
  // One sign is enough; the result is empty only when all three are false.
  if (!signs.xwaylandMonitor && !signs.waylandDisplaySet && !signs.rootUnreadable) return {};
  return "On a Wayland session only X11 windows can be magnified: the rest of the screen stays "
         "black, and the view follows the pointer only while it is over an X11 window.";
}

std::string sessionNotice() { return platformDesktop().sessionNotice(); }

bool sessionNoticeMayChange() { return platformDesktop().sessionNoticeMayChange(); }

bool captureLeavesOutOwnWindows() { return platformDesktop().captureLeavesOutOwnWindows(); }

}  // namespace platform
