// The signs of a Wayland session and the notice they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Session.h"

namespace {

// Checks how a Wayland session is recognised, from a single monitor name up to the notice text. A
// name counts when capital XWAYLAND is followed by a number, a monitor list counts when at least
// one of its names does, and any one of three signs is enough for the notice.
TEST(SessionTest, XwaylandMonitorNames) {
  struct Case {
    const char* name;
    bool xwayland;
  } cases[] = {
      {"XWAYLAND0", true},  {"XWAYLAND12", true},  {"XWAYLAND", false},
      {"xwayland0", false}, {"HDMI-1", false},     {"", false},
      {"root", false},      {"XINERAMA-0", false}, {"VIRTUAL-1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.xwayland, platform::isXwaylandMonitorName(c.name)) << c.name;
}

TEST(SessionTest, AnyXwaylandMonitorMeansXwayland) {
  struct Case {
    std::vector<const char*> names;
    bool xwayland;
  } cases[] = {
      {{}, false},
      {{"XWAYLAND0"}, true},
      {{"XWAYLAND"}, false},
      {{"HDMI-1", "DP-2"}, false},
      {{"HDMI-1", "XWAYLAND1"}, true},
      {{"XWAYLAND0", "XWAYLAND1"}, true},
  };
  for (const Case& c : cases) {
    std::vector<platform::MonitorDesc> monitors;
    // Collected only for the failure message.
    std::string names;
    for (const char* name : c.names) {
      monitors.push_back({name, {0, 0, 800, 600}, {}, false});
      names += std::string(" ") + name;
    }
    EXPECT_EQ(c.xwayland, platform::onXwayland(monitors)) << "monitors:" << names;
  }
}

TEST(SessionTest, AnySignGivesTheNotice) {
  // Each bit of the counter is one sign, so 0 to 7 cover every combination: 5 sets xwaylandMonitor
  // and rootUnreadable.
  for (int bits = 0; bits < 8; ++bits) {
    platform::SessionSigns signs;
    signs.xwaylandMonitor = bits & 1;
    signs.waylandDisplaySet = bits & 2;
    signs.rootUnreadable = bits & 4;
    std::string notice = platform::waylandSessionNotice(signs);
    if (bits == 0) {
      EXPECT_EQ("", notice);
    } else {
      // Looks for this sentence anywhere in the notice, so text around it may differ between
      // signs.
      EXPECT_NE(std::string::npos,
                notice.find("On a Wayland session only X11 windows can be magnified"))
          << bits << ": " << notice;
    }
  }
}

}  // namespace
