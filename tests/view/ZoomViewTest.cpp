// The zoom view: its geometry, its pictures, its writers and its guards, on the simulated
// desktop (one monitor covering the 1920x1080 root, the known pattern on it).
#include <climits>
#include <memory>
#include <vector>

#include "ViewFixture.h"
#include "platform/ScreenCoords.h"

namespace {

using viewtest::Expected;

// Each test gets a freshly installed desktop and a new host window. sim points at the object
// installDesktop returned and is not owned here; views made through host belong to the host, so a
// test deletes a view itself only when it must be gone early.
class ZoomView : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = &viewtest::installDesktop();
    sim->fillPattern();
    viewtest::setTestCursor(*sim);
    host = std::make_unique<viewtest::ViewHost>();
  }
  void TearDown() override {
    // Hooks refer to locals of the test body, and a failed ASSERT leaves the body before it clears
    // its hook. Emptying it first keeps a later capture from calling into locals that no longer
    // exist.
    sim->onCapture = nullptr;
    host.reset();
  }

  // The stored layout's view: 194 x 156 at (500, 400), the pointer at (510, 405). Collects
  // the root blocks its last refresh read.
  TZoomBox* workedExample(bool centred, int zoom) {
    // Writing IsMouseCursor, IsCenter or Zoom can render by itself, so these writes come before
    // the hook is installed. That way reads holds only the captures of the one refresh that
    // SetScreenPos starts.
    TZoomBox* v = host->newView(194, 156);
    sim->setPointer(510, 405);
    v->IsMouseCursor = true;
    v->IsCenter = centred;
    v->Zoom = zoom;
    // The hook runs before each capture: it notes the one before it.
    int captures = 0;
    sim->onCapture = [&] {
      // With two captures, the first call adds nothing, since the simulator still describes a
      // capture from before this refresh; the second call adds capture one, and the line after
      // SetScreenPos adds capture two.
      if (captures++ > 0) reads.push_back(lastRead());
    };
    v->SetScreenPos(Point(500, 400));
    sim->onCapture = nullptr;
    if (captures > 0) reads.push_back(lastRead());
    return v;
  }
  // These are root coordinates. With a single monitor at the root's origin they equal screen
  // coordinates, so the tests can compare them with screen positions directly.
  platform::RootRect lastRead() const {
    return {sim->lastCaptureX(), sim->lastCaptureY(), sim->lastCaptureWidth(),
            sim->lastCaptureHeight()};
  }

  // The refresh reads nothing of the screen outside the root block (x, y, w, h), what the
  // enlargement shows of the capture, and reads that block last, with one request (before
  // it, only what the pointer is drawn over).
  void expectReadBlock(int x, int y, int w, int h) {
    // back() below needs a non-empty vector. The ASSERT returns from this helper only; the calling
    // test goes on.
    ASSERT_FALSE(reads.empty());
    for (const platform::RootRect& r : reads) {
      EXPECT_GE(r.x, x);
      EXPECT_GE(r.y, y);
      EXPECT_LE(r.x + r.width, x + w);
      EXPECT_LE(r.y + r.height, y + h);
    }
    // The outer parentheses keep the commas of the braced value from splitting the macro's
    // arguments.
    EXPECT_EQ((platform::RootRect{x, y, w, h}), reads.back());
  }

  std::vector<platform::RootRect> reads;

  viewtest::HookedSimDesktop* sim = nullptr;
  std::unique_ptr<viewtest::ViewHost> host;
};

void expectArea(const TZoomArea& a, int ax, int ay, int w, int h, const char* what) {
  EXPECT_EQ(ax, a.AnchorX) << what;
  EXPECT_EQ(ay, a.AnchorY) << what;
  EXPECT_EQ(w, a.Width) << what;
  EXPECT_EQ(h, a.Height) << what;
}

