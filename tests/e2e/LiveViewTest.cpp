// The live magnified view of the real program: what it shows, the zoom slider, following the
// pointer. The primary monitor lies right of a second one, so that screen (0, 0) is not the
// root's corner.
#include <gtest/gtest.h>

#include <memory>

#include "MagnifierApp.h"
#include "platform/SimDesktop.h"  // patternPixel: the same known pattern as the unit tests

namespace {

using testsupport::XvfbSession;

constexpr int kPrimaryX = 1280;  // root position of the primary monitor's top-left
constexpr int kPrimaryY = 300;

class LiveView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    testsupport::XvfbOptions o;
    o.width = 3200;
    o.height = 1380;
    m_x = std::make_unique<XvfbSession>(o);
    ASSERT_TRUE(m_x->ok()) << m_x->error();
    ASSERT_EQ(0, m_x->run("xrandr --setmonitor '*P' 1920/508x1080/286+1280+300 screen"));
    ASSERT_EQ(0, m_x->run("xrandr --setmonitor L 1280/338x1024/270+0+0 none"));
    ASSERT_TRUE(testsupport::paintRootBackground(m_x->display(), platform::patternPixel));
    m_app = std::make_unique<e2e::MagnifierApp>(*m_x);
    ASSERT_TRUE(m_app->started()) << "the magnifier's window did not appear";
    // Keep the window away from the blocks the tests magnify.
    m_x->run("xdotool windowmove " + std::to_string(m_app->window()) + " 100 100");
    ASSERT_TRUE(testsupport::waitFor([&] { return m_app->geometry().rootX == 100; }, 5000));
  }

  // Waits until the view shows the root block at (rootX, rootY) magnified `zoom` times.
  std::string waitForView(int rootX, int rootY, int zoom, const std::string& name) {
    std::string diff;
    testsupport::waitFor(
        [&] {
          diff = testsupport::compareImage(
              m_app->grabClient(0, 0, 194, 156),
              [&](int x, int y) { return platform::patternPixel(rootX + x / zoom, rootY + y / zoom); },
              name);
          return diff.empty();
        },
        3000);
    return diff;
  }

  void screenshot(const std::string& name) {
    m_x->run("import -window root " + std::string(MAGNIFIER_BINARY_DIR) + "/" + name + ".png");
  }

  std::unique_ptr<XvfbSession> m_x;
  std::unique_ptr<e2e::MagnifierApp> m_app;
};

TEST_F(LiveView, StartsWithThePrimaryOriginMagnifiedTwice) {
  e2e::ClientGeometry g = m_app->geometry();
  EXPECT_EQ(224, g.width);
  EXPECT_EQ(249, g.height);
  EXPECT_EQ("2倍", m_app->caption());
  EXPECT_EQ("", waitForView(kPrimaryX, kPrimaryY, 2, "e2e-start-view"));
  screenshot("e2e-start");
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
    EXPECT_EQ("", waitForView(kPrimaryX, kPrimaryY, s.zoom, std::string("e2e-key-") + s.key));
  }
  screenshot("e2e-zoom");
}

TEST_F(LiveView, FollowsThePointerOnceTheFollowSwitchIsChecked) {
  m_app->clickClient(8 + 20, 156 + 56 + 8);  // "カーソル追従"
  m_x->run("xdotool mousemove 1500 700");
  EXPECT_EQ("", waitForView(1500, 700, 2, "e2e-follow-1"));
  m_x->run("xdotool mousemove 400 500");  // on the left monitor
  EXPECT_EQ("", waitForView(400, 500, 2, "e2e-follow-2"));
  screenshot("e2e-follow");
}

}  // namespace
