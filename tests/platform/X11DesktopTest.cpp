// What only the X11 backend has: shared-memory segments, the GetImage fallback, the clipping
// the server would refuse, RandR monitors and their fallbacks, window opacity properties and
// the put into windows.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Scenario.h"
#include "platform/Desktop.h"
#include "platform/SimDesktop.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Motion.h"
#include "support/XScreen.h"
#include "support/XvfbSession.h"

// X headers last: their macros (None, Bool, Status) would break the names above.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace {

using platform::x11::X11Desktop;
using platform::x11::X11MotionHint;
using testsupport::XvfbOptions;
using testsupport::XvfbSession;

constexpr int kRootWidth = 1024;
constexpr int kRootHeight = 768;
constexpr std::uint32_t kSentinel = 0x00A5A5A5;  // no pattern pixel of a 1024x768 root

XvfbOptions options(int width, int height) {
  XvfbOptions o;
  o.width = width;
  o.height = height;
  return o;
}

std::unique_ptr<X11Desktop> connect(const std::string& display, bool noShm = false) {
  if (noShm) setenv("MAGNIFIER_NO_SHM", "1", 1);
  auto desktop = std::make_unique<X11Desktop>(display.c_str());
  unsetenv("MAGNIFIER_NO_SHM");
  return desktop;
}

// Lets the events the server sent so far reach the backend.
void settle(X11Desktop& desktop) {
  desktop.physicalButtons();  // a round trip (the position may be answered without one)
  desktop.processEvents();
}

// ---- capture ------------------------------------------------------------------------------

struct CaptureCase {
  const char* name;
  int x, y, width, height;
  int padPixels;      // extra pixels per target row
  bool sharedMemory;  // the target lies in memory from allocatePixels
};

std::ostream& operator<<(std::ostream& os, const CaptureCase& c) { return os << c.name; }

const CaptureCase kCaptureCases[] = {
    {"whole rows in shared memory", 10, 20, 300, 200, 0, true},
    {"padded rows in shared memory", 10, 20, 300, 200, 16, true},
    {"ordinary memory", 500, 400, 257, 99, 0, false},
    {"top edge, whole rows in shared memory", 0, -5, kRootWidth, 20, 0, true},
    {"right edge in shared memory", kRootWidth - 10, 5, 40, 10, 0, true},
    {"left edge", -40, 100, 120, 50, 3, false},
    {"top-left corner", -7, -9, 30, 30, 0, false},
    {"bottom-right corner", kRootWidth - 20, kRootHeight - 15, 64, 64, 0, true},
    {"larger than the root", -3, -3, kRootWidth + 6, kRootHeight + 6, 0, true},
};

// One server for every capture case, its root painted with the pattern and a set pad byte,
// which is no part of a pixel's colour.
class X11Capture : public ::testing::TestWithParam<std::tuple<CaptureCase, bool>> {
 protected:
  static void SetUpTestSuite() {
    s_server = new XvfbSession(options(kRootWidth, kRootHeight));
    if (!s_server->ok()) return;
    testsupport::paintRootBackground(s_server->display(), [](int x, int y) {
      return 0xFF000000u | platform::patternPixel(x, y);
    });
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  void SetUp() override {
    if (!s_server->ok()) GTEST_SKIP() << s_server->error();
  }
  static XvfbSession* s_server;
};

XvfbSession* X11Capture::s_server = nullptr;

TEST_P(X11Capture, CopiesTheRootPartOfTheBlockAndLeavesTheRest) {
  const auto& [c, noShm] = GetParam();
  auto desktop = connect(s_server->display(), noShm);
  ASSERT_EQ(desktop->capturingWithShm(), !noShm);
  const int rowPixels = c.width + c.padPixels;
  const std::size_t bytes = static_cast<std::size_t>(rowPixels) * c.height * 4;
  std::vector<std::uint32_t> ordinary;
  platform::PixelMemory memory;
  if (c.sharedMemory) {
    memory = desktop->allocatePixels(bytes);
    ASSERT_NE(memory.data, nullptr);
    EXPECT_EQ(memory.token != 0, !noShm);
  } else {
    ordinary.resize(bytes / 4);
    memory = {ordinary.data(), bytes, 0};
  }
  std::fill(memory.data, memory.data + bytes / 4, kSentinel);
  platform::PixelTarget target{memory.data, c.width, c.height, rowPixels * 4, memory.token};

  ASSERT_TRUE(desktop->capture(c.x, c.y, target, platform::CaptureLayered::Include));

  testsupport::Image got{rowPixels, c.height,
                         std::vector<std::uint32_t>(memory.data, memory.data + bytes / 4)};
  auto expected = [&](int tx, int ty) {
    int rx = c.x + tx, ry = c.y + ty;
    bool inRoot = rx >= 0 && ry >= 0 && rx < kRootWidth && ry < kRootHeight;
    return tx < c.width && inRoot ? platform::patternPixel(rx, ry) : kSentinel;
  };
  EXPECT_EQ(testsupport::compareImage(got, expected,
                                      std::string("x11-capture-") + (noShm ? "plain" : "shm")),
            "");
  // The fallback must not have been taken behind our back.
  EXPECT_EQ(desktop->capturingWithShm(), !noShm);
  if (c.sharedMemory) desktop->freePixels(memory);
}

INSTANTIATE_TEST_SUITE_P(Blocks, X11Capture,
                         ::testing::Combine(::testing::ValuesIn(kCaptureCases),
                                            ::testing::Values(false, true)),
                         [](const ::testing::TestParamInfo<X11Capture::ParamType>& param) {
                           std::string n = std::get<0>(param.param).name;
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n + (std::get<1>(param.param) ? "_plain" : "_shm");
                         });

TEST_F(X11Capture, RefusesABlockWhollyOutsideTheRootAndLeavesTheTarget) {
  for (bool noShm : {false, true}) {
    auto desktop = connect(s_server->display(), noShm);
    std::vector<std::uint32_t> pixels(16 * 16, kSentinel);
    platform::PixelTarget target{pixels.data(), 16, 16, 16 * 4, 0};
    for (auto [x, y] : {std::pair{kRootWidth, 0}, {-16, 10}, {5, kRootHeight + 3}, {-100, -100}}) {
      EXPECT_FALSE(desktop->capture(x, y, target, platform::CaptureLayered::Include))
          << x << "," << y;
    }
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kSentinel), 16 * 16);
    EXPECT_EQ(desktop->capturingWithShm(), !noShm);
  }
}