// The anchor is the middle of the view, (97, 78), so the capture starts at (500 - 97, 400 - 78) =
// (403, 322). At zoom 3 the source is 194 / 3 rounded up = 65 by 156 / 3 = 52, with its anchor at
// (33, 26); its block therefore starts at (97 - 33, 78 - 26) = (64, 52) of the capture. The target
// is 65 * 3 = 195 wide, one column more than the view, and the picture is cut at 194.
TEST_F(ZoomView, WorkedExampleCentred) {
  TZoomBox* v = workedExample(true, 3);
  expectArea(ZoomAccess::viewArea(*v), 97, 78, 194, 156, "view area");
  expectArea(ZoomAccess::sourceArea(*v), 33, 26, 65, 52, "source area");
  EXPECT_EQ(195, ZoomAccess::targetArea(*v).Width);
  EXPECT_EQ(156, ZoomAccess::targetArea(*v).Height);
  // The capture from (403, 322) is read where the stretch takes its block, (64, 52) of it:
  // the screen from x 467 to 531 and y 374 to 425.
  expectReadBlock(467, 374, 65, 52);

  // The pointer at (510, 405) lies at (510 - 403, 405 - 322) = (107, 83) of the capture.
  Expected e{403, 322, 64, 52, 3, true, 107, 83};
  testsupport::Image got = viewtest::zoomPicture(*v);
  ASSERT_EQ(194, got.width);
  ASSERT_EQ(156, got.height);
  EXPECT_EQ("", testsupport::compareImage(got, e, "view-worked-centred"));
  // The screen point and the pointer's hot spot, block by block.
  for (int y = 78; y <= 80; ++y)
    for (int x = 99; x <= 101; ++x) EXPECT_EQ(platform::patternPixel(500, 400), got.at(x, y));
  const std::uint32_t hot = viewtest::cursorPixel(viewtest::kCursorHot, viewtest::kCursorHot);
  // The hot spot's block starts at ((107 - 64) * 3, (83 - 52) * 3) = (129, 93). The mask drops the
  // top byte, so that only the colour is compared.
  for (int y = 93; y <= 95; ++y)
    for (int x = 129; x <= 131; ++x) EXPECT_EQ(hot & 0xFFFFFF, got.at(x, y));
}

// Without centring both anchors are (0, 0): the capture starts at the screen point itself and the
// block at its corner. The pointer is then at (10, 5) of the capture and fills (30, 15) to (32,
// 17) of the picture; the checks below take those two corners, and (2, 2), the last pixel of the
// first block.
TEST_F(ZoomView, WorkedExampleNotCentred) {
  TZoomBox* v = workedExample(false, 3);
  expectArea(ZoomAccess::viewArea(*v), 0, 0, 194, 156, "view area");
  expectArea(ZoomAccess::sourceArea(*v), 0, 0, 65, 52, "source area");
  expectReadBlock(500, 400, 65, 52);

  testsupport::Image got = viewtest::zoomPicture(*v);
  EXPECT_EQ("", testsupport::compareImage(got, Expected{500, 400, 0, 0, 3, true, 10, 5},
                                          "view-worked-plain"));
  const std::uint32_t hot = viewtest::cursorPixel(viewtest::kCursorHot, viewtest::kCursorHot);
  EXPECT_EQ(platform::patternPixel(500, 400), got.at(2, 2));
  EXPECT_EQ(hot & 0xFFFFFF, got.at(30, 15));
  EXPECT_EQ(hot & 0xFFFFFF, got.at(32, 17));
}

TEST_F(ZoomView, CentredZoomTable) {
  // The block's place is the view's anchor (97, 78) less the source's anchor. At zoom 10 the
  // source is 20 x 16 with its anchor at (10, 8), which gives (87, 70) and a target of 200 x 160,
  // larger than the view. At zoom 2 the odd width 97 has its anchor at 49, not 48, so the block
  // starts at column 48.
  struct Row {
    int zoom, srcW, srcH, srcAx, srcAy, blockX, blockY, dstW, dstH;
  } rows[] = {
      {1, 194, 156, 97, 78, 0, 0, 194, 156},
      {2, 97, 78, 49, 39, 48, 39, 194, 156},
      {3, 65, 52, 33, 26, 64, 52, 195, 156},
      {10, 20, 16, 10, 8, 87, 70, 200, 160},
  };
  sim->setCursorVisible(false);
  TZoomBox* v = host->newView(194, 156);
  v->IsCenter = true;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.zoom);
    v->Zoom = r.zoom;
    v->SetScreenPos(Point(500, 400));
    expectArea(ZoomAccess::sourceArea(*v), r.srcAx, r.srcAy, r.srcW, r.srcH, "source area");
    EXPECT_EQ(r.dstW, ZoomAccess::targetArea(*v).Width);
    EXPECT_EQ(r.dstH, ZoomAccess::targetArea(*v).Height);
    Expected e{403, 322, r.blockX, r.blockY, r.zoom};
    EXPECT_EQ("", testsupport::compareImage(viewtest::zoomPicture(*v), e,
                                            "view-zoom-" + std::to_string(r.zoom)));
  }
}

