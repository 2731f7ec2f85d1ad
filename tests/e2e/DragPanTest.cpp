// Drag panning in the real program: a left drag inside the view moves the view position by the
// rounded pointer distance divided by the zoom, opposite to the pointer, kept on the monitors.
#include "Fixture.h"

namespace {

class DragPan : public e2e::MagnifierFixture {
 protected:
  void SetUp() override { startWith({}); }
  // The client point (x, y) of the view, on the root (the window is at (100, 100)).
  int rootX(int x) const { return 100 + x; }
  int rootY(int y) const { return 100 + y; }
};

TEST_F(DragPan, MovesByTheRoundedDistanceOverTheZoom) {
  // 11 pixels right at zoom 2: 5.5 rounds to 6, so the position goes 6 pixels left, onto the
  // left monitor; 7 pixels up: -3.5 rounds to -4, so it goes 4 pixels down.
  drag(rootX(100), rootY(100), rootX(111), rootY(93));
  EXPECT_EQ("", waitForPattern(e2e::kPrimaryX - 6, e2e::kPrimaryY + 4, 2, "e2e-drag-small"));
}

TEST_F(DragPan, StopsAtTheDesktopsEdges) {
  // Far to the right: the position stops at the desktop's left edge, screen x -1280.
  drag(rootX(100), rootY(100), 3199, rootY(100), 6);
  EXPECT_EQ("", waitForPattern(0, e2e::kPrimaryY, 2, "e2e-drag-left-edge"));
  // Then far down: the position stops at the desktop's top, screen y -300 (root 0).
  drag(rootX(100), rootY(60), rootX(100), 1379, 6);
  EXPECT_EQ("", waitForPattern(0, 0, 2, "e2e-drag-top-edge"));
  screenshot("e2e-drag");
}

// While the view follows the pointer, its moves are not even sent to the program; once
// following is switched off again, dragging pans as before.
TEST_F(DragPan, PansAgainAfterFollowingThePointer) {
  // "カーソル追従": the fourth switch, on and off again, the pointer moving over the view between.
  m_app->clickClient(28, 156 + 56 + 8);
  for (int i = 0; i < 4; ++i)
    m_x->run("xdotool mousemove " + std::to_string(rootX(60 + 20 * i)) + " " +
             std::to_string(rootY(60 + 10 * i)));
  m_app->clickClient(28, 156 + 56 + 8);
  drag(rootX(100), rootY(100), 3199, rootY(100), 6);
  drag(rootX(100), rootY(60), rootX(100), 1379, 6);
  EXPECT_EQ("", waitForPattern(0, 0, 2, "e2e-drag-after-follow"));
}

}  // namespace