// ---- shared memory ------------------------------------------------------------------------

// The System V segments mapped into this process, from /proc/self/maps (the inode is the id).
std::vector<std::pair<int, std::uintptr_t>> mappedSegments() {
  std::vector<std::pair<int, std::uintptr_t>> result;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/SYSV") == std::string::npos) continue;
    std::istringstream in(line);
    std::string range, perms, offset, device;
    long inode = 0;
    in >> range >> perms >> offset >> device >> inode;
    result.emplace_back(static_cast<int>(inode), std::stoul(range, nullptr, 16));
  }
  return result;
}

TEST_F(X11Capture, SharedMemoryIsPrivateToUsAndAlreadyMarkedForRemoval) {
  auto desktop = connect(s_server->display());
  platform::PixelMemory memory = desktop->allocatePixels(640 * 480 * 4);
  ASSERT_NE(memory.token, 0u);
  // A padded target goes through the scratch segment, so that one exists as well.
  platform::PixelTarget padded{memory.data, 100, 100, 200 * 4, memory.token};
  ASSERT_TRUE(desktop->capture(0, 0, padded, platform::CaptureLayered::Include));

  auto segments = mappedSegments();
  ASSERT_GE(segments.size(), 2u);
  bool foundBitmap = false;
  for (auto [id, start] : segments) {
    shmid_ds ds{};
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0) << "segment " << id;
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u) << "segment " << id;
    EXPECT_TRUE(ds.shm_perm.mode & SHM_DEST) << "segment " << id << " would outlive a crash";
    EXPECT_EQ(ds.shm_perm.__key, IPC_PRIVATE);
    foundBitmap = foundBitmap || start == reinterpret_cast<std::uintptr_t>(memory.data);
  }
  EXPECT_TRUE(foundBitmap);
  desktop->freePixels(memory);
  auto after = mappedSegments();
  EXPECT_EQ(after.size(), segments.size() - 1);
}

// The segments this process has now, by id, with their sizes.
std::map<int, std::size_t> segmentSizes() {
  std::map<int, std::size_t> sizes;
  for (auto [id, start] : mappedSegments()) {
    shmid_ds ds{};
    if (shmctl(id, IPC_STAT, &ds) == 0) sizes[id] = ds.shm_segsz;
  }
  return sizes;
}

// The segments of `now` that `before` did not have.
std::map<int, std::size_t> added(const std::map<int, std::size_t>& before,
                                 const std::map<int, std::size_t>& now) {
  std::map<int, std::size_t> result;
  for (const auto& entry : now) {
    if (!before.count(entry.first)) result.insert(entry);
  }
  return result;
}

