// Drag panning: a left drag inside the view moves the screen position against the pointer,
// divided by the zoom and kept on the monitors. The two-monitor desktop throughout.
#include <memory>

#include "ViewFixture.h"

namespace {

// Each test gets a new desktop and a 194 by 156 view at zoom 2, placed at (100, 600) on the
// primary monitor. Handlers on the view count the events, which separates an event that ran
// without panning from one that was swallowed.
class DragPanning : public ::testing::Test {
  public:
  void SetUp() override {
    sim = &viewtest::installDesktop(3200, 1380);
    viewtest::setTwoMonitors(*sim);
    host = std::make_unique<viewtest::ViewHost>();
    view = host->newView(194, 156);
    view->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
    view->OnMouseMove = [this](TObject*, TShiftState, int, int) { ++moves; };
    view->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { ++ups; };
    view->Zoom = 2;
    view->IsDragPosition = true;
    view->SetScreenPos(Point(100, 600));
  }
  void TearDown() override {
    // A hook may hold references to locals of the test body, so it goes before the view is
    // destroyed.
    sim->onCapture = nullptr;
    host.reset();
  }

  // Sets the simulated physical buttons before dispatching, because a pan needs both the recorded
  // press and the button really down. A button other than mbLeft counts as physical button 3,
  // while the shift state says left either way.
  void press(int x, int y, TMouseButton button = mbLeft) {
    sim->setButtons(button == mbLeft ? platform::kPhysicalButton1 : platform::kPhysicalButton3);
    view->DispatchMouseDown(button, TShiftState{ssLeft}, x, y);
  }
  void move(int x, int y) { view->DispatchMouseMove(TShiftState{ssLeft}, x, y); }
  void release(TMouseButton button = mbLeft) {
    view->DispatchMouseUp(button, TShiftState{}, 0, 0);
  }
  TPoint pos() const { return ZoomAccess::screenPos(*view); }

