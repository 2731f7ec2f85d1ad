// What a backend can tell about the session it runs in, for the user.
#pragma once

#include <string>
#include <vector>

#include "platform/Desktop.h"

namespace platform {

// Signs, seen when the X11 backend connects, that its display is Xwayland on a Wayland
// session, where X clients cannot read the screen (GetImage on the root fails with BadMatch)
// and the pointer is known only over X windows.
struct SessionSigns {
  bool xwaylandMonitor = false;    // a monitor is named XWAYLAND0, XWAYLAND1, ...
  bool waylandDisplaySet = false;  // WAYLAND_DISPLAY is set and not empty
  bool rootUnreadable = false;     // reading a pixel of the root failed
};

// Whether a monitor name is one that Xwayland gives its outputs: XWAYLAND0, XWAYLAND1, ...
// (the prefix and more; the prefix alone is no output's name).
bool isXwaylandMonitorName(const std::string& name);

// Whether any of these monitors is Xwayland's: the X display is on a Wayland session.
bool onXwayland(const std::vector<MonitorDesc>& monitors);

// The sentence that tells the user what a Wayland session allows, or "" when there is no sign
// of one.
std::string waylandSessionNotice(const SessionSigns& signs);

// What the installed backend has to tell the user about the session it runs in, once, after
// the main window shows ("" for nothing).
std::string sessionNotice();
// Whether it may say something else later (Desktop::sessionNoticeMayChange()).
bool sessionNoticeMayChange();

// Whether the installed backend's captures without layered windows leave the program's own
// windows out (Desktop::captureLeavesOutOwnWindows()).
bool captureLeavesOutOwnWindows();

}  // namespace platform