// For zooms 1 to 10 the source is the view size divided by the zoom, rounded up, for every
// width; at 15 the extended reciprocal makes a 45-pixel view take 4 columns, not 3.
TEST_F(ZoomView, SourceSizeIsTheCeilingOfTheQuotient) {
  TZoomBox* v = host->newView(1, 1);
  for (int zoom = 1; zoom <= 10; ++zoom) {
    v->Zoom = zoom;
    for (int w = 0; w <= 600; ++w) {
      v->SetBounds(0, 0, w, 1);
      // Integer form of the rounded-up quotient: width 194 at zoom 3 gives 196 / 3 = 65, width 195
      // also gives 65, and width 0 gives 0.
      const int want = (w + zoom - 1) / zoom;
      ASSERT_EQ(want, ZoomAccess::sourceArea(*v).Width) << "width " << w << " zoom " << zoom;
      ASSERT_EQ(want * zoom, ZoomAccess::targetArea(*v).Width) << w << " at " << zoom;
    }
  }
  v->Zoom = 15;
  v->SetBounds(0, 0, 45, 30);
  // The 4 columns give a target of 4 * 15 = 60, a whole column more than the 45-pixel view needs.
  // The height of 30 still divides to exactly 2, so the extra one depends on the size and not on
  // the zoom alone.
  EXPECT_EQ(4, ZoomAccess::sourceArea(*v).Width);
  EXPECT_EQ(60, ZoomAccess::targetArea(*v).Width);
  EXPECT_EQ(2, ZoomAccess::sourceArea(*v).Height);
}

TEST_F(ZoomView, ZeroWideViewHasZeroSizesAndRendersWithoutError) {
  TZoomBox* v = host->newView(0, 156);
  v->Zoom = 3;
  v->IsCenter = true;
  const int before = sim->captureCount();
  EXPECT_NO_THROW(v->RefreshView());
  // Only the width collapses. The height keeps its usual values: 156 with its anchor at 78, and
  // 156 / 3 = 52 with its anchor at 26.
  expectArea(ZoomAccess::viewArea(*v), 0, 78, 0, 156, "view area");
  expectArea(ZoomAccess::sourceArea(*v), 0, 26, 0, 52, "source area");
  EXPECT_EQ(0, ZoomAccess::targetArea(*v).Width);
  EXPECT_EQ(0, viewtest::zoomPicture(*v).width);
  // Both a refresh that skips the empty capture and one that still asks for it are accepted.
  EXPECT_LE(sim->captureCount() - before, 1);
}