// After a large view, a small one: read through the scratch segment (ordinary memory, or a
// view at the screen's edge) or straight into its bitmap's shared memory.
TEST_F(X11Capture, TheScratchSegmentGivesMemoryBackWhenTheViewShrinksWellBelowIt) {
  const std::size_t whole = std::size_t{kRootWidth} * kRootHeight * 4;
  const std::size_t small = 224 * 249 * 4;
  for (bool straight : {false, true}) {
    SCOPED_TRACE(straight ? "straight into shared memory" : "through the scratch");
    auto desktop = connect(s_server->display());
    ASSERT_TRUE(desktop->capturingWithShm());
    platform::PixelMemory bitmap = desktop->allocatePixels(small);
    ASSERT_NE(bitmap.token, 0u);
    const auto known = segmentSizes();  // the bitmap's among them
    std::vector<std::uint32_t> ordinary(static_cast<std::size_t>(kRootWidth) * kRootHeight);
    auto captureView = [&](int width, int height, bool intoBitmap) {
      platform::PixelTarget target{ordinary.data(), width, height, width * 4, 0};
      if (intoBitmap) target = {bitmap.data, width, height, width * 4, bitmap.token};
      EXPECT_TRUE(desktop->capture(0, 0, target, platform::CaptureLayered::Include));
      return added(known, segmentSizes());
    };
    auto large = captureView(kRootWidth, kRootHeight, false);
    ASSERT_EQ(large.size(), 1u);
    EXPECT_GE(large.begin()->second, whole);

    // A view a little smaller keeps it however long it stays.
    for (int i = 0; i < 100; ++i)
      ASSERT_EQ(captureView(kRootWidth, kRootHeight - 100, false), large);
    // A few small captures keep it (a view that shrinks for a moment); a while of them gives
    // most of it back, or all of it when none of them needs it.
    int reads = 1;
    auto now = captureView(224, 249, straight);
    for (; now == large && reads < 200; ++reads) now = captureView(224, 249, straight);
    EXPECT_GE(reads, 10) << "given back at once";
    EXPECT_NE(now, large) << "kept after " << reads << " small captures";
    if (straight) {
      EXPECT_TRUE(now.empty());
    } else {
      ASSERT_EQ(now.size(), 1u);
      EXPECT_GE(now.begin()->second, small);
      EXPECT_LE(now.begin()->second, whole / 4);
      // A resize drag, growing and shrinking in steps of a few pixels, reattaches now and
      // then, not on every step.
      std::set<int> segments{now.begin()->first};
      int steps = 0;
      for (int size = 0; size <= 600; size += 6, ++steps)
        for (const auto& s : captureView(224 + size, 249 + size / 2, false))
          segments.insert(s.first);
      for (int size = 600; size >= 0; size -= 6, ++steps)
        for (const auto& s : captureView(224 + size, 249 + size / 2, false))
          segments.insert(s.first);
      EXPECT_LE(static_cast<int>(segments.size()), steps / 10) << "of " << steps << " steps";
    }
    desktop->freePixels(bitmap);
  }
}

// ---- root size ----------------------------------------------------------------------------

TEST(X11Root, CaptureFollowsARootThatShrankBeforeItsEventWasRead) {
  XvfbSession server(options(1920, 1080));
  if (!server.ok()) GTEST_SKIP() << server.error();
  auto desktop = connect(server.display());
  ASSERT_EQ(server.run("xrandr --output screen --off --fb 1280x800"), 0);
  std::vector<std::uint32_t> pixels(200 * 200, kSentinel);
  platform::PixelTarget target{pixels.data(), 200, 200, 200 * 4, 0};
  // The backend still believes in 1920x1080: the server would refuse the block as asked.
  ASSERT_TRUE(desktop->capture(1200, 700, target, platform::CaptureLayered::Include));
  EXPECT_TRUE(desktop->capturingWithShm());
  EXPECT_EQ(pixels[99 * 200 + 79], 0u);         // root (1279, 799): black
  EXPECT_EQ(pixels[99 * 200 + 80], kSentinel);  // root (1280, 799): gone
  EXPECT_EQ(pixels[100 * 200 + 79], kSentinel);
  EXPECT_EQ(desktop->rootWidth(), 1280);
  EXPECT_EQ(desktop->rootHeight(), 800);
}

// ---- monitors -----------------------------------------------------------------------------

const platform::MonitorDesc* findMonitor(const std::vector<platform::MonitorDesc>& list,
                                         const std::string& name) {
  for (const auto& m : list)
    if (m.name == name) return &m;
  return nullptr;
}

TEST(X11Monitors, ReadsRandrMonitorsWithThePrimaryFlagAndAnnouncesChanges) {
  XvfbSession server(options(3200, 1380));
  if (!server.ok()) GTEST_SKIP() << server.error();
  auto desktop = connect(server.display());
  int changes = 0;
  desktop->setDisplayChangeHandler([&] { ++changes; });
  ASSERT_EQ(server.run("xrandr --setmonitor '*P' 1920/508x1080/286+1280+300 screen"), 0);
  ASSERT_EQ(server.run("xrandr --setmonitor L 1280/338x1024/270+0+0 none"), 0);
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        settle(*desktop);
        return changes > 0;
      },
      5000));

  auto list = desktop->monitors();
  ASSERT_EQ(list.size(), 2u);
  const auto* p = findMonitor(list, "P");
  const auto* l = findMonitor(list, "L");
  ASSERT_TRUE(p && l);
  EXPECT_EQ(p->area, (platform::RootRect{1280, 300, 1920, 1080}));
  EXPECT_EQ(l->area, (platform::RootRect{0, 0, 1280, 1024}));
  EXPECT_TRUE(p->primary);
  EXPECT_FALSE(l->primary);

  // Without a flagged monitor the first one counts as primary.
  ASSERT_EQ(server.run("xrandr --delmonitor P && xrandr --delmonitor L"), 0);
  ASSERT_EQ(server.run("xrandr --setmonitor A 1600/423x1380/365+0+0 screen"), 0);
  ASSERT_EQ(server.run("xrandr --setmonitor B 1600/423x1380/365+1600+0 none"), 0);
  int before = changes;
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        settle(*desktop);
        return changes > before && desktop->monitors().size() == 2 &&
               findMonitor(desktop->monitors(), "B");
      },
      5000));
  list = desktop->monitors();
  EXPECT_TRUE(list[0].primary);
  EXPECT_FALSE(list[1].primary);
}

