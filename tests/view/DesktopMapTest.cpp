// The desktop monitor map: its bounding rectangle, its region and the monitor lookups.
#include <vector>

#include "ViewFixture.h"

namespace {

// A region made of the given screen rectangles, compared with the map's.
bool regionIs(HRGN rgn, std::initializer_list<RECT> rects) {
  // CombineRgn needs an existing region to write to, so the union starts from an empty one.
  HRGN want = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& r : rects) {
    HRGN part = CreateRectRgnIndirect(&r);
    CombineRgn(want, want, part, RGN_OR);
    // The union holds its own copy of the area. Deleting the parts and the union keeps this helper
    // out of the GDI object counts that some tests compare.
    DeleteObject(part);
  }
  const bool same = EqualRgn(rgn, want) != FALSE;
  DeleteObject(want);
  return same;
}

// Installs a fresh simulated desktop for each test. DesktopRect and DesktopRgn are globals that
// outlive it, so a test builds the map before it looks at them.
class DesktopMap : public ::testing::Test {
 protected:
  void SetUp() override { sim = &viewtest::installDesktop(3200, 1380); }
  viewtest::HookedSimDesktop* sim = nullptr;
};

TEST_F(DesktopMap, OneMonitorIsItsOwnMap) {
  sim->setMonitors({{"P", {0, 0, 1920, 1080}, true, {}}});
  BuildDesktopMap();
  EXPECT_EQ(Rect(0, 0, 1920, 1080), DesktopRect);
  EXPECT_TRUE(regionIs(DesktopRgn, {{0, 0, 1920, 1080}}));
}

TEST_F(DesktopMap, TwoMonitorsGiveTheSameMapInEitherOrder) {
  for (bool primaryFirst : {true, false}) {
    SCOPED_TRACE(primaryFirst ? "primary first" : "primary second");
    viewtest::setTwoMonitors(*sim, primaryFirst);
    BuildDesktopMap();
    // Screen coordinates start at the primary's corner, which lies at (1280, 300) on the whole
    // desktop, so the other monitor begins at (-1280, -300). The region counts from the bounding
    // rectangle's corner instead and has no negative coordinates.
    EXPECT_EQ(Rect(-1280, -300, 1920, 1080), DesktopRect);
    EXPECT_TRUE(regionIs(DesktopRgn, {{0, 0, 1280, 1024}, {1280, 300, 3200, 1380}}));
    struct Probe {
      int x, y;
      bool onMonitor;
    } probes[] = {
        {-100, 800, false}, {-100, 700, true},   {-1280, 723, true}, {-1280, 724, false},
        {0, -1, false},     {1919, -300, false}, {1919, 1079, true}, {1920, 500, false},
        {-1, -300, true},   {0, 0, true},
    };
    for (const Probe& p : probes) {
      // Turns the screen point into the region's coordinates. (-100, 700) becomes (1180, 1000), on
      // the left monitor; (-100, 800) becomes (1180, 1100), below its 1024 rows and so on no
      // monitor, though inside the bounding rectangle.
      const bool in = PtInRegion(DesktopRgn, p.x - DesktopRect.Left, p.y - DesktopRect.Top);
      EXPECT_EQ(p.onMonitor, in) << p.x << ", " << p.y;
    }
  }
}

TEST_F(DesktopMap, RebuildReleasesTheOldRegion) {
  viewtest::setTwoMonitors(*sim);
  BuildDesktopMap();
  // Counted with one map already built, so a rebuild that frees the old region keeps the number
  // the same; five in a row would make a leak plain.
  const int objects = viewtest::liveGdiObjects();
  HRGN first = DesktopRgn;
  for (int i = 0; i < 5; ++i) BuildDesktopMap();
  EXPECT_EQ(objects, viewtest::liveGdiObjects());
  EXPECT_EQ(0u, GetObjectType(first));  // released: the handle is stale
  EXPECT_EQ(Rect(-1280, -300, 1920, 1080), DesktopRect);
}

TEST_F(DesktopMap, ZeroRectangleFirstMonitorLeavesNoRegionBehind) {
  sim->setMonitors({{"P", {0, 0, 1920, 1080}, true, {}}});
  BuildDesktopMap();
  const int objects = viewtest::liveGdiObjects();
  // A monitor of no size at the primary's corner reports the zero rectangle.
  sim->setMonitors({{"Z", {0, 0, 0, 0}, false, {}}, {"P", {0, 0, 1920, 1080}, true, {}}});
  std::vector<TRect> reported;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR m, HDC, LPRECT, LPARAM list) -> BOOL {
        // A lambda that is to serve as a C callback can't capture, so the list travels through the
        // LPARAM.
        reinterpret_cast<std::vector<TRect>*>(list)->push_back(GetMonitorRect(m));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&reported));
  // Makes sure that the case really arises: the empty monitor must be enumerated, and first,
  // before the map built from it means anything.
  ASSERT_EQ(2u, reported.size());
  ASSERT_EQ(Rect(0, 0, 0, 0), reported[0]);
  BuildDesktopMap();
  EXPECT_EQ(objects, viewtest::liveGdiObjects());
  EXPECT_EQ(Rect(0, 0, 1920, 1080), DesktopRect);
  EXPECT_TRUE(regionIs(DesktopRgn, {{0, 0, 1920, 1080}}));
}

TEST_F(DesktopMap, MonitorLookups) {
  viewtest::setTwoMonitors(*sim);
  // The primary with a taskbar: the lookups still give the whole monitor.
  sim->setMonitors({{"P", {1280, 300, 1920, 1080}, true, {1280, 300, 1920, 1040}},
                    {"L", {0, 0, 1280, 1024}, false, {}}});
  // A null monitor handle yields the zero rectangle.
  EXPECT_EQ(Rect(0, 0, 0, 0), GetMonitorRect(nullptr));
  struct Row {
    TPoint p;
    TRect want;
  } rows[] = {
      {Point(100, 600), Rect(0, 0, 1920, 1080)},     {Point(1919, 1079), Rect(0, 0, 1920, 1080)},
      {Point(-100, 700), Rect(-1280, -300, 0, 724)}, {Point(-100, 800), Rect(-1280, -300, 0, 724)},
      {Point(500, -200), Rect(0, 0, 1920, 1080)},    {Point(-2000, 0), Rect(-1280, -300, 0, 724)},
  };
  // Points off every monitor go to the nearest one. (-100, 800) is 77 pixels below the left
  // monitor's last row but 100 from the primary, so the left one wins; (500, -200) is 200 above
  // the primary and over 500 from the left one.
  for (const Row& r : rows) EXPECT_EQ(r.want, GetMonitorRectAt(r.p)) << r.p.X << ", " << r.p.Y;
  EXPECT_EQ(GetMonitorRectAt(Point(-100, 700)), GetMonitorRect(NearestMonitor(Point(-100, 700))));
}

TEST_F(DesktopMap, RefreshDesktopRebuildsWithoutRendering) {
  viewtest::ViewHost host;
  TZoomBox* v = host.newView(100, 80);
  v->SetScreenPos(Point(50, 60));
  viewtest::setTwoMonitors(*sim);
  // Read after the monitors were changed, so that the comparison covers RefreshDesktop alone.
  const int captures = sim->captureCount();
  v->RefreshDesktop();
  EXPECT_EQ(captures, sim->captureCount());
  EXPECT_EQ(Rect(-1280, -300, 1920, 1080), DesktopRect);
  EXPECT_EQ(Point(50, 60), ZoomAccess::screenPos(*v));
}

}  // namespace
