// The platform's contract, written once against the Scenario interface and run on every
// backend: the simulated desktop (also behind a forwarding desktop) and the X11 backend on a
// private Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "GdiCanvas.h"
#include "Scenario.h"
#include "platform/Desktop.h"
#include "platform/SimDesktop.h"
#include "platform/windows.h"
#include "support/XScreen.h"

namespace contract {
namespace {

using gditest::BitmapKind;
using gditest::Canvas;

// The two-monitor desktop: the primary at root (1280, 300), "L" to its left and higher up.
constexpr int kRootW = 3200;
// The primary's bottom edge sets the height, 300 + 1080 = 1380, just as its right edge sets the
// width, 1280 + 1920 = 3200. The monitors leave parts of the root uncovered, such as the rows from
// 1024 down under "L".
constexpr int kRootH = 1380;
// The Windows calls count from the primary's top-left corner, the Scenario from the root's, so
// root = screen + kPrimaryAt. Root (0, 0) is therefore screen (-1280, -300).
constexpr POINT kPrimaryAt{1280, 300};
const std::vector<MonitorSpec> kTwoMonitors = {{"P", {1280, 300, 1920, 1080}, true},
                                               {"L", {0, 0, 1280, 1024}, false}};
// Fills a canvas before each drawing call, so a pixel the call must not touch can be told from one
// it wrote.
constexpr std::uint32_t kSentinel = 0x00A5C3E7;

class ContractTest : public testing::TestWithParam<std::string> {
 protected:
  // A factory that returns null skips the test with its reason, and GTEST_SKIP returns at once, so
  // m_scenario is not used while null. The monitors are synced here because the tests read them
  // without a sync of their own.
  void SetUp() override {
    std::string why;
    if (GetParam() == "sim") {
      m_scenario = makeSimScenario(kRootW, kRootH, why);
    } else if (GetParam() == "forwarding") {
      m_scenario = makeForwardingScenario(kRootW, kRootH, why);
    } else {
      m_scenario = makeX11Scenario(kRootW, kRootH, why);
    }
    if (!m_scenario) GTEST_SKIP() << GetParam() << ": " << why;
    m_scenario->setMonitors(kTwoMonitors);
    m_scenario->sync();
  }
  // GoogleTest calls this after a skipped SetUp too; resetting the empty pointer then does
  // nothing.
  void TearDown() override { m_scenario.reset(); }

  Scenario& scenario() { return *m_scenario; }

