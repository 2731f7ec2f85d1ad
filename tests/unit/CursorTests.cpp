// The pointer calls on the simulated desktop: failures, the cached cursor handle, the icon
// bitmaps GetIconInfo makes, and DrawIconEx's blending, scaling and clipping.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/GdiCanvas.h"
#include "platform/SimDesktop.h"
#include "platform/WindowHost.h"
#include "platform/windows.h"

namespace {

using gditest::Canvas;

int liveObjects() { return static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)); }

// A 3x2 shape: opaque red, opaque blue, half-transparent white (premultiplied), transparent,
// opaque black, opaque green.
const std::vector<std::uint32_t> kShape = {0xFFFF0000, 0xFF0000FF, 0x80808080,
                                           0x00000000, 0xFF000000, 0xFF00FF00};

class CursorTest : public testing::Test {
 protected:
  void SetUp() override {
    m_sim = &platform::installSimDesktop(800, 600);
    m_sim->setCursorShape(3, 2, 1, 1, kShape);
  }
  HCURSOR current() {
    CURSORINFO ci{};
    ci.cbSize = sizeof ci;
    EXPECT_TRUE(GetCursorInfo(&ci));
    return ci.hCursor;
  }
  platform::SimDesktop* m_sim = nullptr;
};

TEST_F(CursorTest, PositionIsInScreenCoordinatesAndUntouchedOnFailure) {
  m_sim->setMonitors({{"L", {0, 0, 200, 600}}, {"P", {200, 100, 600, 500}, true}});
  m_sim->setPointer(150, 50);
  POINT pt{1, 2};
  ASSERT_TRUE(GetCursorPos(&pt));
  EXPECT_EQ(pt.x, -50);
  EXPECT_EQ(pt.y, -50);
  m_sim->setPointerQueryFails(true);
  pt = {1234, 5678};
  EXPECT_FALSE(GetCursorPos(&pt));
  EXPECT_EQ(pt.x, 1234);
  EXPECT_EQ(pt.y, 5678);
  CURSORINFO ci{};
  ci.cbSize = sizeof ci;
  EXPECT_FALSE(GetCursorInfo(&ci));
  EXPECT_FALSE(GetCursorPos(nullptr));
}

