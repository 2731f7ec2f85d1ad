// The real magnifier on a Wayland session (weston, headless, with Xwayland): it says once, on
// stderr and in a box on its window, that only X11 windows can be magnified there, and runs
// on. No input is sent: XTEST input crashes that Xwayland.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/WestonSession.h"
#include "support/XvfbSession.h"  // waitFor

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

unsigned long firstWindow(const testsupport::WestonSession& w, const std::string& name) {
  std::string out =
      w.output("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null | head -n 1");
  return std::strtoul(out.c_str(), nullptr, 10);
}

TEST(WaylandSession, TellsOnceThatOnlyX11WindowsCanBeMagnifiedAndRunsOn) {
  if (!testsupport::haveWeston()) GTEST_SKIP() << "weston or Xwayland is not installed";
  struct Case {
    const char* name;
    bool waylandDisplay;  // as a session's programs have it; without: only the X side tells
  } cases[] = {{"x-signs-only", false}, {"session-environment", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WestonSession w;
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_NE(std::string::npos, w.output("xrandr --listmonitors").find("XWAYLAND"));

    std::string err = std::string(MAGNIFIER_BINARY_DIR) + "/wayland-" + c.name + "-stderr.txt";
    std::string env = "env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY XDG_RUNTIME_DIR='" +
                      w.runtimeDir() + "'" +
                      (c.waylandDisplay ? " WAYLAND_DISPLAY=" + w.socket() : std::string());
    pid_t app = w.spawn(env + " " + MAGNIFIER_BINARY_DIR + "/ui/magnifier 2>" + err);

    unsigned long window = 0, box = 0;
    ASSERT_TRUE(testsupport::waitFor([&] { return (window = firstWindow(w, "倍")) != 0; }, 20000))
        << "the magnifier's window did not appear:\n"
        << readFile(err);
    ASSERT_TRUE(
        testsupport::waitFor([&] { return (box = firstWindow(w, "^magnifier$")) != 0; }, 10000))
        << "no message box:\n"
        << readFile(err);
    std::ostringstream owner;
    owner << "window id # 0x" << std::hex << window << "\n";
    std::string transientFor = w.output("xprop -id " + std::to_string(box) + " WM_TRANSIENT_FOR");
    EXPECT_NE(std::string::npos, transientFor.find(owner.str()))
        << "the box is not on the window: " << transientFor;
    EXPECT_EQ("2倍",
              w.output("xdotool getwindowname " + std::to_string(window) + " | tr -d '\\n'"));
    std::string said = readFile(err);
    EXPECT_EQ(1u, countOf(said, "On a Wayland session only X11 windows can be magnified")) << said;
    EXPECT_EQ(0u, countOf(said, "X error")) << said;  // the unreadable root is expected

    // Runs on: the box does not end the program, and its window stays.
    EXPECT_EQ(0, w.run("xprop -id " + std::to_string(window) + " WM_NAME >/dev/null"));
    EXPECT_TRUE(w.running(app));
    EXPECT_EQ(1u, countOf(readFile(err), "On a Wayland session"));
  }
}

}  // namespace