 private:
  std::unique_ptr<Scenario> m_scenario;
};

// Names an image comparison after the running test, its backend and the case. The parameterised
// names contain slashes and the case names contain spaces and punctuation, so everything but
// letters and digits becomes an underscore: "cut by the bitmap" ends as "cut_by_the_bitmap".
std::string label(const std::string& what) {
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(t->test_suite_name()) + "_" + t->name() + "_" + what;
  for (char& ch : name) {
    // isalnum is undefined for negative values, which a plain char may hold, hence the cast.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// ---- capture ------------------------------------------------------------------------------

struct CaptureCase {
  const char* name;
  int rootX, rootY;  // root point of the block's first pixel
  int w, h;
  int dstX, dstY;  // where the block goes in the 64x48 bitmap
  DWORD rop;
  BitmapKind kind;
};

// Each case cuts the block differently. At root (-20, -10) the first 20 columns and 10 rows have
// no source; at the bottom-right only 30 by 20 pixels do. The last case puts 80x60 at (10, 5) in a
// 64x48 bitmap, so 54 by 43 pixels fit.
const CaptureCase kCaptures[] = {
    {"inside the primary", 1280 + 100, 300 + 50, 64, 48, 0, 0, SRCCOPY, BitmapKind::TopDownDib},
    {"on the left monitor", 5, 7, 64, 48, 0, 0, SRCCOPY | CAPTUREBLT, BitmapKind::Compatible},
    {"over the root's top-left", -20, -10, 64, 48, 0, 0, SRCCOPY, BitmapKind::BottomUpDib},
    {"over the root's bottom-right", kRootW - 30, kRootH - 20, 64, 48, 0, 0, SRCCOPY,
     BitmapKind::TopDownDib},
    {"wholly beyond the root", kRootW + 500, 40, 64, 48, 0, 0, SRCCOPY, BitmapKind::TopDownDib},
    {"cut by the bitmap", 1400, 400, 80, 60, 10, 5, SRCCOPY, BitmapKind::TopDownDib},
};

TEST_P(ContractTest, CaptureCopiesTheScreenPixelForPixel) {
  scenario().showPattern();
  scenario().sync();
  for (const CaptureCase& c : kCaptures) {
    SCOPED_TRACE(c.name);
    Canvas canvas(64, 48, c.kind);
    canvas.fill(kSentinel);
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    // The source point is in screen coordinates, so the case's root point is shifted by the
    // primary's origin: root (5, 7) becomes (-1275, -293).
    BitBlt(canvas.dc(), c.dstX, c.dstY, c.w, c.h, display, c.rootX - kPrimaryAt.x,
           c.rootY - kPrimaryAt.y, c.rop);
    EXPECT_TRUE(DeleteDC(display));
    // Works backwards from a bitmap pixel to its root pixel. In "cut by the bitmap", pixel (10, 5)
    // comes from root (1400, 400) and pixel (9, 5) lies outside the block. Pixels outside the
    // block or with no root pixel behind them must keep the sentinel, not turn black.
    auto expected = [&](int x, int y) {
      int rx = c.rootX + x - c.dstX, ry = c.rootY + y - c.dstY;
      bool inBlock = x >= c.dstX && y >= c.dstY && x < c.dstX + c.w && y < c.dstY + c.h;
      bool onRoot = rx >= 0 && ry >= 0 && rx < kRootW && ry < kRootH;
      return inBlock && onRoot ? platform::patternPixel(rx, ry) : kSentinel;
    };
    EXPECT_EQ(testsupport::compareImage(canvas.image(), expected, label(c.name)), "");
  }
}

// ---- pointer ------------------------------------------------------------------------------

std::uint32_t overPixel(std::uint32_t argb, std::uint32_t dst) {
  // Lays a premultiplied pixel over an opaque one: the source channel is added as it is, and only
  // the destination is scaled by 255 - a, rounded to nearest. With 0x80400000 over a red of 165,
  // red becomes 64 + (165 * 127 + 127) / 255 = 64 + 82 = 146.
  std::uint32_t a = argb >> 24;
  if (a == 0) return dst;
  if (a == 255) return argb & 0xFFFFFF;
  std::uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    std::uint32_t c = (argb >> s & 0xFF) + ((dst >> s & 0xFF) * (255 - a) + 127) / 255;
    // The limit keeps a channel brighter than its alpha allows from carrying into the next one.
    out |= std::min<std::uint32_t>(c, 255) << s;
  }
  return out;
}

TEST_P(ContractTest, PointerIsDrawnWithItsHotSpotWhereTheCallSays) {
  scenario().setPointerHidden(false);
  scenario().movePointer(kPrimaryAt.x + 200, kPrimaryAt.y + 100);
  scenario().sync();

  // Starts at a position other than the expected one, so a call that succeeds without writing the
  // point fails below.
  POINT pt{-1, -1};
  ASSERT_TRUE(GetCursorPos(&pt));
  EXPECT_EQ(pt.x, 200);
  EXPECT_EQ(pt.y, 100);
  CURSORINFO ci{};
  ci.cbSize = sizeof ci;
  ASSERT_TRUE(GetCursorInfo(&ci));
  ASSERT_EQ(ci.flags, CURSOR_SHOWING);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(ci.hCursor, &ii));
  // GetIconInfo hands the caller two new bitmaps, which must be deleted here or they stay alive.
  // Only the hot spot in ii is used afterwards.
  EXPECT_TRUE(DeleteObject(ii.hbmMask));
  EXPECT_TRUE(DeleteObject(ii.hbmColor));

  // The desktop's own image is the reference: the hot spot and the size that the Windows calls
  // report must match it, and the drawing is checked against its pixels.
  platform::CursorImage shape = platform::platformDesktop().cursorImage();
  ASSERT_GT(shape.width, 0);
  EXPECT_EQ(static_cast<int>(ii.xHotspot), shape.xHot);
  EXPECT_EQ(static_cast<int>(ii.yHotspot), shape.yHot);
  EXPECT_EQ(GetSystemMetrics(SM_CXCURSOR), shape.width);
  EXPECT_EQ(GetSystemMetrics(SM_CYCURSOR), shape.height);
  // The test shape has two colours, so the drawing below shows both.
  EXPECT_TRUE(std::count(shape.argb.begin(), shape.argb.end(), 0xFFFFFFFFu) > 0);
  EXPECT_TRUE(std::count(shape.argb.begin(), shape.argb.end(), 0xFF000000u) > 0);

  Canvas canvas(48, 40);
  canvas.fill(kSentinel);
  const int hotX = 20, hotY = 17;  // where the hot spot goes in the canvas
  // DrawIconEx takes the image's top-left corner, so the hot spot is subtracted. A hot spot of (4,
  // 4) gives left 16 and top 13.
  int left = hotX - static_cast<int>(ii.xHotspot), top = hotY - static_cast<int>(ii.yHotspot);
  ASSERT_TRUE(DrawIconEx(canvas.dc(), left, top, ci.hCursor, GetSystemMetrics(SM_CXCURSOR),
                         GetSystemMetrics(SM_CYCURSOR), 0, nullptr, DI_NORMAL));
  // Outside the shape's rectangle the canvas must be untouched; inside it, each shape pixel is
  // blended over the sentinel, so transparent ones leave it as well.
  auto expected = [&](int x, int y) {
    int sx = x - left, sy = y - top;
    if (sx < 0 || sy < 0 || sx >= shape.width || sy >= shape.height) return kSentinel;
    return overPixel(shape.argb[static_cast<std::size_t>(sy) * shape.width + sx], kSentinel);
  };
  EXPECT_EQ(testsupport::compareImage(canvas.image(), expected, label("pointer")), "");
}

TEST_P(ContractTest, HiddenPointerIsNotShowing) {
  scenario().setPointerHidden(true);
  scenario().sync();
  CURSORINFO ci{};
  ci.cbSize = sizeof ci;
  ASSERT_TRUE(GetCursorInfo(&ci));
  EXPECT_EQ(ci.flags, 0u);
  // Showing the pointer again proves that the cleared flag followed the hiding and was not simply
  // what this backend reports.
  scenario().setPointerHidden(false);
  scenario().sync();
  // Cleared so that the second answer cannot be left over from the first call; cbSize has to be
  // set again after it.
  ci = {};
  ci.cbSize = sizeof ci;
  ASSERT_TRUE(GetCursorInfo(&ci));
  EXPECT_EQ(ci.flags, CURSOR_SHOWING);
}

// ---- monitors -----------------------------------------------------------------------------

bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct Seen {
  HMONITOR monitor;
  RECT rc;
};

BOOL collect(HMONITOR monitor, HDC, LPRECT rc, LPARAM data) {
  // The rectangle is copied, since the pointer is only good during the callback. data carries the
  // address of the vector in enumerate().
  reinterpret_cast<std::vector<Seen>*>(data)->push_back({monitor, *rc});
  // TRUE asks for the next monitor; FALSE would end the enumeration early.
  return TRUE;
}

std::vector<Seen> enumerate() {
  std::vector<Seen> seen;
  EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&seen));
  return seen;
}