// Inside one input moment (one timer tick), the pointer is read once and that position is
// given again right after; outside one, after it, after a failed read and a little later, each
// call reads the pointer anew.
TEST_F(CursorTest, OneMomentOfInputReadsThePointerOnce) {
  struct Case {
    const char* name;
    bool inMoment;
    bool failFirst;         // the first read fails
    bool endMomentBetween;  // the moment ends and another begins between the two reads
    bool waitBetween;       // the second read comes 10 ms after the first
    bool secondIsFresh;     // the second read sees the pointer moved in between
  } cases[] = {
      {"outside a moment", false, false, false, false, true},
      {"in one moment", true, false, false, false, false},
      {"in the next moment", true, false, true, false, true},
      {"after a failed read", true, true, false, false, true},
      {"later in the moment", true, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_sim = &platform::installSimDesktop(800, 600);
    m_sim->setPointer(10, 20);
    auto moment = c.inMoment ? std::make_unique<platform::InputMoment>() : nullptr;
    POINT first{0, 0};
    m_sim->setPointerQueryFails(c.failFirst);
    EXPECT_EQ(GetCursorPos(&first), c.failFirst ? FALSE : TRUE);
    m_sim->setPointerQueryFails(false);
    m_sim->setPointer(30, 40);
    if (c.endMomentBetween) {
      moment.reset();
      moment = std::make_unique<platform::InputMoment>();
    }
    if (c.waitBetween) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int before = m_sim->pointerQueryCount();
    POINT second{0, 0};
    ASSERT_TRUE(GetCursorPos(&second));
    CURSORINFO ci{};
    ci.cbSize = sizeof ci;
    ASSERT_TRUE(GetCursorInfo(&ci));  // reads the pointer the same way
    const POINT expected = c.secondIsFresh ? POINT{30, 40} : POINT{10, 20};
    EXPECT_EQ(second.x, expected.x);
    EXPECT_EQ(second.y, expected.y);
    EXPECT_EQ(ci.ptScreenPos.x, expected.x);
    EXPECT_EQ(ci.ptScreenPos.y, expected.y);
    // In a moment the fresh read is made once, for both calls.
    EXPECT_EQ(m_sim->pointerQueryCount() - before, c.inMoment ? (c.secondIsFresh ? 1 : 0) : 2);
  }
}

TEST_F(CursorTest, CursorInfoWantsItsOwnSize) {
  for (DWORD size : {0u, 20u, static_cast<DWORD>(sizeof(CURSORINFO) + 4)}) {
    CURSORINFO ci{};
    ci.cbSize = size;
    EXPECT_FALSE(GetCursorInfo(&ci)) << size;
    EXPECT_EQ(ci.hCursor, nullptr);
  }
  EXPECT_FALSE(GetCursorInfo(nullptr));
}

TEST_F(CursorTest, TheHandleIsCachedWhileTheShapeStays) {
  HCURSOR first = current();
  ASSERT_NE(first, nullptr);
  const int fetches = m_sim->cursorImageCount();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(current(), first);
  EXPECT_EQ(GetSystemMetrics(SM_CXCURSOR), 3);
  EXPECT_EQ(GetSystemMetrics(SM_CYCURSOR), 2);
  EXPECT_EQ(m_sim->cursorImageCount(), fetches);

  m_sim->setCursorShape(24, 24, 0, 0, std::vector<std::uint32_t>(24 * 24, 0xFF000000));
  HCURSOR second = current();
  EXPECT_NE(second, first);
  EXPECT_EQ(GetSystemMetrics(SM_CXCURSOR), 24);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(first, &ii));  // a recent shape's handle stays usable
  EXPECT_EQ(ii.xHotspot, 1u);
  DeleteObject(ii.hbmMask);
  DeleteObject(ii.hbmColor);

  m_sim->setCursorVisible(false);
  CURSORINFO ci{};
  ci.cbSize = sizeof ci;
  ASSERT_TRUE(GetCursorInfo(&ci));
  EXPECT_EQ(ci.flags, 0u);
  EXPECT_EQ(ci.hCursor, nullptr);
}

TEST_F(CursorTest, IconInfoMakesTwoBitmapsTheCallerDeletes) {
  const int start = liveObjects();
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(current(), &ii));
  EXPECT_EQ(liveObjects(), start + 2);
  EXPECT_FALSE(ii.fIcon);
  EXPECT_EQ(ii.xHotspot, 1u);
  EXPECT_EQ(ii.yHotspot, 1u);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, ii.hbmMask);
  const COLORREF white = RGB(255, 255, 255);
  EXPECT_EQ(GetPixel(dc, 0, 0), 0u);
  EXPECT_EQ(GetPixel(dc, 0, 1), white);  // transparent: the screen shows through
  SelectObject(dc, ii.hbmColor);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 255, 0));
  SelectObject(dc, old);
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(ii.hbmMask));
  EXPECT_TRUE(DeleteObject(ii.hbmColor));
  EXPECT_EQ(liveObjects(), start);
}

TEST_F(CursorTest, IconInfoOfAnythingElseFailsAndMakesNothing) {
  HBRUSH brush = CreateSolidBrush(0);
  const int start = liveObjects();
  HCURSOR stale = current();
  m_sim->setCursorShape(1, 1, 0, 0, {0xFF000000});
  for (int i = 0; i < 8; ++i) {  // push the first shape out of the handle cache
    m_sim->setCursorShape(1, 1, 0, 0, {0xFF000000u + static_cast<std::uint32_t>(i)});
    current();
  }
  for (HICON bad : {static_cast<HICON>(nullptr), reinterpret_cast<HICON>(brush), stale,
                    reinterpret_cast<HICON>(std::uintptr_t{0x43000001})}) {
    ICONINFO ii{};
    EXPECT_FALSE(GetIconInfo(bad, &ii));
    EXPECT_EQ(ii.hbmMask, nullptr);
    EXPECT_EQ(ii.hbmColor, nullptr);
    Canvas c(4, 4);
    EXPECT_FALSE(DrawIconEx(c.dc(), 0, 0, bad, 0, 0, 0, nullptr, DI_NORMAL));
  }
  EXPECT_EQ(liveObjects(), start);
  DeleteObject(brush);
}