struct FallbackCase {
  const char* name;
  std::vector<std::string> serverArgs;
  std::vector<platform::RootRect> areas;
  const char* namePrefix;
};

TEST(X11Monitors, FallsBackToXineramaThenToTheRoot) {
  const FallbackCase cases[] = {
      {"xinerama",
       {"-extension", "RANDR", "+xinerama", "-screen", "1", "640x480x24"},
       {{0, 0, 800, 600}, {0, 0, 640, 480}},
       "XINERAMA-"},
      {"root", {"-extension", "RANDR"}, {{0, 0, 800, 600}}, "root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XvfbOptions withArgs = options(800, 600);
    withArgs.extraArgs = c.serverArgs;
    XvfbSession server(withArgs);
    if (!server.ok()) GTEST_SKIP() << server.error();
    auto desktop = connect(server.display());
    auto list = desktop->monitors();
    ASSERT_EQ(list.size(), c.areas.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].area, c.areas[i]);
      EXPECT_EQ(list[i].primary, i == 0);
      EXPECT_EQ(list[i].name.rfind(c.namePrefix, 0), 0u) << list[i].name;
    }
  }
}

// ---- pointer position ---------------------------------------------------------------------

// What moves the pointer, from another client, and how many reads may still give the old
// position (0: the very next read gives the new one).
struct PointerMove {
  const char* name;
  void (*move)(Display* d, int x, int y);
  int staleReads;
};

// Another client of the server, closed at the end of the scope.
struct OtherClient {
  explicit OtherClient(const std::string& display) : d(XOpenDisplay(display.c_str())) {}
  ~OtherClient() {
    if (d) XCloseDisplay(d);
  }
  Display* get() const { return d; }
  Display* d;
};

void warp(Display* d, int x, int y) { XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, x, y); }
void fakeMotion(Display* d, int x, int y) { XTestFakeMotionEvent(d, -1, x, y, 0); }
// A grab that confines the pointer to a small window puts it there with no motion event (at
// the window's point nearest to it: the moves below go right and down, to its top left).
void confiningGrab(Display* d, int x, int y) {
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, 8, 8, 0, 0, 0);
  XMapWindow(d, w);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XGrabPointer(d, w, False, 0, GrabModeAsync, GrabModeAsync, w, 0, CurrentTime);
}

// Reads the position until the pointer has rested long enough for it to be answered without
// asking the server, and checks that it is.
void restUntilAnswered(X11Desktop& desktop, int atX, int atY) {
  int x = -1, y = -1;
  // The first read, kStillReads that find the pointer where it was, and the one that the
  // alarm can vouch for.
  for (int i = 0; i < X11MotionHint::kStillReads + 2; ++i) {
    ASSERT_TRUE(desktop.pointerPosition(x, y));
    ASSERT_EQ(x, atX);
    ASSERT_EQ(y, atY);
  }
  const auto asked = desktop.pointerReads();
  ASSERT_TRUE(desktop.pointerPosition(x, y));
  EXPECT_EQ(x, atX);
  EXPECT_EQ(y, atY);
  EXPECT_EQ(desktop.pointerReads(), asked) << "the resting pointer was asked for again";
}

// Moves the resting pointer from another client that waits for no answer (the server then
// has nothing else to write), and checks that the reads see it within m.staleReads.
void moveAndSee(X11Desktop& desktop, Display* other, const PointerMove& m, int fromX, int fromY,
                int toX, int toY) {
  m.move(other, toX, toY);
  XFlush(other);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the server has handled it
  int x = -1, y = -1, stale = 0;
  while (desktop.pointerPosition(x, y) && x == fromX && y == fromY && stale <= m.staleReads)
    ++stale;
  EXPECT_EQ(x, toX);
  EXPECT_EQ(y, toY);
  EXPECT_LE(stale, m.staleReads);
  XUngrabPointer(other, CurrentTime);
  XSync(other, False);
}

