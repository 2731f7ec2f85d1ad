// Loupe mode in the real program: the window magnifies what lies behind its view's top-left
// corner wherever it is moved, never itself; with the layered-windows switch checked again
// it captures itself. With no window manager, with openbox, and with openbox and picom.
#include <chrono>
#include <thread>

#include "Fixture.h"

// X headers last: their macros (None, Bool, Status) would break the names above.
#include <X11/Xlib.h>

namespace {

using e2e::Desk;

// The pattern window's own colours, unlike the root's pattern.
std::uint32_t behind(int x, int y) { return platform::patternPixel(x, y) ^ 0xA55AA5; }

constexpr int kBehindX = 1400, kBehindY = 400;  // root position of the pattern window

class Loupe : public e2e::MagnifierFixture, public ::testing::WithParamInterface<Desk> {
 protected:
  void SetUp() override {
    startWith({.windowManager = GetParam() != Desk::Bare,
               .compositor = GetParam() == Desk::Picom,
               .windowX = 300,
               .windowY = 200});
    if (HasFatalFailure() || IsSkipped()) return;
    m_window = std::make_unique<testsupport::PatternWindow>(m_x->display(), kBehindX, kBehindY, 600,
                                                            400, behind, "pattern");
    ASSERT_TRUE(m_window->ok());
    placePatternWindow();
    m_app->clickClient(8 + 20, 156 + 72 + 8);  // "ルーペモード"
  }

  // Under a window manager the pattern window is framed and placed: put its client area at
  // (kBehindX, kBehindY) and let the magnifier stay on top.
  void placePatternWindow() {
    std::string id = std::to_string(m_window->window());
    m_x->run("xdotool windowmove " + id + " " + std::to_string(kBehindX) + " " +
             std::to_string(kBehindY));
    testsupport::waitFor(
        [&] { return clientOrigin(m_window->window()) == std::make_pair(kBehindX, kBehindY); },
        2000);
    auto [cx, cy] = clientOrigin(m_window->window());
    if (cx != kBehindX || cy != kBehindY)
      m_x->run("xdotool windowmove " + id + " " + std::to_string(2 * kBehindX - cx) + " " +
               std::to_string(2 * kBehindY - cy));
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return clientOrigin(m_window->window()) == std::make_pair(kBehindX, kBehindY); },
        3000));
    m_x->run("xdotool windowactivate " + std::to_string(m_app->window()) +
             " 2>/dev/null; "
             "xdotool windowraise " +
             std::to_string(m_app->window()));
  }

  std::pair<int, int> clientOrigin(unsigned long window) {
    std::string out = m_x->output(
        "xwininfo -id " + std::to_string(window) +
        " | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}'");
    int x = -1, y = -1;
    std::sscanf(out.c_str(), "%d %d", &x, &y);
    return {x, y};
  }

  // The view shows the pattern window's pixels behind its top-left 97x78, magnified twice.
  std::string expectBehind(const std::string& name) {
    e2e::ClientGeometry g = m_app->geometry();
    int bx = g.rootX - kBehindX, by = g.rootY - kBehindY;
    return waitForView([&](int x, int y) { return behind(bx + x / 2, by + y / 2); }, name);
  }

  std::string suffix() const {
    return GetParam() == Desk::Bare ? "bare" : GetParam() == Desk::Openbox ? "openbox" : "picom";
  }

  std::unique_ptr<testsupport::PatternWindow> m_window;
};

TEST_P(Loupe, ShowsWhatLiesBehindTheViewWhereverTheWindowIsMoved) {
  moveWindowTo(kBehindX + 100, kBehindY + 50);
  EXPECT_EQ("", expectBehind("e2e-loupe-1-" + suffix()));
  moveWindowTo(kBehindX + 150, kBehindY + 50);  // 50 pixels right
  EXPECT_EQ("", expectBehind("e2e-loupe-2-" + suffix()));
  if (GetParam() != Desk::Bare) {
    // A drag by the title bar, a few pixels above the client area.
    e2e::ClientGeometry g = m_app->geometry();
    drag(g.rootX + 60, g.rootY - 8, g.rootX + 60 + 40, g.rootY - 8 + 30, 4);
    EXPECT_TRUE(
        testsupport::waitFor([&] { return m_app->geometry().rootX == g.rootX + 40; }, 3000));
    EXPECT_EQ("", expectBehind("e2e-loupe-3-" + suffix()));
  }
  screenshot("e2e-loupe-" + suffix());
}

TEST_P(Loupe, CapturesItselfWithLayeredWindowsIncludedAgain) {
  moveWindowTo(kBehindX + 100, kBehindY + 50);
  ASSERT_EQ("", expectBehind("e2e-loupe-self-before-" + suffix()));
  m_app->clickClient(8 + 20, 156 + 24 + 8);  // "レイヤードウィンドウ"
  // Each tick magnifies the view's own top-left quarter: the picture converges on the colour
  // of its top-left pixel.
  std::uint32_t corner = behind(100, 50);
  EXPECT_EQ("", waitForView([&](int, int) { return corner; }, "e2e-loupe-self-" + suffix()));
}