const RECT kPrimaryRect{0, 0, 1920, 1080};
// The left monitor's root area less the primary's origin: 0 - 1280, 0 - 300, 1280 - 1280 and 1024
// - 300. The right and bottom edges are exclusive, so its last pixel is (-1, 723).
const RECT kLeftRect{-1280, -300, 0, 724};

RECT monitorRect(HMONITOR m) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  // A failed call gives an empty rectangle, which equals neither expected monitor and so fails the
  // comparison.
  return GetMonitorInfoA(m, &mi) ? mi.rcMonitor : RECT{0, 0, 0, 0};
}

TEST_P(ContractTest, TwoMonitorsReadBackInScreenCoordinates) {
  std::vector<Seen> seen = enumerate();
  ASSERT_EQ(seen.size(), 2u);
  int primaries = 0;
  for (const Seen& s : seen) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoA(s.monitor, &mi));
    EXPECT_TRUE(mi.rcMonitor == s.rc);
    // The enumeration order is left open. Each of the two entries must be one of the known
    // rectangles and exactly one may be the primary, so the other has to be the left monitor.
    bool primary = s.rc == kPrimaryRect;
    EXPECT_TRUE(primary || s.rc == kLeftRect);
    EXPECT_EQ(mi.dwFlags, primary ? MONITORINFOF_PRIMARY : 0u);
    primaries += primary;
  }
  EXPECT_EQ(primaries, 1);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  // The virtual screen is the box around both monitors, from (-1280, -300) to (1920, 1080), which
  // makes it 3200 by 1380.
  EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1280);
  EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), -300);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1380);
}