TEST(X11Pointer, ARestingPointerIsAnsweredWithoutAskingAndEveryMoveIsSeen) {
  const PointerMove moves[] = {
      {"a warp", warp, 0},
      {"a motion from XTEST", fakeMotion, 0},
      {"a grab that confines it", confiningGrab, X11MotionHint::kAnswersPerRead},
  };
  for (const PointerMove& m : moves) {
    SCOPED_TRACE(m.name);
    XvfbSession server(options(800, 600));
    if (!server.ok()) GTEST_SKIP() << server.error();
    OtherClient other(server.display());
    ASSERT_NE(other.get(), nullptr);
    warp(other.get(), 100, 120);
    XSync(other.get(), False);
    auto desktop = connect(server.display());
    restUntilAnswered(*desktop, 100, 120);
    // Keys leave the rest alone.
    const auto beforeKeys = desktop->pointerReads();
    XTestFakeKeyEvent(other.get(), 38, True, 0);
    XTestFakeKeyEvent(other.get(), 38, False, 0);
    XSync(other.get(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int x = -1, y = -1;
    ASSERT_TRUE(desktop->pointerPosition(x, y));
    EXPECT_EQ(desktop->pointerReads(), beforeKeys) << "a key ended the rest";
    moveAndSee(*desktop, other.get(), m, 100, 120, 500, 400);
    // Moving, it is asked for at every read.
    const auto asked = desktop->pointerReads();
    for (int i = 0; i < 3; ++i) {
      warp(other.get(), 200 + i, 300);
      XSync(other.get(), False);
      ASSERT_TRUE(desktop->pointerPosition(x, y));
      EXPECT_EQ(x, 200 + i);
    }
    EXPECT_EQ(desktop->pointerReads(), asked + 3);
    // A second rest, and the move that ends it. The server may handle the last warp's motion
    // a little after its reply; a rest begins after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    restUntilAnswered(*desktop, 202, 300);
    moveAndSee(*desktop, other.get(), m, 202, 300, 600, 500);
  }
}

// However fast the pointer moves while the program reads nothing (held in a debugger, stopped
// from a terminal), the server has one event for it: its connection never fills.
TEST(X11Pointer, ABurstOfMotionsLeavesOneEventWaiting) {
  XvfbSession server(options(800, 600));
  if (!server.ok()) GTEST_SKIP() << server.error();
  OtherClient other(server.display());
  ASSERT_NE(other.get(), nullptr);
  warp(other.get(), 30, 40);
  XSync(other.get(), False);
  auto desktop = connect(server.display());
  restUntilAnswered(*desktop, 30, 40);
  for (int i = 0; i < 2000; ++i) {
    fakeMotion(other.get(), 100 + i % 300, 200);
    if (i % 50 == 0) XFlush(other.get());
  }
  XSync(other.get(), False);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int waiting = -1;
  ASSERT_EQ(ioctl(desktop->eventFd(), FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 32) << "bytes the server wrote to the program's connection";
  int x = -1, y = -1;
  ASSERT_TRUE(desktop->pointerPosition(x, y));
  EXPECT_EQ(x, 100 + 1999 % 300);
}

// ---- pointer shape ------------------------------------------------------------------------

TEST(X11Cursor, GivesTheShapeExactlyAndFollowsItsChanges) {
  std::string why;
  auto scenario = contract::makeX11Scenario(640, 480, why);
  if (!scenario) GTEST_SKIP() << why;
  platform::Desktop& desktop = platform::platformDesktop();
  scenario->setPointerHidden(false);
  scenario->sync();
  std::uint64_t shown = desktop.cursorSerial();
  platform::CursorImage c = desktop.cursorImage();
  EXPECT_EQ(c.serial, shown);
  ASSERT_EQ(c.width, 9);
  ASSERT_EQ(c.height, 9);
  EXPECT_EQ(c.xHot, 4);
  EXPECT_EQ(c.yHot, 4);
  EXPECT_TRUE(c.visible);
  // The test shape: a white outline and a black dot at the hot spot; XFixes hands the pixels
  // over sign-extended, which must not reach us.
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      bool edge = x == 0 || y == 0 || x == 8 || y == 8;
      std::uint32_t want = edge ? 0xFFFFFFFFu : (x == 4 && y == 4 ? 0xFF000000u : 0u);
      EXPECT_EQ(c.argb[static_cast<std::size_t>(y) * 9 + x], want) << x << "," << y;
    }
  }
  scenario->setPointerHidden(true);
  scenario->sync();
  EXPECT_NE(desktop.cursorSerial(), shown);
  EXPECT_FALSE(desktop.cursorImage().visible);
  scenario->setPointerHidden(false);
  scenario->sync();
  EXPECT_EQ(desktop.cursorSerial(), shown);  // the same cursor again
  EXPECT_TRUE(desktop.cursorImage().visible);
}

// ---- layered windows ----------------------------------------------------------------------

TEST(X11Layered, WritesTheOpacityPropertyAndKeepsTheRegistry) {
  XvfbSession server(options(640, 480));
  if (!server.ok()) GTEST_SKIP() << server.error();
  auto desktop = connect(server.display());
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 50, 50, 0, 0, 0);
  XSync(d, False);
  Atom opacity = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
  auto read = [&](unsigned long& value) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, w, opacity, 0, 1, False, AnyPropertyType, &type, &format, &count, &rest,
                       &data);
    bool present = data && type == XA_CARDINAL && format == 32 && count == 1;
    if (present) value = *reinterpret_cast<unsigned long*>(data) & 0xffffffffUL;
    if (data) XFree(data);
    return present;
  };
  for (auto [alpha, value] : {std::pair{255, 0xFFFFFFFFul}, {128, 0x80808080ul}, {0, 0ul}}) {
    desktop->setWindowLayered(w, true, alpha);
    unsigned long got = 1;
    EXPECT_TRUE(read(got)) << alpha;
    EXPECT_EQ(got, value) << alpha;
    EXPECT_TRUE(desktop->isWindowLayered(w));
  }
  desktop->setWindowLayered(w, false, 255);
  unsigned long got = 0;
  EXPECT_FALSE(read(got));
  EXPECT_FALSE(desktop->isWindowLayered(w));
  // A window that does not exist is not registered (and the error ends nothing).
  desktop->setWindowLayered(w + 1000, true, 255);
  EXPECT_FALSE(desktop->isWindowLayered(w + 1000));
  XCloseDisplay(d);
}

