// The multi-monitor calls on the simulated desktop: run-time binding and its one-monitor
// answers, monitor handles across display changes, work areas, screen coordinates.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ScreenCoords.h"
#include "platform/SimDesktop.h"
#include "platform/TestHooks.h"
#include "platform/windows.h"

namespace {

// Runs the monitor calls on a simulated root with two monitors, where screen coordinates start at
// the primary's corner and root coordinates at the root's. The fixture places the monitors, and
// tests then hide entry points, replace the monitor list or set button state through the simulator
// and ask the Windows calls again. EnumDisplayMonitors reports through callbacks that append to a
// vector passed as LPARAM. This constant is the handle expected when the calls fall back to a
// single monitor.
const HMONITOR kStub = reinterpret_cast<HMONITOR>(std::uintptr_t{0x12340042});

// Holds the rectangle by value, so it stays valid after the callback has returned.
struct Seen {
  HMONITOR monitor;
  RECT rc;
};

// The data argument must be the address of a std::vector<Seen>, as enumerate passes it. Returning
// TRUE asks for the next monitor.
BOOL collect(HMONITOR monitor, HDC, LPRECT rc, LPARAM data) {
  reinterpret_cast<std::vector<Seen>*>(data)->push_back({monitor, *rc});
  return TRUE;
}

// Records the monitor before returning FALSE, so an enumeration that really stops leaves exactly
// one entry.
BOOL stopAtFirst(HMONITOR monitor, HDC, LPRECT rc, LPARAM data) {
  collect(monitor, nullptr, rc, data);
  return FALSE;
}

std::vector<Seen> enumerate(MONITORENUMPROC proc = collect, const RECT* clip = nullptr) {
  std::vector<Seen> seen;
  EnumDisplayMonitors(nullptr, clip, proc, reinterpret_cast<LPARAM>(&seen));
  return seen;
}

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class MonitorTest : public testing::Test {
 protected:
  // Monitors are given in root coordinates as x, y, width, height. P is primary at (1280, 300), so
  // in screen coordinates it starts at (0, 0) and L covers -1280 to 0 across and -300 to 724 down.
  // The last rectangle of P is its work area, 40 rows shorter.
  void SetUp() override {
    m_sim = &platform::installSimDesktop(3200, 1380);
    m_sim->setMonitors(
        {{"P", {1280, 300, 1920, 1080}, true, {1280, 300, 1920, 1040}}, {"L", {0, 0, 1280, 1024}}});
  }
  // A failed ASSERT leaves a test early, so hidden entry points are restored here too and do not
  // carry over into the next test.
  void TearDown() override { platform::restoreEntryPointsForTest(); }
  platform::SimDesktop* m_sim = nullptr;
};

// Hides one name at a time: the loss of any one of the four is enough to switch all the calls to
// the one-monitor answers, even though two monitors are set up.
TEST_F(MonitorTest, WithoutTheEntryPointsTheDesktopIsOnePrimaryMonitor) {
  for (const char* name :
       {"MonitorFromRect", "GetMonitorInfoA", "EnumDisplayMonitors", "GetSystemMetrics"}) {
    SCOPED_TRACE(name);
    platform::hideEntryPointForTest(name);
    EXPECT_EQ(GetProcAddress(GetModuleHandleA("user32"), name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1080);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    std::vector<Seen> seen = enumerate();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].monitor, kStub);
    EXPECT_TRUE(same(seen[0].rc, {0, 0, 1920, 1080}));
    // An empty rectangle at (-10, -10) lies on L in the real layout. In the fallback it is off the
    // only monitor, so just the nearest-monitor flag finds one.
    RECT onLeft{-10, -10, -10, -10};
    EXPECT_EQ(MonitorFromRect(&onLeft, MONITOR_DEFAULTTONEAREST), kStub);
    EXPECT_EQ(MonitorFromRect(&onLeft, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromPoint({5, 5}, MONITOR_DEFAULTTONULL), kStub);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoA(kStub, &mi));
    EXPECT_TRUE(same(mi.rcMonitor, {0, 0, 1920, 1080}));
    EXPECT_TRUE(same(mi.rcWork, {0, 0, 1920, 1040}));
    EXPECT_EQ(mi.dwFlags, MONITORINFOF_PRIMARY);
    platform::restoreEntryPointsForTest();
    // Restoring the names takes effect at the next call, and the stub handle then stops being
    // accepted.
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_FALSE(GetMonitorInfoA(kStub, &mi));
  }
}

TEST_F(MonitorTest, ModuleAndEntryPointNames) {
  // Case and the .DLL ending make no difference: both spellings give the same module.
  HMODULE user32 = GetModuleHandleA("USER32.DLL");
  ASSERT_NE(user32, nullptr);
  EXPECT_EQ(GetModuleHandleA("user32"), user32);
  EXPECT_EQ(GetModuleHandleA("kernel32"), nullptr);
  EXPECT_EQ(GetModuleHandleA(nullptr), nullptr);
  EXPECT_NE(GetProcAddress(user32, "SetLayeredWindowAttributes"), nullptr);
  EXPECT_NE(GetProcAddress(user32, "MonitorFromPoint"), nullptr);
  EXPECT_EQ(GetProcAddress(user32, "NoSuchCall"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "MonitorFromRect"), nullptr);
  using Fn = int (*)(int);
  // Calling through the looked-up pointer must give the same answer as the direct call.
  auto metrics = reinterpret_cast<Fn>(GetProcAddress(user32, "GetSystemMetrics"));
  ASSERT_NE(metrics, nullptr);
  EXPECT_EQ(metrics(SM_CMONITORS), 2);
}