struct LookupCase {
  const char* name;
  RECT rc;
  DWORD flags;
  const RECT* expected;  // nullptr: no monitor
};

// Rectangles with equal edges stand for points. (-1000, 800) is about 76 rows below the left
// monitor but 1000 columns from the primary. The straddling pair share 150 columns as 100 to 50,
// first in favour of the left monitor, then of the primary, so the larger overlap must win.
const LookupCase kLookups[] = {
    {"point on the primary", {10, 10, 10, 10}, MONITOR_DEFAULTTONEAREST, &kPrimaryRect},
    {"primary's last pixel", {1919, 1079, 1919, 1079}, MONITOR_DEFAULTTONULL, &kPrimaryRect},
    {"left monitor's first pixel", {-1280, -300, -1280, -300}, MONITOR_DEFAULTTONULL, &kLeftRect},
    {"just left of the primary", {-1, 723, -1, 723}, MONITOR_DEFAULTTONULL, &kLeftRect},
    {"below the left monitor, nearer it",
     {-1000, 800, -1000, 800},
     MONITOR_DEFAULTTONEAREST,
     &kLeftRect},
    {"above the primary", {2500, -200, 2500, -200}, MONITOR_DEFAULTTONEAREST, &kPrimaryRect},
    {"far away, nearest", {-640, 1000, -640, 1000}, MONITOR_DEFAULTTONEAREST, &kLeftRect},
    {"far away, primary", {5000, 5000, 5000, 5000}, MONITOR_DEFAULTTOPRIMARY, &kPrimaryRect},
    {"far away, none", {5000, 5000, 5000, 5000}, MONITOR_DEFAULTTONULL, nullptr},
    {"straddling, more on the left", {-100, 0, 50, 10}, MONITOR_DEFAULTTONULL, &kLeftRect},
    {"straddling, more on the primary", {-50, 0, 100, 10}, MONITOR_DEFAULTTONULL, &kPrimaryRect},
};

TEST_P(ContractTest, MonitorFromRectFindsTheMonitorOrTheNearest) {
  for (const LookupCase& c : kLookups) {
    SCOPED_TRACE(c.name);
    HMONITOR m = MonitorFromRect(&c.rc, c.flags);
    if (!c.expected) {
      EXPECT_EQ(m, nullptr);
      continue;
    }
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(monitorRect(m) == *c.expected);
    // For a point, MonitorFromPoint must agree with MonitorFromRect under the same flags.
    if (c.rc.left == c.rc.right) {
      EXPECT_EQ(MonitorFromPoint({c.rc.left, c.rc.top}, c.flags), m);
    }
  }
}

// A window procedure gets no pointer to the test, so it reaches the test's vector through this
// global and records only while it is set.
std::vector<std::tuple<UINT, WPARAM, LPARAM>>* g_messages = nullptr;

LRESULT recordingProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_messages) g_messages->emplace_back(msg, wParam, lParam);
  return 0;
}

TEST_P(ContractTest, DisplayChangeDropsRemovedMonitorsAndTellsTheWindows) {
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> messages;
  // Set before the window exists, because its procedure can be called during creation.
  g_messages = &messages;
  WNDCLASSA wc{};
  wc.lpfnWndProc = recordingProc;
  wc.lpszClassName = "ContractDisplayChange";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "ContractDisplayChange", "", 0, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  POINT onLeft{-10, -10};
  // The handle is taken while the left monitor still exists, so that the test can show below that
  // it stops working once the monitor is gone.
  HMONITOR left = MonitorFromPoint(onLeft, MONITOR_DEFAULTTONULL);
  ASSERT_NE(left, nullptr);

  // The new primary sits at the root's origin, so from here on root and screen coordinates are the
  // same and kPrimaryAt no longer applies.
  scenario().setMonitors({{"P", {0, 0, 1600, 900}, true}});
  scenario().sync();

  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  EXPECT_FALSE(GetMonitorInfoA(left, &mi));
  std::vector<Seen> seen = enumerate();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].rc == (RECT{0, 0, 1600, 900}));
  ASSERT_FALSE(messages.empty());
  // Only the last message is examined, since others may come before it. WM_DISPLAYCHANGE carries
  // the bits per pixel in wParam, and the primary's width and height in the low and high words of
  // lParam.
  EXPECT_EQ(std::get<0>(messages.back()), WM_DISPLAYCHANGE);
  EXPECT_EQ(std::get<1>(messages.back()), 32u);
  EXPECT_EQ(std::get<2>(messages.back()), MAKELPARAM(1600, 900));
  DestroyWindow(hwnd);
  g_messages = nullptr;
}