// ---- putting pixels into windows ----------------------------------------------------------

std::uint32_t putPattern(int x, int y) { return 0x800000u | (x & 0xFF) << 8 | (y & 0xFF); }

TEST(X11Put, PutsSharedMemoryPixelsIntoAWindowCutToTheClipAndRefusesWhatItCannot) {
  XvfbSession server(options(640, 480));
  if (!server.ok()) GTEST_SKIP() << server.error();
  auto desktop = connect(server.display());
  constexpr std::uint32_t kBackground = 0x102030;
  testsupport::PatternWindow window(
      server.display(), 50, 40, 200, 100, [](int, int) { return kBackground; }, "put", true);
  ASSERT_TRUE(window.ok());
  // 64x32 pixels in rows of 80, in shared memory.
  constexpr int kStride = 80 * 4;
  platform::PixelMemory memory = desktop->allocatePixels(kStride * 32);
  ASSERT_NE(memory.token, 0u);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) memory.data[y * 80 + x] = putPattern(x, y);
  platform::PixelSource src{memory.data, 64, 32, kStride, memory.token};

  // The source block (4, 2, 40, 20) at (10, 5) of the window, cut to two rectangles, one of
  // them reaching past the block.
  const std::vector<platform::RootRect> clip{{10, 5, 10, 20}, {30, 15, 60, 30}};
  ASSERT_TRUE(desktop->putToWindow(window.window(), src, 4, 2, 10, 5, 40, 20, clip));
  settle(*desktop);
  auto expected = [&](int x, int y) {
    bool inBlock = x >= 10 && x < 50 && y >= 5 && y < 25;
    bool inClip = (x >= 10 && x < 20 && y >= 5 && y < 25) || (x >= 30 && x < 90 && y >= 15);
    return inBlock && inClip ? putPattern(x - 10 + 4, y - 5 + 2) : kBackground;
  };
  EXPECT_EQ(testsupport::compareImage(testsupport::grabRoot(server.display(), 50, 40, 200, 100),
                                      expected, "x11_put_clip"),
            "");

  // What it cannot do it refuses, and draws nothing: memory outside shared memory, a block
  // outside the source, a window of another depth, a window that is not there.
  std::vector<std::uint32_t> plain(64 * 32, 0xFFFFFF);
  platform::PixelSource ordinary{plain.data(), 64, 32, 64 * 4, 0};
  EXPECT_FALSE(
      desktop->putToWindow(window.window(), ordinary, 0, 0, 0, 0, 64, 32, {{0, 0, 64, 32}}));
  EXPECT_FALSE(desktop->putToWindow(window.window(), src, 30, 0, 0, 0, 40, 32, {{0, 0, 64, 32}}));
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  XVisualInfo info{};
  if (XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info)) {
    XSetWindowAttributes a{};
    a.colormap = XCreateColormap(d, DefaultRootWindow(d), info.visual, AllocNone);
    a.border_pixel = 0;
    Window argb = XCreateWindow(d, DefaultRootWindow(d), 300, 300, 50, 50, 0, 32, InputOutput,
                                info.visual, CWColormap | CWBorderPixel, &a);
    XSync(d, False);
    EXPECT_FALSE(desktop->putToWindow(argb, src, 0, 0, 0, 0, 50, 32, {{0, 0, 50, 32}}));
  }
  EXPECT_FALSE(
      desktop->putToWindow(window.window() + 5000, src, 0, 0, 0, 0, 64, 32, {{0, 0, 64, 32}}));
  settle(*desktop);
  EXPECT_EQ(testsupport::compareImage(testsupport::grabRoot(server.display(), 50, 40, 200, 100),
                                      expected, "x11_put_refused"),
            "");

  // A window that vanishes after its first put: the error of the next one ends nothing.
  Window brief = XCreateSimpleWindow(d, DefaultRootWindow(d), 400, 10, 64, 32, 0, 0, 0);
  XMapWindow(d, brief);
  XSync(d, False);
  EXPECT_TRUE(desktop->putToWindow(brief, src, 0, 0, 0, 0, 64, 32, {{0, 0, 64, 32}}));
  XDestroyWindow(d, brief);
  XSync(d, False);
  desktop->putToWindow(brief, src, 0, 0, 0, 0, 64, 32, {{0, 0, 64, 32}});
  settle(*desktop);
  std::vector<std::uint32_t> pixels(10 * 10, kSentinel);
  platform::PixelTarget target{pixels.data(), 10, 10, 10 * 4, 0};
  EXPECT_TRUE(desktop->capture(60, 50, target, platform::CaptureLayered::Include));
  EXPECT_EQ(pixels[0] & 0xFFFFFF, expected(10, 10));  // root (60, 50) is window (10, 10)

  // A put cut to another clip is cut to that one; the next with the same clip draws all of
  // its block again.
  const std::vector<platform::RootRect> corner{{100, 50, 64, 32}};
  for (int shift : {0, 1}) {
    ASSERT_TRUE(desktop->putToWindow(window.window(), src, shift, shift, 100, 50, 64 - shift,
                                     32 - shift, corner));
    settle(*desktop);
    auto inCorner = [&](int x, int y) {
      bool in = x >= 100 && x < 164 - shift && y >= 50 && y < 82 - shift;
      bool before = x >= 100 && x < 164 && y >= 50 && y < 82;  // the first put's block
      if (in) return putPattern(x - 100 + shift, y - 50 + shift);
      return before ? putPattern(x - 100, y - 50) : expected(x, y);
    };
    EXPECT_EQ(testsupport::compareImage(testsupport::grabRoot(server.display(), 50, 40, 200, 100),
                                        inCorner, "x11_put_clip_changed"),
              "")
        << "shift " << shift;
  }
  XCloseDisplay(d);
  desktop->freePixels(memory);
}