TEST_F(MonitorTest, InfoGivesWorkAreaAndRefusesShortRecords) {
  HMONITOR p = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL);
  MONITORINFO mi{};
  // One byte short of the full record is already refused.
  mi.cbSize = sizeof mi - 1;
  EXPECT_FALSE(GetMonitorInfoA(p, &mi));
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(GetMonitorInfoA(p, &mi));
  EXPECT_TRUE(same(mi.rcWork, {0, 0, 1920, 1040}));
  EXPECT_FALSE(GetMonitorInfoA(nullptr, &mi));
  EXPECT_FALSE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(std::uintptr_t{0x6D00FFFF}), &mi));
}

TEST_F(MonitorTest, EnumerationStopsWhenAskedAndHonoursTheClip) {
  EXPECT_EQ(enumerate(stopAtFirst).size(), 1u);
  // Straddles the edge at x = 0 that the two monitors share. Each callback gets the part of the
  // clip on its own monitor: 0 to 100 for P and -100 to 0 for L.
  RECT clip{-100, 100, 100, 200};
  std::vector<Seen> seen = enumerate(collect, &clip);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(same(seen[0].rc, {0, 100, 100, 200}));
  EXPECT_TRUE(same(seen[1].rc, {-100, 100, 0, 200}));
  EXPECT_FALSE(EnumDisplayMonitors(nullptr, nullptr, nullptr, 0));
}

TEST_F(MonitorTest, HandlesLiveAsLongAsTheirMonitor) {
  HMONITOR p = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL);
  HMONITOR l = MonitorFromPoint({-1, -1}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(p, l);
  // P moves to the root's origin and grows; L goes away; R is new.
  m_sim->setMonitors({{"P", {0, 0, 2000, 1100}, true}, {"R", {2000, 0, 1200, 1000}}});
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  // The handle taken before the change still names P and now reports its new rectangle.
  ASSERT_TRUE(GetMonitorInfoA(p, &mi));
  EXPECT_TRUE(same(mi.rcMonitor, {0, 0, 2000, 1100}));
  EXPECT_FALSE(GetMonitorInfoA(l, &mi));
  HMONITOR r = MonitorFromPoint({2500, 10}, MONITOR_DEFAULTTONULL);
  // The new monitor must not get the old handle of L, or code still holding that handle would take
  // R for L.
  EXPECT_NE(r, l);
  EXPECT_NE(r, nullptr);
  EXPECT_EQ(platform::primaryOrigin().x, 0);
  // With the primary at the root's origin, screen and root coordinates are equal.
  EXPECT_EQ(platform::screenToRoot(-5, 7).x, -5);
}

TEST_F(MonitorTest, ScreenCoordinatesFollowThePrimaryOrTheFirstMonitor) {
  struct Case {
    std::vector<platform::SimMonitor> monitors;
    POINT origin;
  };
  // A primary wins even when listed second; with no primary the first monitor gives the origin,
  // and with no monitors it is (0, 0).
  const Case cases[] = {
      {{{"L", {0, 0, 1280, 1024}}, {"P", {1280, 300, 1920, 1080}, true}}, {1280, 300}},
      {{{"A", {100, 50, 800, 600}}, {"B", {900, 0, 800, 600}}}, {100, 50}},
      {{}, {0, 0}},
  };
  for (const Case& c : cases) {
    m_sim->setMonitors(c.monitors);
    POINT o = platform::primaryOrigin();
    EXPECT_EQ(o.x, c.origin.x);
    EXPECT_EQ(o.y, c.origin.y);
    POINT s = platform::rootToScreen(10, 20);
    EXPECT_EQ(s.x, 10 - c.origin.x);
    POINT r = platform::screenToRoot(s.x, s.y);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 20);
    RECT sr = platform::rootToScreen(platform::RootRect{5, 6, 7, 8});
    // RootRect has a size and RECT has edges: x 5 with width 7 ends at 12, and y 6 with height 8
    // ends at 14, before the origin is taken off.
    EXPECT_TRUE(same(sr, {5 - c.origin.x, 6 - c.origin.y, 12 - c.origin.x, 14 - c.origin.y}));
  }
  // No monitor at all: the whole root is the one monitor.
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
  // The loop ended with the empty list still in force, so the width is that of the root from
  // SetUp.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 3200);
  m_sim->setMonitors({{"P", {1280, 300, 1920, 1080}, true}});
  // Adding the origin of 1280 would pass the largest 32-bit value, and on the next line taking it
  // off would pass the smallest; both results stop at the limit.
  EXPECT_EQ(platform::screenToRoot(0x7FFFFFFF, -0x7FFFFFFF).x, 0x7FFFFFFF);  // saturates
  EXPECT_EQ(platform::rootToScreen(-0x7FFFFFFF, 0).x, static_cast<LONG>(0x80000000));
}

TEST_F(MonitorTest, ButtonStateAndSwapComeFromTheBackend) {
  m_sim->setButtons(platform::kPhysicalButton1 | platform::kPhysicalButton3);
  // A held button sets the top bit of the SHORT, which makes it negative. Physical button 3
  // answers as the right button.
  EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
  EXPECT_LT(GetAsyncKeyState(VK_RBUTTON), 0);
  EXPECT_EQ(GetAsyncKeyState(VK_MBUTTON), 0);
  EXPECT_EQ(GetAsyncKeyState('A'), 0);
  EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 0);
  m_sim->setSwapped(true);
  EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 1);
  m_sim->setButtons(0);
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
}

}  // namespace