TEST_P(Loupe, FollowsTheWindowDuringADragByTheBottomPanel) {
  moveWindowTo(kBehindX + 100, kBehindY + 50);
  ASSERT_EQ("", expectBehind("e2e-loupe-panel-before-" + suffix()));
  e2e::ClientGeometry g = m_app->geometry();
  // The panel's bare area right of the switches, below the copy button.
  int px = g.rootX + 180, py = g.rootY + 156 + 60;
  m_x->run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) +
           " sleep 0.15 mousedown 1 sleep 0.2");
  for (int step = 1; step <= 3; ++step) {
    m_x->run("xdotool mousemove " + std::to_string(px + 30 * step) + " " +
             std::to_string(py + 20 * step) + " sleep 0.2");
    // While the button is still held, the view shows what lies behind its new place.
    EXPECT_TRUE(
        testsupport::waitFor([&] { return m_app->geometry().rootX == g.rootX + 30 * step; }, 3000))
        << "step " << step << ": the window is at " << m_app->geometry().rootX;
    EXPECT_EQ("", expectBehind("e2e-loupe-panel-" + std::to_string(step) + "-" + suffix()));
  }
  m_x->run("xdotool sleep 0.2 mouseup 1 sleep 0.15");
}

TEST_P(Loupe, MakesTheWindowLayeredAtFullOpacityUntilItIsTurnedOff) {
  std::string query =
      "xprop -id " + std::to_string(m_app->window()) + " _NET_WM_WINDOW_OPACITY 2>&1";
  EXPECT_TRUE(testsupport::waitFor(
      [&] { return m_x->output(query).find("= 4294967295") != std::string::npos; }, 3000))
      << m_x->output(query);
  m_app->clickClient(8 + 20, 156 + 72 + 8);  // "ルーペモード" off
  EXPECT_TRUE(testsupport::waitFor(
      [&] { return m_x->output(query).find("not found") != std::string::npos; }, 3000))
      << m_x->output(query);
}

INSTANTIATE_TEST_SUITE_P(Desktops, Loupe, ::testing::Values(Desk::Bare, Desk::Openbox, Desk::Picom),
                         e2e::deskCaseName);

// Starts the compositor and waits until it has taken the compositing selection and mapped a
// window of its own over the root's children (picom's output, the composite overlay window).
// Its PID, or -1.
pid_t startCompositorAndWaitForItsOutput(testsupport::XvfbSession& x) {
  Display* d = XOpenDisplay(x.display().c_str());
  if (!d) return -1;
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  pid_t pid = x.spawn(testsupport::kCompositorCommand);
  bool mapped = false;
  bool ok = testsupport::waitFor(
      [&] {
        while (XPending(d) > 0) {
          XEvent e;
          XNextEvent(d, &e);
          mapped = mapped || (e.type == MapNotify && e.xmap.override_redirect);
        }
        return mapped && testsupport::compositorRunning(x.display());
      },
      10000);
  XCloseDisplay(d);
  return ok ? pid : -1;
}

// Loupe mode first used with no compositor, then a compositor starts: the windows it makes for
// its own output (the composite overlay window over the whole screen among them) are not what
// lies behind the view.
class LoupeLateCompositor : public Loupe {};

TEST_P(LoupeLateCompositor, StillShowsWhatLiesBehindTheViewAfterACompositorStarts) {
  moveWindowTo(kBehindX + 100, kBehindY + 50);
  ASSERT_EQ("", expectBehind("e2e-loupe-late-before-" + suffix()));
  // Started, and started again after it stopped (a new overlay window each time).
  for (int start = 1; start <= 2; ++start) {
    pid_t compositor = startCompositorAndWaitForItsOutput(*m_x);
    ASSERT_GT(compositor, 0) << "start " << start;
    // Moved, so that the picture from before cannot pass; right once and for the next 15
    // ticks.
    moveWindowTo(kBehindX + 100 + 50 * start, kBehindY + 80);
    const std::string name = "e2e-loupe-late-" + std::to_string(start) + "-" + suffix();
    ASSERT_EQ("", expectBehind(name));
    for (int tick = 0; tick < 15; ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_EQ("", expectBehind(name)) << "start " << start << ", tick " << tick;
    }
    m_x->stop(compositor);
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return !testsupport::compositorRunning(m_x->display()); }, 5000));
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, LoupeLateCompositor,
                         ::testing::Values(Desk::Bare, Desk::Openbox), e2e::deskCaseName);

}  // namespace
