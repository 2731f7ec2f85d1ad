// The live magnified view of the real program: what it shows, the zoom slider, following the
// pointer.
#include <dirent.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Fixture.h"

namespace {

// How many threads of a process have the name; -1 when it has no thread list.
int threadsNamed(pid_t pid, const std::string& name) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return -1;
  int n = 0;
  while (dirent* e = readdir(dir)) {
    std::ifstream comm(tasks + "/" + e->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  closedir(dir);
  return n;
}

class LiveView : public e2e::MagnifierFixture {
 protected:
  void SetUp() override { startWith({}); }
};

TEST_F(LiveView, StartsWithThePrimaryOriginMagnifiedTwice) {
  e2e::ClientGeometry g = m_app->geometry();
  EXPECT_EQ(224, g.width);
  EXPECT_EQ(249, g.height);
  EXPECT_EQ("2倍", m_app->caption());
  EXPECT_EQ("", waitForPattern(e2e::kPrimaryX, e2e::kPrimaryY, 2, "e2e-start-view"));
  screenshot("e2e-start");
  // The toolkit has painted the window; its fills of more than 96 rows (the slider's) ran on
  // one helper thread, not on one per core.
  int helpers = threadsNamed(m_app->pid(), "Thread (pooled)");
  EXPECT_GE(helpers, 0) << "no thread list of the program's process";
  EXPECT_LE(helpers, 1);
}

TEST_F(LiveView, SliderKeysChangeZoomAndCaption) {
  // A click in the slider's channel near its bottom gives it the focus (and a page step).
  m_app->clickClient(194 + 15, 150);
  ASSERT_TRUE(testsupport::waitFor([&] { return m_app->caption() != "2倍"; }, 3000));
  struct Step {
    const char* key;
    const char* caption;
    int zoom;
  } steps[] = {{"Home", "1倍", 1}, {"End", "10倍", 10}, {"Up", "9倍", 9}, {"Down", "10倍", 10}};
  for (const Step& s : steps) {
    m_x->run(std::string("xdotool key ") + s.key);
    EXPECT_TRUE(testsupport::waitFor([&] { return m_app->caption() == s.caption; }, 3000))
        << s.key << ": caption " << m_app->caption();
    EXPECT_EQ("", waitForPattern(e2e::kPrimaryX, e2e::kPrimaryY, s.zoom,
                                 std::string("e2e-key-") + s.key));
  }
  screenshot("e2e-zoom");
}

// A view of a million pixels, enlarged a band of rows at a time on its way to the window: the
// same picture, pixel for pixel, at zooms that are and are not powers of two; with no window
// manager, with openbox, and with openbox and picom. The window lies left of the magnified block
// (the primary monitor's top-left), so that the view never shows itself.
using e2e::Desk;

class LargeView : public e2e::MagnifierFixture, public ::testing::WithParamInterface<Desk> {
 protected:
  void SetUp() override {
    e2e::FixtureOptions o;
    o.windowManager = GetParam() != Desk::Bare;
    o.compositor = GetParam() == Desk::Picom;
    o.windowX = 0;
    o.windowY = 400;
    startWith(o);
    if (HasFatalFailure() || IsSkipped()) return;
    // The root's own picture is not what a compositor shows: the magnified block is a window
    // of the same pattern, not managed, so that it stays where it is put.
    m_block = std::make_unique<testsupport::PatternWindow>(
        m_x->display(), e2e::kPrimaryX, e2e::kPrimaryY, 640, 440,
        [](int x, int y) { return platform::patternPixel(e2e::kPrimaryX + x, e2e::kPrimaryY + y); },
        "block", true);
    ASSERT_TRUE(m_block->ok());
  }
  std::unique_ptr<testsupport::PatternWindow> m_block;
  std::string expectZoom(int zoom, const std::string& name) {
    return waitForView(
        [&](int x, int y) {
          return platform::patternPixel(e2e::kPrimaryX + x / zoom, e2e::kPrimaryY + y / zoom);
        },
        name, 1200, 834);
  }
};

TEST_P(LargeView, ShowsThePatternExactlyAtEveryZoomStep) {
  std::string id = std::to_string(m_app->window());
  m_x->run("xdotool windowsize " + id + " 1230 927");  // a view of 1200 x 834
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        e2e::ClientGeometry g = m_app->geometry();
        return g.width == 1230 && g.height == 927;
      },
      3000));
  EXPECT_EQ("", expectZoom(2, "e2e-large-2"));
  m_app->clickClient(1200 + 15, 824);  // the slider's channel near its end: the focus
  m_x->run("xdotool key End");
  ASSERT_TRUE(testsupport::waitFor([&] { return m_app->caption() == "10倍"; }, 3000));
  EXPECT_EQ("", expectZoom(10, "e2e-large-10"));
  int zoom = 10;
  for (int target : {9, 7, 3}) {
    while (zoom > target) {
      m_x->run("xdotool key Up");
      --zoom;
      ASSERT_TRUE(testsupport::waitFor(
          [&] { return m_app->caption() == std::to_string(zoom) + "倍"; }, 3000))
          << "zoom " << zoom;
    }
    EXPECT_EQ("", expectZoom(zoom, "e2e-large-" + std::to_string(zoom)));
  }
  screenshot("e2e-large");
}