// What each writer renders: a render is one capture of the screen.
TEST_F(ZoomView, WritersRenderAsMuchAsTheyMust) {
  // A switch renders only when its value changes, but Zoom renders even for the value it already
  // has. Zoom is held between 1 and Max: 0 and -5 become 1, and 100 becomes 64. Max renders only
  // when it pulls the zoom down: 20 leaves zoom 8 alone, 5 lowers it to 5, and 0 is taken as 1 and
  // brings zoom 3 down to 1.
  struct Row {
    const char* what;
    std::function<void(TZoomBox&)> before;
    std::function<void(TZoomBox&)> write;
    int renders;
    int zoom, max;
  } rows[] = {
      {"IsCenter unchanged", {}, [](TZoomBox& b) { b.IsCenter = false; }, 0, 1, 64},
      {"IsCenter changed", {}, [](TZoomBox& b) { b.IsCenter = true; }, 1, 1, 64},
      {"IsLayeredWindow unchanged", {}, [](TZoomBox& b) { b.IsLayeredWindow = true; }, 0, 1, 64},
      {"IsLayeredWindow changed", {}, [](TZoomBox& b) { b.IsLayeredWindow = false; }, 1, 1, 64},
      {"IsMouseCursor unchanged", {}, [](TZoomBox& b) { b.IsMouseCursor = false; }, 0, 1, 64},
      {"IsMouseCursor changed", {}, [](TZoomBox& b) { b.IsMouseCursor = true; }, 1, 1, 64},
      {"IsDragPosition", {}, [](TZoomBox& b) { b.IsDragPosition = true; }, 0, 1, 64},
      {"BGColor", {}, [](TZoomBox& b) { b.BGColor = clRed; }, 0, 1, 64},
      {"Zoom same value", {}, [](TZoomBox& b) { b.Zoom = 1; }, 1, 1, 64},
      {"Zoom 0", [](TZoomBox& b) { b.Zoom = 4; }, [](TZoomBox& b) { b.Zoom = 0; }, 1, 1, 64},
      {"Zoom -5", [](TZoomBox& b) { b.Zoom = 4; }, [](TZoomBox& b) { b.Zoom = -5; }, 1, 1, 64},
      {"Zoom 100", {}, [](TZoomBox& b) { b.Zoom = 100; }, 1, 64, 64},
      {"Max 20 at zoom 8", [](TZoomBox& b) { b.Zoom = 8; }, [](TZoomBox& b) { b.Max = 20; }, 0, 8,
       20},
      {"Max 5 at zoom 8", [](TZoomBox& b) { b.Zoom = 8; }, [](TZoomBox& b) { b.Max = 5; }, 1, 5, 5},
      {"Max 0", [](TZoomBox& b) { b.Zoom = 3; }, [](TZoomBox& b) { b.Max = 0; }, 1, 1, 1},
      {"SetScreenPos", {}, [](TZoomBox& b) { b.SetScreenPos(Point(5, 5)); }, 1, 1, 64},
      {"RefreshView", {}, [](TZoomBox& b) { b.RefreshView(); }, 1, 1, 64},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Every row starts from a new view, so the defaults (zoom 1, Max 64) hold and no row depends
    // on the one before.
    TZoomBox* v = host->newView(194, 156);
    if (r.before) r.before(*v);
    // Counted after the preparation, whose own renders must not be charged to the write. Rows
    // without a preparation hold an empty function, which would throw if called.
    const int before = sim->captureCount();
    r.write(*v);
    EXPECT_EQ(r.renders, sim->captureCount() - before);
    EXPECT_EQ(r.zoom, v->Zoom.get());
    EXPECT_EQ(r.max, v->Max.get());
    delete v;
  }
}

TEST_F(ZoomView, LayeredWindowSwitchChoosesTheCaptureRasterOperation) {
  TZoomBox* v = host->newView(194, 156);
  v->RefreshView();
  EXPECT_EQ(0x40CC0020u, ZoomAccess::rasterOp(*v));
  EXPECT_EQ(platform::CaptureLayered::Include, sim->lastCaptureLayered());
  // The write renders at once, so the simulator's last capture already shows the new choice
  // without a RefreshView. The two operation codes differ only in bit 0x40000000, which is set
  // while layered windows are included.
  v->IsLayeredWindow = false;
  EXPECT_EQ(0x00CC0020u, ZoomAccess::rasterOp(*v));
  EXPECT_EQ(platform::CaptureLayered::Exclude, sim->lastCaptureLayered());
  v->IsLayeredWindow = true;
  EXPECT_EQ(0x40CC0020u, ZoomAccess::rasterOp(*v));
  EXPECT_EQ(platform::CaptureLayered::Include, sim->lastCaptureLayered());
}