  viewtest::HookedSimDesktop* sim = nullptr;
  std::unique_ptr<viewtest::ViewHost> host;
  TZoomBox* view = nullptr;
  int downs = 0, moves = 0, ups = 0;
};

// From the press at x 300, a move to 305 is 5 / 2 = 2.5, rounded to 3, so 100 becomes 97. Pointer
// y -200 asks for 600 + 200 = 800, past the left monitor's bottom edge at 724. That last row needs
// the one before it, which leaves the position on the left monitor.
TEST_F(DragPanning, WorkedExampleRowByRow) {
  press(300, 200);
  EXPECT_EQ(Point(300, 200), ZoomAccess::dragStart(*view));
  EXPECT_EQ(Point(100, 600), ZoomAccess::dragOrigin(*view));
  struct Row {
    int x, y;
    TPoint want;
  } rows[] = {
      {305, 200, Point(97, 600)},   {295, 200, Point(103, 600)}, {700, 200, Point(-100, 600)},
      {700, 0, Point(-100, 700)},
      {700, -200, Point(-100, 724)},  // off the monitors: kept to the left one
  };
  for (const Row& r : rows) {
    const int before = sim->captureCount();
    move(r.x, r.y);
    EXPECT_EQ(r.want, pos()) << "pointer " << r.x << ", " << r.y;
    EXPECT_EQ(1, sim->captureCount() - before) << "one render per step";
  }
}

TEST_F(DragPanning, FallbackUsesTheMonitorOfThePreviousPosition) {
  press(300, 200);
  move(700, -200);  // straight from the press: the candidate (-100, 800) falls back to the primary
  // The previous position (100, 600) is on the primary, whose left edge limits x to 0, while y 800
  // is within its height.
  EXPECT_EQ(Point(0, 800), pos());
}

// At zoom 1 the first move asks for 1900 + 100 = 2000 and stops at the primary's edge, 1920. The
// second asks for 2100 and stays there, although column 1920 itself is on no monitor.
TEST_F(DragPanning, RightEdgeStopsOneColumnBeyondThePrimary) {
  view->Zoom = 1;
  view->SetScreenPos(Point(1900, 500));
  press(500, 300);
  move(400, 300);
  EXPECT_EQ(Point(1920, 500), pos());
  move(300, 300);
  EXPECT_EQ(Point(1920, 500), pos());
  release();
  // The column beyond the primary is on no monitor: reached from the left monitor, the
  // position is kept to that monitor, at its right edge.
  view->SetScreenPos(Point(-100, 500));
  press(100, 300);
  move(100 - 2020, 300);
  EXPECT_EQ(Point(0, 500), pos());
}

// (500, 500) is far from the edges, so only the rounding shows: 4 / 3 = 1.33 shifts by 1, 5 / 3 =
// 1.67 by 2. Both signs are tried because halves have to mirror around zero.
TEST_F(DragPanning, StepsAreTheWayDividedByTheZoomRoundedHalfAway) {
  struct Row {
    int zoom, dx, shift;
  } rows[] = {{2, 5, -3}, {2, -5, 3}, {2, 1, -1}, {2, -1, 1},
              {3, 4, -1}, {3, 5, -2}, {3, -4, 1}, {1, 7, -7}};
  for (const Row& r : rows) {
    view->Zoom = r.zoom;
    view->SetScreenPos(Point(500, 500));
    press(100, 100);
    move(100 + r.dx, 100 + r.dx);
    EXPECT_EQ(Point(500 + r.shift, 500 + r.shift), pos()) << "zoom " << r.zoom << " by " << r.dx;
    release();
  }
}

// Steps are worked out from the press point and the origin, not from the last position, so
// rounding cannot add up: (75, 570), then (190, 655), then exactly (100, 600).
TEST_F(DragPanning, BackToThePressPointReturnsToTheOrigin) {
  press(300, 200);
  move(350, 260);
  move(120, 90);
  EXPECT_NE(Point(100, 600), pos());
  move(300, 200);
  EXPECT_EQ(Point(100, 600), pos());
}

// With a drag active, the move to (400, 250) would pan from (100, 600) to (50, 575); each row
// takes away one condition for it.
TEST_F(DragPanning, MovesThatDoNotPan) {
  struct Row {
    const char* what;
    std::function<void(DragPanning&)> arrange;
  } rows[] = {
      {"press while off, then switched on",
       [](DragPanning& t) {
         t.view->IsDragPosition = false;
         t.press(300, 200);
         t.view->IsDragPosition = true;
       }},
      {"right button released during a left drag",
       [](DragPanning& t) {
         t.press(300, 200);
         t.move(310, 200);
         // Releasing another button ends the drag as well: the position stays at the (95, 600) of
         // the first move, even with the left button still down.
         t.release(mbRight);
         t.sim->setButtons(platform::kPhysicalButton1);
       }},
      {"left button physically released, shift still says down",
       [](DragPanning& t) {
         t.press(300, 200);
         t.sim->setButtons(0);
       }},
      {"swapped buttons, the physical left one down",
       [](DragPanning& t) {
         t.sim->setSwapped(true);
         t.press(300, 200);
         t.sim->setButtons(platform::kPhysicalButton1);
       }},
      {"drag panning off", [](DragPanning& t) {
         t.press(300, 200);
         t.view->IsDragPosition = false;
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    view->SetScreenPos(Point(100, 600));
    r.arrange(*this);
    const TPoint before = pos();
    const int captures = sim->captureCount(), movesBefore = moves;
    move(400, 250);
    EXPECT_EQ(before, pos());
    EXPECT_EQ(captures, sim->captureCount());
    EXPECT_EQ(movesBefore + 1, moves) << "the platform's handler still runs";
    sim->setSwapped(false);
    view->IsDragPosition = true;
  }
}

TEST_F(DragPanning, SwappedButtonsPanWithThePhysicalRightButton) {
  sim->setSwapped(true);
  // Dispatched directly because press() would set physical button 1; with swapped buttons the
  // logical left one is physical button 3.
  view->DispatchMouseDown(mbLeft, TShiftState{ssLeft}, 300, 200);
  sim->setButtons(platform::kPhysicalButton3);
  move(310, 200);
  EXPECT_EQ(Point(95, 600), pos());
  sim->setSwapped(false);
}

// The press stays on record, so the last move counts from (300, 200): 40 / 2 and 20 / 2 take (100,
// 600) to (80, 590).
TEST_F(DragPanning, DragWhoseReleaseWasLostContinuesFromThePress) {
  press(300, 200);
  move(320, 200);
  sim->setButtons(0);
  move(500, 200);  // the release happened outside and never reached the view
  EXPECT_EQ(Point(90, 600), pos());
  sim->setButtons(platform::kPhysicalButton1);
  move(340, 220);
  EXPECT_EQ(Point(80, 590), pos());
}

TEST_F(DragPanning, EmptyMapEndsAtTheOriginClampedIntoTheNearestMonitor) {
  // A third monitor below the left one, screen (-1280, 724) to (0, 1080), whose nearest point
  // to the origin is (0, 724); the map is emptied as an enumeration without monitors leaves it.
  sim->setMonitors({{"P", {1280, 300, 1920, 1080}, true, {}},
                    {"L", {0, 0, 1280, 1024}, false, {}},
                    {"B", {0, 1024, 1280, 356}, false, {}}});
  // The region is a GDI object, deleted before its handle is dropped. The map is global, hence the
  // rebuild at the end of the test.
  DeleteObject(DesktopRgn);
  DesktopRgn = nullptr;
  DesktopRect = Rect(0, 0, 0, 0);
  struct Row {
    TPoint from, want;
  } rows[] = {{Point(-500, 900), Point(0, 724)},  // on B
              {Point(-500, 100), Point(0, 0)}};   // on L
  for (const Row& r : rows) {
    view->SetScreenPos(r.from);
    press(300, 200);
    move(350, 150);
    EXPECT_EQ(r.want, pos()) << "from " << r.from.X << ", " << r.from.Y;
    release();
  }
  BuildDesktopMap();
}

TEST_F(DragPanning, PlatformHandlersRunOncePerEventOnEveryPath) {
  press(300, 200);
  release(mbMiddle);
  view->IsDragPosition = false;
  press(1, 1);
  release();
  EXPECT_EQ(2, downs);
  EXPECT_EQ(2, ups);
  view->IsDragPosition = true;
  press(300, 200);
  move(310, 200);
  EXPECT_EQ(1, moves);
}

// A move dispatched while a drag step renders takes the re-entry path: no nested step.
TEST_F(DragPanning, MoveDuringADragStepIsNotAStep) {
  press(300, 200);
  int nested = 0;
  sim->onCapture = [&] {
    // Only the first capture dispatches the nested move; a final count of 1 shows that this move
    // rendered nothing itself.
    if (nested++ > 0) return;
    EXPECT_TRUE(ZoomAccess::inMouseMove(*view));
    move(500, 500);
  };
  move(310, 200);
  sim->onCapture = nullptr;
  EXPECT_EQ(1, nested);
  EXPECT_EQ(Point(95, 600), pos());
  EXPECT_EQ(2, moves);
  EXPECT_FALSE(ZoomAccess::inMouseMove(*view));
}

TEST_F(DragPanning, RaisingRenderClearsTheGuard) {
  press(300, 200);
  sim->onCapture = [] { throw Exception("capture failed"); };
  EXPECT_THROW(move(310, 200), Exception);
  sim->onCapture = nullptr;
  // A guard left set would make every later move look like a re-entry, and the move to 320 below
  // could not pan.
  EXPECT_FALSE(ZoomAccess::inMouseMove(*view));
  EXPECT_EQ(1, moves);
  move(320, 200);
  EXPECT_EQ(Point(90, 600), pos());
  EXPECT_EQ(2, moves);
}

}  // namespace