INSTANTIATE_TEST_SUITE_P(Desktops, LargeView,
                         ::testing::Values(Desk::Bare, Desk::Openbox, Desk::Picom),
                         e2e::deskCaseName);

// The window opens with the keyboard focus on the zoom slider, the first control of the tab
// order (the slider, the five switches, the copy button): End right after start zooms in fully.
class StartFocus : public e2e::MagnifierFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(StartFocus, EndRightAfterStartGivesTheLargestZoom) {
  startWith({.windowManager = GetParam()});
  ASSERT_EQ("2倍", m_app->caption());
  m_x->run("xdotool key End");
  EXPECT_TRUE(testsupport::waitFor([&] { return m_app->caption() == "10倍"; }, 3000))
      << "caption " << m_app->caption();
  EXPECT_EQ("", waitForPattern(e2e::kPrimaryX, e2e::kPrimaryY, 10, "e2e-start-focus-end"));
}

INSTANTIATE_TEST_SUITE_P(WindowManager, StartFocus, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "openbox" : "none"; });

// The program captures and draws through X11: whatever toolkit platform the environment names,
// its window is an X11 window on the server, showing the view.
class ToolkitPlatform : public e2e::MagnifierFixture,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P(ToolkitPlatform, TheEnvironmentsChoiceIsOverruled) {
  startWith({.env = std::string("QT_QPA_PLATFORM=") + GetParam()});
  EXPECT_EQ("2倍", m_app->caption());
  EXPECT_EQ(224, m_app->geometry().width);
  EXPECT_EQ("", waitForPattern(e2e::kPrimaryX, e2e::kPrimaryY, 2,
                               std::string("e2e-platform-") + GetParam()));
}

INSTANTIATE_TEST_SUITE_P(QtQpaPlatform, ToolkitPlatform,
                         ::testing::Values("offscreen", "wayland", "vnc"),
                         [](const auto& p) { return std::string(p.param); });

TEST_F(LiveView, FollowsThePointerOnceTheFollowSwitchIsChecked) {
  m_app->clickClient(8 + 20, 156 + 56 + 8);  // "カーソル追従"
  m_x->run("xdotool mousemove 1500 700");
  EXPECT_EQ("", waitForPattern(1500, 700, 2, "e2e-follow-1"));
  m_x->run("xdotool mousemove 400 500");  // on the left monitor
  EXPECT_EQ("", waitForPattern(400, 500, 2, "e2e-follow-2"));
  screenshot("e2e-follow");
}

}  // namespace

namespace {

TEST(StartWithoutDisplay, SaysWhyAndExitsWithStatusOne) {
  std::string cmd = "env -u DISPLAY QT_QPA_PLATFORM=xcb " + std::string(MAGNIFIER_BINARY_DIR) +
                    "/ui/magnifier 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, f);
  char buf[512] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  int status = pclose(f);
  EXPECT_EQ(1, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ("magnifier: cannot open the X display (DISPLAY is not set)\n", std::string(buf, n));
}

}  // namespace