// The enlarged put lands every window pixel on exactly the source pixel the zoom view's own
// replication gives, for every zoom, with the block starting inside a source pixel, across
// several bands of rows (the band written again within one put, band edges inside a source
// row), cut to its clip (a band wholly outside it is not put); and it refuses what it
// cannot do.
TEST(X11Put, EnlargesBandByBandPixelForPixelAsTheReplicationDoes) {
  constexpr int kWidth = 2400, kHeight = 700;  // bands of rows, some wholly outside the clip
  XvfbSession server(options(kWidth + 20, kHeight + 20));
  if (!server.ok()) GTEST_SKIP() << server.error();
  auto desktop = connect(server.display());
  constexpr std::uint32_t kBackground = 0x102030;
  testsupport::PatternWindow window(
      server.display(), 0, 0, kWidth, kHeight, [](int, int) { return kBackground; }, "enlarge",
      true);
  ASSERT_TRUE(window.ok());
  auto pattern = [](int x, int y) {
    return static_cast<std::uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF;
  };
  for (int z : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
    // Source pixel 0 starts 3 pixels left of the window and 1 above; rows of spare pixels.
    const long long originX = -3, originY = -1;
    const int sw = (kWidth + 3 + z - 1) / z, sh = (kHeight + 1 + z - 1) / z;
    const int stride = (sw + 5) * 4;
    platform::PixelMemory memory = desktop->allocatePixels(static_cast<std::size_t>(stride) * sh);
    ASSERT_NE(memory.token, 0u);
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) memory.data[y * (stride / 4) + x] = pattern(x, y);
    platform::PixelSource src{memory.data, sw, sh, stride, memory.token};
    // The right tenth of the window is left out by the clip, and the rows 210 to 439.
    const std::vector<platform::RootRect> clip{{0, 0, kWidth * 9 / 10, 210},
                                               {0, 440, kWidth * 9 / 10, kHeight - 440}};
    ASSERT_TRUE(desktop->putScaledToWindow(window.window(), src, originX, originY, z, z, 0, 0,
                                           kWidth, kHeight, clip))
        << "zoom " << z;
    settle(*desktop);
    auto expected = [&](int x, int y) {
      if (x >= kWidth * 9 / 10 || (y >= 210 && y < 440)) return kBackground;
      return pattern(static_cast<int>((x - originX) / z), static_cast<int>((y - originY) / z));
    };
    EXPECT_EQ(
        testsupport::compareImage(testsupport::grabRoot(server.display(), 0, 0, kWidth, kHeight),
                                  expected, "x11_put_enlarged"),
        "")
        << "zoom " << z;
    // A block whose source would reach past the source's last column is refused.
    EXPECT_FALSE(desktop->putScaledToWindow(window.window(), src, originX - z, originY, z, z, 0, 0,
                                            kWidth, kHeight, clip));
    desktop->freePixels(memory);
  }
}

