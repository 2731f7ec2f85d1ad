// A test X server with the two-monitor layout (the primary 1920x1080 at root (1280, 300), a
// second 1280x1024 monitor at root (0, 0), so screen (0, 0) is not the root's corner), the
// known pattern on the root, and the real magnifier on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "MagnifierApp.h"
#include "platform/SimDesktop.h"  // patternPixel: the same known pattern as the unit tests

namespace e2e {

// The desktops a case runs on: no window manager, openbox, openbox with picom; named so in
// the test list.
enum class Desk { Bare, Openbox, Picom };
inline const char* deskName(Desk d) {
  return d == Desk::Bare ? "none" : d == Desk::Openbox ? "openbox" : "picom";
}
inline void PrintTo(Desk d, std::ostream* os) { *os << deskName(d); }
inline std::string deskCaseName(const ::testing::TestParamInfo<Desk>& p) {
  return deskName(p.param);
}

constexpr int kPrimaryX = 1280;  // root position of the primary monitor's top-left
constexpr int kPrimaryY = 300;

struct FixtureOptions {
  bool windowManager = false;
  bool compositor = false;
  int windowX = 100;  // where the magnifier's window is put (root coordinates)
  int windowY = 100;
  std::string env = "";  // variables set for the program (shell words for env)
  int dpi = 0;           // Xft.dpi in the server's resource database (0: none set)
  std::vector<std::string> serverArgs = {};  // for Xvfb (e.g. -extension DAMAGE)
};

class MagnifierFixture : public ::testing::Test {
 protected:
  void startWith(const FixtureOptions& options) {
    if (!testsupport::haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbOptions o;
    o.width = 3200;
    o.height = 1380;
    o.windowManager = options.windowManager;
    o.compositor = options.compositor;
    o.extraArgs = options.serverArgs;
    m_x = std::make_unique<testsupport::XvfbSession>(o);
    ASSERT_TRUE(m_x->ok()) << m_x->error();
    ASSERT_EQ(0, m_x->run("xrandr --setmonitor '*P' 1920/508x1080/286+1280+300 screen"));
    ASSERT_EQ(0, m_x->run("xrandr --setmonitor L 1280/338x1024/270+0+0 none"));
    ASSERT_TRUE(testsupport::paintRootBackground(m_x->display(), platform::patternPixel));
    if (options.dpi > 0) {
      ASSERT_EQ(0, m_x->run("printf 'Xft.dpi:\\t" + std::to_string(options.dpi) +
                            "\\n' | xrdb -nocpp -merge"));
    }
    m_app = std::make_unique<MagnifierApp>(*m_x, options.env);
    ASSERT_TRUE(m_app->started()) << "the magnifier's window did not appear";
    moveWindowTo(options.windowX, options.windowY);
  }

  // Moves the magnifier's window so that its client area's top-left lies at (x, y).
  void moveWindowTo(int x, int y) {
    std::string id = std::to_string(m_app->window());
    ClientGeometry g = m_app->geometry();
    // Under a window manager the frame moves; move it by the client's offset from the target.
    m_x->run("xdotool windowmove " + id + " " + std::to_string(x) + " " + std::to_string(y));
    testsupport::waitFor(
        [&] {
          g = m_app->geometry();
          return g.rootX == x && g.rootY == y;
        },
        1500);
    if (g.rootX != x || g.rootY != y) {
      int fx = x - (g.rootX - x), fy = y - (g.rootY - y);
      m_x->run("xdotool windowmove " + id + " " + std::to_string(fx) + " " + std::to_string(fy));
      testsupport::waitFor(
          [&] {
            g = m_app->geometry();
            return g.rootX == x && g.rootY == y;
          },
          3000);
    }
  }

  // Waits until the view shows expected(x, y) at every view pixel; "" when it does.
  // beforeEachLook, when given, runs before each look at the view.
  std::string waitForView(const std::function<std::uint32_t(int, int)>& expected,
                          const std::string& name, int w = 194, int h = 156,
                          const std::function<void()>& beforeEachLook = {}) {
    std::string diff;
    testsupport::waitFor(
        [&] {
          if (beforeEachLook) beforeEachLook();
          diff = testsupport::compareImage(m_app->grabClient(0, 0, w, h), expected, name);
          return diff.empty();
        },
        3000);
    return diff;
  }
  // The root block at (rootX, rootY) of the known pattern, magnified `zoom` times.
  std::string waitForPattern(int rootX, int rootY, int zoom, const std::string& name) {
    return waitForView(
        [&](int x, int y) { return platform::patternPixel(rootX + x / zoom, rootY + y / zoom); },
        name);
  }

  void screenshot(const std::string& name) {
    m_x->run("import -window root " + std::string(MAGNIFIER_BINARY_DIR) + "/" + name + ".png");
  }
  // A drag with button 1 from one root point to another, with pauses between press, the
  // moves and the release.
  void drag(int fromX, int fromY, int toX, int toY, int steps = 4) {
    m_x->run("xdotool mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) +
             " sleep 0.15 mousedown 1 sleep 0.2");
    for (int i = 1; i <= steps; ++i) {
      int x = fromX + (toX - fromX) * i / steps, y = fromY + (toY - fromY) * i / steps;
      m_x->run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.15");
    }
    m_x->run("xdotool sleep 0.2 mouseup 1 sleep 0.15");
  }

  std::unique_ptr<testsupport::XvfbSession> m_x;
  std::unique_ptr<MagnifierApp> m_app;
};

}  // namespace e2e