TEST_F(ZoomView, BackgroundColourFillsWhatTheCaptureLeaves) {
  TZoomBox* v = host->newView(20, 10);
  v->BGColor = clRed;
  EXPECT_EQ(clRed, v->Color.get());
  // With the capture failing, nothing is drawn over the background. Writing BGColor does not
  // render, so the RefreshView below is what brings the colour into the picture.
  sim->setCaptureFails(true);
  v->RefreshView();
  sim->setCaptureFails(false);
  testsupport::Image got = viewtest::zoomPicture(*v);
  // clRed keeps red in its low byte, while the picture's pixels are 0xRRGGBB, hence 0xFF0000 here.
  EXPECT_EQ("", testsupport::compareImage(
                    got, [](int, int) { return 0xFF0000u; }, "view-bg"));
}

TEST_F(ZoomView, PointerDrawingReleasesTheIconBitmapsAndSkipsAHiddenPointer) {
  TZoomBox* v = host->newView(194, 156);
  v->IsMouseCursor = true;
  sim->setPointer(510, 405);
  for (bool visible : {true, false}) {
    SCOPED_TRACE(visible);
    sim->setCursorVisible(visible);
    v->SetScreenPos(Point(500, 400));
    // Taken after a first refresh, when the view's own bitmaps exist. Bitmaps left over from the
    // pointer's icon would then add up over the 50 refreshes and show as a difference.
    const int objects = viewtest::liveGdiObjects();
    for (int i = 0; i < 50; ++i) v->RefreshView();
    EXPECT_EQ(objects, viewtest::liveGdiObjects());
    Expected e{500, 400, 0, 0, 1, visible, 10, 5};
    EXPECT_EQ("", testsupport::compareImage(viewtest::zoomPicture(*v), e, "view-pointer"));
  }
}

TEST_F(ZoomView, PointerOutsideTheSourceBlockReachesOnlyTheCapture) {
  TZoomBox* v = host->newView(194, 156);
  v->IsMouseCursor = true;
  v->Zoom = 3;
  // The pointer falls at (150, 20) of the 194 x 156 capture, but the enlargement takes only
  // columns 0 to 64. So the picture must show no pointer, while the capture bitmap, checked at the
  // end, has the hot spot at that place.
  sim->setPointer(500 + 150, 400 + 20);  // inside the capture, right of the 65-pixel block
  v->SetScreenPos(Point(500, 400));
  Expected e{500, 400, 0, 0, 3};
  EXPECT_EQ("", testsupport::compareImage(viewtest::zoomPicture(*v), e, "view-pointer-out"));
  const std::uint32_t hot = viewtest::cursorPixel(viewtest::kCursorHot, viewtest::kCursorHot);
  EXPECT_EQ(hot & 0xFFFFFF, ZoomAccess::screenBitmap(*v).ScanLine(20)[150] & 0xFFFFFF);
}

TEST_F(ZoomView, FailedPointerQueryDrawsNoPointer) {
  // At the origin, so that a position the query left at zero would show the pointer too.
  TZoomBox* v = host->newView(40, 30);
  v->IsMouseCursor = true;
  sim->setPointer(5, 5);
  sim->setPointerQueryFails(true);
  v->SetScreenPos(Point(0, 0));
  sim->setPointerQueryFails(false);
  EXPECT_EQ("", testsupport::compareImage(viewtest::zoomPicture(*v), Expected{0, 0, 0, 0, 1},
                                          "view-no-pointer"));
}

TEST_F(ZoomView, RefreshDuringConstructionDoesNothing) {
  int nested = 0;
  const int before = sim->captureCount();
  platform::invalidateMonitorCache();  // the map is then read from the desktop, not a cache
  bool inHook = false;                 // the refresh reads the monitors too
  sim->onMonitors = [&] {
    // The monitor map is built in the constructor: the view is this owner's newest component.
    TWinControl* w = host->window();
    auto* v = dynamic_cast<TZoomBox*>(w->Components(w->ComponentCount() - 1));
    // inHook stops the recursion when the nested refresh reads the monitors itself. The cast gives
    // null until the TZoomBox part of the object is under construction, and once the view is
    // initialized a refresh is allowed, so neither case counts.
    if (inHook || v == nullptr || ZoomAccess::initialized(*v)) return;
    inHook = true;
    ++nested;
    v->RefreshView();
    v->SetScreenPos(Point(7, 7));
    inHook = false;
  };
  // Built directly and left without a size, because SetBounds renders and would spoil the capture
  // count checked below.
  TZoomBox* v = new TZoomBox(host->window());
  sim->onMonitors = nullptr;
  EXPECT_GE(nested, 1);
  EXPECT_EQ(before, sim->captureCount());
  EXPECT_TRUE(ZoomAccess::initialized(*v));
  // The nested calls left no trace: had one of them run, it would have worked out the view's
  // areas.
  EXPECT_EQ(0, ZoomAccess::viewArea(*v).Width);
}