// The band's memory is written again only once the server has read what was put from it: with
// the server held by another client, nothing the put sends is read until it lets go, and every
// band still shows its own rows.
TEST(X11Put, WritesTheBandAgainOnlyOnceTheServerHasReadIt) {
  constexpr int kWidth = 2400, kHeight = 450;  // more bands of rows than the band holds
  XvfbSession server(options(kWidth + 20, kHeight + 20));
  if (!server.ok()) GTEST_SKIP() << server.error();
  auto desktop = connect(server.display());
  testsupport::PatternWindow window(
      server.display(), 0, 0, kWidth, kHeight, [](int, int) { return 0x102030u; }, "held", true);
  ASSERT_TRUE(window.ok());
  auto pattern = [](int x, int y) {
    return static_cast<std::uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF;
  };
  constexpr int z = 2, sw = kWidth / z, sh = kHeight / z, stride = sw * 4;
  platform::PixelMemory memory = desktop->allocatePixels(static_cast<std::size_t>(stride) * sh);
  ASSERT_NE(memory.token, 0u);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) memory.data[y * sw + x] = pattern(x, y);
  platform::PixelSource src{memory.data, sw, sh, stride, memory.token};
  const std::vector<platform::RootRect> clip{{0, 0, kWidth, kHeight}};
  // Once, so that everything the put asks about the window is known.
  ASSERT_TRUE(
      desktop->putScaledToWindow(window.window(), src, 0, 0, z, z, 0, 0, kWidth, kHeight, clip));
  settle(*desktop);
  Display* holder = XOpenDisplay(server.display().c_str());
  ASSERT_NE(holder, nullptr);
  XGrabServer(holder);
  XSync(holder, False);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XUngrabServer(holder);
    XFlush(holder);
  });
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) memory.data[y * sw + x] = pattern(x + 7, y);
  const bool put =
      desktop->putScaledToWindow(window.window(), src, 0, 0, z, z, 0, 0, kWidth, kHeight, clip);
  release.join();
  XCloseDisplay(holder);
  ASSERT_TRUE(put);
  settle(*desktop);
  EXPECT_EQ(testsupport::compareImage(
                testsupport::grabRoot(server.display(), 0, 0, kWidth, kHeight),
                [&](int x, int y) { return pattern(x / z + 7, y / z); }, "x11_put_held"),
            "");
  desktop->freePixels(memory);
}

// ---- connection -----------------------------------------------------------------------------

TEST(X11Connection, ThrowsAClearErrorWhenNoDisplayOpens) {
  try {
    platform::createX11Desktop(":64999");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "cannot open the X display \":64999\"");
  }
}

}  // namespace

namespace {

// The desktop's DPI is Xft.dpi of the resource database on the root (what xrdb writes), read
// when asked: 96 before anything is loaded, the value once it is, rounded.
TEST(X11Resources, DotsPerInchIsXftDpiOfTheDatabaseReadWhenAsked) {
  XvfbSession x(options(kRootWidth, kRootHeight));
  ASSERT_TRUE(x.ok()) << x.error();
  auto desktop = connect(x.display());
  EXPECT_EQ(96, desktop->dotsPerInch());
  ASSERT_EQ(0, x.run("printf 'Xft.dpi:\\t144\\n' | xrdb -nocpp -merge"));
  EXPECT_EQ(144, desktop->dotsPerInch());
  ASSERT_EQ(0, x.run("xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "
                     "\"$(printf 'Xcursor.size:\\t48\\nXft.dpi:  120.4\\n')\""));
  EXPECT_EQ(120, desktop->dotsPerInch());
  ASSERT_EQ(0, x.run("xprop -root -remove RESOURCE_MANAGER"));
  EXPECT_EQ(96, desktop->dotsPerInch());
}

TEST(X11Resources, XftDpiOfADatabasesText) {
  struct Case {
    const char* text;
    int dpi;
  } const cases[] = {
      {"", 96},
      {"Xft.dpi:\t192\n", 192},
      {"Xft.antialias:\t1\nXft.dpi: 144.5\nXft.hinting:\t1\n", 145},
      {"Xft.dpi:\t120\nXft.dpi:\t168\n", 168},  // the last entry of a name counts
      {"Xft.dpi:\tlarge\n", 96},
      {"Xft.dpi:\t0\n", 96},
      {"*dpi:\t144\nXft.dpix:\t144\n", 96},
  };
  for (const Case& c : cases) EXPECT_EQ(c.dpi, platform::x11::xftDpiOf(c.text)) << c.text;
}

}  // namespace