TEST_F(CursorTest, DrawIconExBlendsAtTheTopLeftItIsGiven) {
  Canvas c(6, 5);
  c.fill(0x204060);
  ASSERT_TRUE(DrawIconEx(c.dc(), 2, 1, current(), 0, 0, 0, nullptr, DI_NORMAL));
  const std::uint32_t half = (0x80 + (0x20 * 127 + 127) / 255) << 16 |
                             (0x80 + (0x40 * 127 + 127) / 255) << 8 |
                             (0x80 + (0x60 * 127 + 127) / 255);
  const std::uint32_t want[5][6] = {{0x204060, 0x204060, 0x204060, 0x204060, 0x204060, 0x204060},
                                    {0x204060, 0x204060, 0xFF0000, 0x0000FF, half, 0x204060},
                                    {0x204060, 0x204060, 0x204060, 0x000000, 0x00FF00, 0x204060},
                                    {0x204060, 0x204060, 0x204060, 0x204060, 0x204060, 0x204060},
                                    {0x204060, 0x204060, 0x204060, 0x204060, 0x204060, 0x204060}};
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(c.pixel(x, y), want[y][x]) << x << "," << y;
  }
}

TEST_F(CursorTest, DrawIconExScalesToTheSizeAskedAndClipsToTheBitmap) {
  Canvas c(8, 8);
  c.fill(0x000001);
  // Twice the size, partly off the left and top edges.
  ASSERT_TRUE(DrawIconEx(c.dc(), -2, -1, current(), 6, 4, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(c.pixel(0, 0), 0x0000FFu);  // shape (1, 0) lands at 0..1 x -1..0
  EXPECT_EQ(c.pixel(1, 2), 0x000000u);  // shape (1, 1)
  EXPECT_EQ(c.pixel(3, 2), 0x00FF00u);  // shape (2, 1)
  EXPECT_EQ(c.pixel(4, 2), 0x000001u);  // beyond the scaled shape
  EXPECT_EQ(c.pixel(0, 3), 0x000001u);
  for (POINT far : {POINT{-100, -100}, POINT{0x7FFFFFF0, 3}, POINT{3, -0x7FFFFFF0}}) {
    EXPECT_TRUE(DrawIconEx(c.dc(), far.x, far.y, current(), 64, 64, 0, nullptr, DI_NORMAL));
  }
  EXPECT_EQ(c.pixel(7, 7), 0x000001u);
  EXPECT_FALSE(DrawIconEx(c.dc(), 0, 0, current(), -3, 2, 0, nullptr, DI_NORMAL));
  EXPECT_FALSE(DrawIconEx(c.dc(), 0, 0, current(), 3, 2, 0, nullptr, 0));
}

TEST_F(CursorTest, DrawIconExImageAndMaskAlone) {
  Canvas c(3, 2);
  c.fill(0x123456);
  DrawIconEx(c.dc(), 0, 0, current(), 0, 0, 0, nullptr, DI_MASK);
  EXPECT_EQ(c.pixel(0, 0), 0u);
  EXPECT_EQ(c.pixel(0, 1), 0x123456u);
  DrawIconEx(c.dc(), 0, 0, current(), 0, 0, 0, nullptr, DI_IMAGE);
  EXPECT_EQ(c.pixel(0, 1), 0u);  // the transparent pixel's colour is black
  EXPECT_EQ(c.pixel(1, 0), 0x0000FFu);
}

}  // namespace