TEST_F(ZoomView, RefreshAndPaintDuringARefreshDoNothing) {
  TZoomBox* v = host->newView(194, 156);
  int paints = 0, nested = 0;
  v->OnPaint = [&](TObject* sender) {
    EXPECT_EQ(v, sender);
    ++paints;
  };
  sim->onCapture = [&] {
    ++nested;
    EXPECT_TRUE(ZoomAccess::updating(*v));
    v->RefreshView();
    static_cast<TGraphicControl*>(v)->Paint();
  };
  const int before = sim->captureCount();
  v->RefreshView();
  sim->onCapture = nullptr;
  // A nested refresh that did capture would enter the hook again and raise this above 1. In the
  // same way the single paint belongs to the outer refresh, so the nested Paint raised no OnPaint.
  EXPECT_EQ(1, nested);
  EXPECT_EQ(1, sim->captureCount() - before);
  EXPECT_EQ(1, paints);
  EXPECT_FALSE(ZoomAccess::updating(*v));
}

// An error while a refresh renders abandons it, releases the display context and clears the
// guard, so that the next refresh renders again.
TEST_F(ZoomView, RaisingRefreshLeavesNoGuardAndNoDeviceContext) {
  // The rows fail at different steps. Centred, the capture's origin INT_MIN + 50 - 97 is below the
  // range of int. Not centred, the origin INT_MIN + 200 still fits, but the pointer's place in the
  // capture, 960 - (INT_MIN + 200) = 2147484408, is above INT_MAX.
  struct Row {
    const char* what;
    bool centred;
    TPoint pos;
  } rows[] = {
      {"capture origin overflows", true, Point(INT_MIN + 50, 0)},
      {"pointer place overflows", false, Point(INT_MIN + 200, 0)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TZoomBox* v = host->newView(194, 156);
    v->IsCenter = r.centred;
    v->IsMouseCursor = true;
    sim->setPointer(960, 540);
    const int objects = viewtest::liveGdiObjects();
    EXPECT_THROW(v->SetScreenPos(r.pos), EIntOverflow);
    EXPECT_FALSE(ZoomAccess::updating(*v));
    EXPECT_EQ(objects, viewtest::liveGdiObjects());
    const int before = sim->captureCount();
    // One capture shows that the guard was released: with it still set, this refresh would return
    // without reading the screen.
    v->SetScreenPos(Point(100, 100));
    EXPECT_EQ(1, sim->captureCount() - before);
    delete v;
  }
  TZoomBox* v = host->newView(194, 156);
  // The third failure comes from inside the capture itself, later than the two overflows above and
  // with the refresh already under way.
  sim->onCapture = [] { throw Exception("capture failed"); };
  const int objects = viewtest::liveGdiObjects();
  EXPECT_THROW(v->RefreshView(), Exception);
  sim->onCapture = nullptr;
  EXPECT_FALSE(ZoomAccess::updating(*v));
  EXPECT_EQ(objects, viewtest::liveGdiObjects());
}

TEST_F(ZoomView, CopyToBitmapHandsOverTheLastPictureAndIgnoresNil) {
  TZoomBox* v = host->newView(64, 48);
  v->Zoom = 2;
  v->SetScreenPos(Point(300, 200));
  EXPECT_NO_THROW(v->CopyToBitmap(nullptr));
  TBitmap copy;
  v->CopyToBitmap(&copy);
  EXPECT_EQ(64, copy.GetWidth());
  EXPECT_EQ(48, copy.GetHeight());
  sim->fill(0x123456);  // the screen changes; the copy stays the last rendered picture
  EXPECT_EQ("", testsupport::compareImage(viewtest::bitmapImage(copy), Expected{300, 200, 0, 0, 2},
                                          "view-copy"));
}

TEST_F(ZoomView, ResizeRendersAndRaisesOnResize) {
  TZoomBox* v = host->newView(50, 50);
  int resizes = 0;
  // Attached after newView, so the sizing done there is not counted and the one event is that of
  // the SetBounds below.
  v->OnResize = [&](TObject* sender) {
    EXPECT_EQ(v, sender);
    ++resizes;
  };
  const int before = sim->captureCount();
  v->SetBounds(0, 0, 80, 60);
  EXPECT_EQ(1, resizes);
  EXPECT_EQ(1, sim->captureCount() - before);
  EXPECT_EQ(80, ZoomAccess::viewArea(*v).Width);
  EXPECT_EQ(80, viewtest::zoomPicture(*v).width);
}

// A resize lets the old bitmaps go before it makes the new ones: never two view-sized pictures
// at once (at 1900x1000 each is 7.25 MiB), whether the view grows or shrinks.
TEST_F(ZoomView, ResizeNeverHoldsTheOldAndTheNewBitmapsAtOnce) {
  // The last row grows in width and shrinks in height while the area stays at 480000 pixels, so a
  // rule that looked only at larger or smaller pictures would miss it.
  struct Row {
    int fromW, fromH, toW, toH;
  } rows[] = {{194, 156, 800, 600}, {800, 600, 194, 156}, {800, 600, 1600, 300}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.fromW) + "x" + std::to_string(r.fromH) + " to " +
                 std::to_string(r.toW) + "x" + std::to_string(r.toH));
    TZoomBox* v = host->newView(r.fromW, r.fromH);
    v->IsMouseCursor = true;
    v->RefreshView();
    const std::size_t before = sim->livePixelBytes();
    // Reset after the first size has been rendered, so the peak covers the resize alone. Holding
    // both sets at once would bring it near before + after instead of the larger of the two.
    sim->resetPixelPeak();
    v->SetBounds(0, 0, r.toW, r.toH);
    const std::size_t after = sim->livePixelBytes();
    EXPECT_LE(sim->peakPixelBytes(), std::max(before, after));
    EXPECT_EQ(r.toW, viewtest::zoomPicture(*v).width);
    delete v;
  }
}