// ---- buttons ------------------------------------------------------------------------------

struct ButtonCase {
  int physical;
  bool swapped;
  int vkey;  // the key whose async state shows it: always the physical button's own
};

// The swapped rows expect the same keys as the plain ones: button 1 stays VK_LBUTTON, because
// swapping must show in SM_SWAPBUTTON and not in the async state.
const ButtonCase kButtons[] = {{1, false, VK_LBUTTON},
                               {2, false, VK_MBUTTON},
                               {3, false, VK_RBUTTON},
                               {1, true, VK_LBUTTON},
                               {3, true, VK_RBUTTON}};

TEST_P(ContractTest, AsyncKeyStateShowsThePhysicalButtons) {
  for (const ButtonCase& c : kButtons) {
    SCOPED_TRACE("button " + std::to_string(c.physical) + (c.swapped ? " swapped" : ""));
    scenario().setButtonsSwapped(c.swapped);
    scenario().sync();
    EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), c.swapped ? 1 : 0);
    scenario().pressButton(c.physical, true);
    scenario().sync();
    for (int vk : {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON}) {
      SHORT state = GetAsyncKeyState(vk);
      if (vk == c.vkey) {
        // Exactly 0x8000 is wanted: the down bit alone, with the low bit clear. SHORT is signed,
        // so the value is cast before the comparison; the next check covers callers that test for
        // a negative state.
        EXPECT_EQ(static_cast<std::uint16_t>(state), 0x8000u) << "key " << vk;
        EXPECT_LT(state, 0);
      } else {
        EXPECT_EQ(state, 0) << "key " << vk;
      }
    }
    // Released before the next case, where a button still down would show up as a second pressed
    // key.
    scenario().pressButton(c.physical, false);
    scenario().sync();
    EXPECT_EQ(GetAsyncKeyState(c.vkey), 0);
  }
  scenario().setButtonsSwapped(false);
  scenario().sync();
}

// ---- objects ------------------------------------------------------------------------------

int liveObjects() { return static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)); }

TEST_P(ContractTest, LiveObjectCountReturnsAfterCreateAndDelete) {
  // Counts are compared with this starting value, as the process may already hold objects.
  const int start = liveObjects();
  for (int round = 0; round < 20; ++round) {
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC mem = CreateCompatibleDC(display);
    HBITMAP bmp = CreateCompatibleBitmap(display, 32, 16);
    HGDIOBJ old = SelectObject(mem, bmp);
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 20, 20);
    CombineRgn(a, a, b, RGN_OR);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // Two device contexts, one bitmap, two regions and one brush make six. CombineRgn writes into
    // the existing region a and adds none. From the second round on, this also catches an object
    // left over from the round before.
    EXPECT_EQ(liveObjects(), start + 6);
    RECT rc{0, 0, 32, 16};
    FillRect(mem, &rc, brush);
    BitBlt(mem, 0, 0, 32, 16, display, 0, 0, SRCCOPY);
    CURSORINFO ci{};
    ci.cbSize = sizeof ci;
    ICONINFO ii{};
    if (GetCursorInfo(&ci) && GetIconInfo(ci.hCursor, &ii)) {
      DeleteObject(ii.hbmMask);
      DeleteObject(ii.hbmColor);
    }
    DrawIconEx(mem, 0, 0, ci.hCursor, 0, 0, 0, nullptr, DI_NORMAL);
    // The bitmap must leave the device context before it is deleted; DeleteObject refuses one that
    // is still selected.
    SelectObject(mem, old);
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteDC(mem));
    EXPECT_TRUE(DeleteDC(display));
  }
  EXPECT_EQ(liveObjects(), start);
}

// These strings choose the factory in SetUp, where whatever is not "sim" or "forwarding" means
// X11. They also become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, ContractTest, testing::Values("sim", "forwarding", "x11"),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace contract
