// The copy button, the window drag by the bottom panel and display changes, in the real
// program.
#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "Fixture.h"

namespace {

using e2e::FixtureOptions;

class CopyMove : public e2e::MagnifierFixture {
 protected:
  // Drags far to the right until the view shows the desktop's left edge that the new monitor
  // map gives, root (rootX, kPrimaryY): a drag that reached the program before it had handled
  // the display change used the old map, whose edge lies elsewhere. At most three drags; ""
  // once the view shows it.
  std::string dragFarRightUntil(int rootX, const std::string& name) {
    std::string diff;
    for (int attempt = 0; attempt < 3; ++attempt) {
      drag(200, 200, 3199, 200, 5);
      diff = waitForPattern(rootX, e2e::kPrimaryY, 2, name);
      if (diff.empty()) break;
    }
    return diff;
  }
};

// What ImageMagick, a reader of its own, makes of a file: its size and pixels, or an empty
// image when it cannot read it.
testsupport::Image decodedByImageMagick(const testsupport::XvfbSession& x,
                                        const std::string& file) {
  testsupport::Image img;
  std::string size = x.output("convert '" + file + "' -format '%w %h' info:- 2>/dev/null");
  if (std::sscanf(size.c_str(), "%d %d", &img.width, &img.height) != 2) return {};
  std::string rgb = x.output("convert '" + file + "' -depth 8 rgb:- 2>/dev/null");
  if (rgb.size() != static_cast<std::size_t>(img.width) * img.height * 3) return {};
  img.pixels.resize(static_cast<std::size_t>(img.width) * img.height);
  for (std::size_t i = 0; i < img.pixels.size(); ++i) {
    auto byte = [&](std::size_t k) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(rgb[i * 3 + k]));
    };
    img.pixels[i] = byte(0) << 16 | byte(1) << 8 | byte(2);
  }
  return img;
}

// Every target the clipboard offers for the copy (beside the selection protocol's own) is the
// view's picture, read by another program and decoded by a third, pixel for pixel.
TEST_F(CopyMove, CopyPutsTheViewsPictureOnTheClipboard) {
  startWith({});
  ASSERT_EQ("", waitForPattern(e2e::kPrimaryX, e2e::kPrimaryY, 2, "e2e-copy-view"));
  m_app->clickClient(144 + 37, 156 + 12);  // "コピー"
  std::string targets;
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        targets = m_x->output("xclip -selection clipboard -t TARGETS -o 2>/dev/null");
        return targets.find("image/png") != std::string::npos;
      },
      5000))
      << targets;
  EXPECT_NE(std::string::npos, targets.find("image/bmp")) << targets;
  const std::set<std::string> protocol = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"};
  std::istringstream lines(targets);
  int pictures = 0;
  for (std::string target; std::getline(lines, target);) {
    if (target.empty() || protocol.count(target)) continue;
    // A target named otherwise than by a file format (PIXMAP: a pixmap's id) is read otherwise.
    EXPECT_EQ(0u, target.rfind("image/", 0)) << target << " is not a picture file format";
    ++pictures;
    std::string name = target;
    std::replace(name.begin(), name.end(), '/', '-');
    std::string file = std::string(MAGNIFIER_BINARY_DIR) + "/e2e-clipboard-" + name;
    ASSERT_EQ(0, m_x->run("xclip -selection clipboard -t '" + target + "' -o > '" + file + "'"))
        << target;
    testsupport::Image img = decodedByImageMagick(*m_x, file);
    if (img.width != 194 || img.height != 156) {
      ADD_FAILURE() << target << " is not the 194x156 picture: " << img.width << "x" << img.height;
      continue;
    }
    EXPECT_EQ("", testsupport::compareImage(
                      img,
                      [](int x, int y) {
                        return platform::patternPixel(e2e::kPrimaryX + x / 2,
                                                      e2e::kPrimaryY + y / 2);
                      },
                      "e2e-clipboard-compare-" + name))
        << target;
  }
  EXPECT_GE(pictures, 2) << targets;
}

class PanelDrag : public e2e::MagnifierFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(PanelDrag, MovesTheWindowByThePointersDistance) {
  startWith({.windowManager = GetParam(), .windowX = 300, .windowY = 200});
  e2e::ClientGeometry before = m_app->geometry();
  // The panel's bare area right of the switches, below the copy button.
  drag(before.rootX + 180, before.rootY + 156 + 60, before.rootX + 180 + 150,
       before.rootY + 156 + 60 + 80, 5);
  e2e::ClientGeometry after;
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        after = m_app->geometry();
        return after.rootX == before.rootX + 150 && after.rootY == before.rootY + 80;
      },
      3000))
      << "from (" << before.rootX << "," << before.rootY << ") to (" << after.rootX << ","
      << after.rootY << ")";
  EXPECT_TRUE(m_app->running());
  // The view goes on refreshing after the move: it shows the primary's corner as before.
  EXPECT_EQ("", waitForPattern(e2e::kPrimaryX, e2e::kPrimaryY, 2, "e2e-after-panel-drag"));
  screenshot(GetParam() ? "e2e-panel-drag-openbox" : "e2e-panel-drag-bare");
}

INSTANTIATE_TEST_SUITE_P(WindowManager, PanelDrag, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "openbox" : "none"; });

TEST_F(CopyMove, ADragStepAfterADisplayChangeUsesTheNewMap) {
  startWith({});
  // The left monitor (root x 0 to 1279) gives way to a smaller one at root (640, 0): the
  // desktop's left edge moves from screen x -1280 to -640, root x 0 to 640. Without any left
  // monitor the edge is the primary's, root x 1280.
  ASSERT_EQ(0, m_x->run("xrandr --delmonitor L"));
  ASSERT_EQ(0, m_x->run("xrandr --setmonitor L2 640/169x480/127+640+0 none"));
  EXPECT_EQ("", dragFarRightUntil(640, "e2e-displaychange-1"));
  // Only the primary is left: the position, now on no monitor, stops at the primary's left edge.
  ASSERT_EQ(0, m_x->run("xrandr --delmonitor L2"));
  EXPECT_EQ("", dragFarRightUntil(e2e::kPrimaryX, "e2e-displaychange-2"));
}

}  // namespace