TEST_F(ZoomView, ConstructionGivesTheInitialState) {
  TZoomBox* v = new TZoomBox(host->window());
  EXPECT_EQ(host->window(), v->Parent.get());
  EXPECT_EQ(clBlack, v->BGColor.get());
  EXPECT_EQ(clBlack, v->Color.get());
  EXPECT_EQ(1, v->Zoom.get());
  EXPECT_EQ(64, v->Max.get());
  EXPECT_FALSE(v->IsCenter.get());
  EXPECT_TRUE(v->IsLayeredWindow.get());
  EXPECT_FALSE(v->IsMouseCursor.get());
  EXPECT_FALSE(v->IsDragPosition.get());
  EXPECT_EQ(Point(INT_MAX, INT_MAX), ZoomAccess::dragStart(*v));
  EXPECT_EQ(0x40CC0020u, ZoomAccess::rasterOp(*v));
  // Without an owner the view has no parent and nobody to free it, so the test holds it itself.
  // The first view is left to the host window.
  std::unique_ptr<TZoomBox> orphan(new TZoomBox(nullptr));
  EXPECT_EQ(nullptr, orphan->Parent.get());
}

TEST_F(ZoomView, DestroyingTheViewFreesItsBitmaps) {
  BuildDesktopMap();  // the map's region belongs to the unit and outlives every view
  const int objects = viewtest::liveGdiObjects();
  TZoomBox* v = host->newView(194, 156);
  v->IsMouseCursor = true;
  v->RefreshView();
  // Shows that the count does see the view's bitmaps; without this the equality after the delete
  // could hold for no reason.
  EXPECT_GT(viewtest::liveGdiObjects(), objects);
  delete v;
  EXPECT_EQ(objects, viewtest::liveGdiObjects());
  // The view has also left its parent's list, so the host will not reach it again when it is
  // destroyed.
  EXPECT_EQ(0, host->window()->ControlCount());
}

}  // namespace
