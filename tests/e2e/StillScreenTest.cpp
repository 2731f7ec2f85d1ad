// A refresh whose picture equals the one shown puts nothing, and where the server reports
// damage it reads nothing either: every change under the shown block must still show at the
// next refresh. The view stays at the primary monitor's top-left (follow off) while a window
// over that block changes in the ways a desktop changes it; or it follows the pointer to the
// window, and the window draws the moment the view shows it.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <string>
#include <thread>

#include "Fixture.h"

// X headers last: their macros (Status, None, Bool) break what comes before them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

using e2e::Desk;

// A window of its own connection, not managed (no frame, its place as asked), filled with one
// colour by the server on map; then drawn with core requests or MIT-SHM puts, or moved.
class DrawingWindow {
 public:
  DrawingWindow(const std::string& display, int x, int y, int w, int h, std::uint32_t colour)
      : m_w(w), m_h(h) {
    m_d = XOpenDisplay(display.c_str());
    if (!m_d) return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = colour;
    m_win = XCreateWindow(m_d, DefaultRootWindow(m_d), x, y, static_cast<unsigned>(w),
                          static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel, &a);
    m_gc = XCreateGC(m_d, m_win, 0, nullptr);
    XSelectInput(m_d, m_win, ExposureMask);
    XMapRaised(m_d, m_win);
    XSync(m_d, False);
  }
  ~DrawingWindow() {
    if (!m_d) return;
    if (m_image) {
      XShmDetach(m_d, &m_shm);
      XDestroyImage(m_image);
      shmdt(m_shm.shmaddr);
    }
    XFreeGC(m_d, m_gc);
    XDestroyWindow(m_d, m_win);
    XCloseDisplay(m_d);
  }
  DrawingWindow(const DrawingWindow&) = delete;
  DrawingWindow& operator=(const DrawingWindow&) = delete;
  bool ok() const { return m_d && m_win; }

  void fillCore(int x, int y, int w, int h, std::uint32_t colour) {
    XSetForeground(m_d, m_gc, colour);
    XFillRectangle(m_d, m_win, m_gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(m_d, False);
  }
  bool fillShm(int x, int y, int w, int h, std::uint32_t colour) {
    if (!m_image && !makeImage()) return false;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) XPutPixel(m_image, i, j, colour);
    XShmPutImage(m_d, m_win, m_gc, m_image, 0, 0, x, y, static_cast<unsigned>(w),
                 static_cast<unsigned>(h), False);
    XSync(m_d, False);
    return true;
  }
  // Whether the server has asked for a redraw since the last call (it showed the background).
  bool exposed() {
    XSync(m_d, False);
    bool any = false;
    while (XPending(m_d) > 0) {
      XEvent e;
      XNextEvent(m_d, &e);
      any = any || e.type == Expose;
    }
    return any;
  }
  void moveTo(int x, int y) {
    XMoveWindow(m_d, m_win, x, y);
    XSync(m_d, False);
  }

 private:
  bool makeImage() {
    if (!XShmQueryExtension(m_d)) return false;
    int s = DefaultScreen(m_d);
    m_image = XShmCreateImage(m_d, DefaultVisual(m_d, s),
                              static_cast<unsigned>(DefaultDepth(m_d, s)), ZPixmap, nullptr, &m_shm,
                              static_cast<unsigned>(m_w), static_cast<unsigned>(m_h));
    if (!m_image) return false;
    m_shm.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(m_image->bytes_per_line) * m_h, IPC_CREAT | 0600);
    m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
    m_shm.readOnly = False;
    XShmAttach(m_d, &m_shm);
    XSync(m_d, False);
    shmctl(m_shm.shmid, IPC_RMID, nullptr);
    return true;
  }

  Display* m_d = nullptr;
  Window m_win = 0;
  GC m_gc = nullptr;
  int m_w, m_h;
  XImage* m_image = nullptr;
  XShmSegmentInfo m_shm{};
};

enum class Change { CoreDrawing, ShmPut, WindowMoved, CompositorOnOff, PointerShape, Followed };

struct Case {
  const char* name;
  Desk desk;
  bool damage;  // the server has DAMAGE
  Change change;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The window over the shown block (root coordinates; the view shows root (1280, 300) on, 97 x 78
// pixels at zoom 2), and the colours drawn into it.
constexpr int kWinX = e2e::kPrimaryX + 10, kWinY = e2e::kPrimaryY + 12, kWinW = 40, kWinH = 30;
constexpr std::uint32_t kFirst = 0x2050a0, kSecond = 0xe0c020, kThird = 0x30c060;

struct Patch {
  int x, y, w, h;  // root coordinates
  std::uint32_t colour;
};

class StillScreen : public e2e::MagnifierFixture, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    e2e::FixtureOptions o;
    o.windowManager = GetParam().desk != Desk::Bare;
    o.compositor = GetParam().desk == Desk::Picom;
    if (!GetParam().damage) o.serverArgs = {"-extension", "DAMAGE"};
    startWith(o);
    if (HasFatalFailure() || IsSkipped()) return;
    // The root's own picture is not what a compositor shows: the block is a window of the same
    // pattern, not managed, so that it stays where it is put.
    m_block = std::make_unique<testsupport::PatternWindow>(
        m_x->display(), e2e::kPrimaryX, e2e::kPrimaryY, 200, 160,
        [](int x, int y) { return platform::patternPixel(e2e::kPrimaryX + x, e2e::kPrimaryY + y); },
        "block", true);
    ASSERT_TRUE(m_block->ok());
  }
  std::unique_ptr<testsupport::PatternWindow> m_block;
  // The view showing root (left, top) on: the pattern with the patches over it, the last on top.
  std::string waitForPatches(const std::vector<Patch>& patches, const std::string& name,
                             int left = e2e::kPrimaryX, int top = e2e::kPrimaryY,
                             const std::function<void()>& beforeEachLook = {}) {
    return waitForView(
        [&](int x, int y) {
          const int rx = left + x / 2, ry = top + y / 2;
          std::uint32_t c = platform::patternPixel(rx, ry);
          for (const Patch& p : patches)
            if (rx >= p.x && rx < p.x + p.w && ry >= p.y && ry < p.y + p.h) c = p.colour;
          return c;
        },
        std::string("e2e-still-") + GetParam().name + "-" + name, 194, 156, beforeEachLook);
  }
};

TEST_P(StillScreen, EveryChangeUnderTheBlockShowsAtTheNextRefresh) {
  const Case& c = GetParam();
  const std::string base = std::string("e2e-still-") + c.name;
  ASSERT_EQ("", waitForPattern(e2e::kPrimaryX, e2e::kPrimaryY, 2, base + "-start"));
  const Patch window{kWinX, kWinY, kWinW, kWinH, kFirst};
  const Patch corner{kWinX, kWinY, 20, 15, kSecond};
  if (c.change == Change::PointerShape) {
    // "マウスカーソル": the third switch; the pointer is drawn into the view, over the block.
    m_app->clickClient(28, 156 + 40 + 8);
    // The view without the pointer, taken before the pointer goes over the block: a refresh
    // between the move and this picture would already show it.
    testsupport::Image plain = m_app->grabClient(0, 0, 194, 156);
    m_x->run("xdotool mousemove " + std::to_string(kWinX + 20) + " " + std::to_string(kWinY + 20));
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return m_app->grabClient(0, 0, 194, 156).pixels != plain.pixels; }, 3000))
        << "the pointer does not show in the view";
    testsupport::Image before = m_app->grabClient(0, 0, 194, 156);
    ASSERT_EQ(0, m_x->run("xsetroot -cursor_name watch"));
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return m_app->grabClient(0, 0, 194, 156).pixels != before.pixels; }, 3000))
        << "the pointer's new shape does not show in the view";
    return;
  }
  DrawingWindow w(m_x->display(), kWinX, kWinY, kWinW, kWinH, kFirst);
  ASSERT_TRUE(w.ok());
  ASSERT_EQ("", waitForPatches({window}, "shown"));
  switch (c.change) {
    case Change::Followed: {
      // "カーソル追従": the fourth switch; the view shows the block from the pointer on. The
      // block stops moving with the pointer; a few refreshes later the window draws.
      m_app->clickClient(28, 156 + 56 + 8);
      const int px = kWinX - 12, py = kWinY - 9;
      m_x->run("xdotool mousemove " + std::to_string(px + 40) + " " + std::to_string(py + 30));
      m_x->run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
      ASSERT_EQ("", waitForPatches({window}, "followed", px, py));
      std::this_thread::sleep_for(std::chrono::milliseconds(350));
      w.fillCore(0, 0, corner.w, corner.h, corner.colour);
      EXPECT_EQ("", waitForPatches({window, corner}, "followed-core", px, py));
      break;
    }
    case Change::CoreDrawing:
      w.fillCore(0, 0, corner.w, corner.h, corner.colour);
      EXPECT_EQ("", waitForPatches({window, corner}, "core"));
      break;
    case Change::WindowMoved: {
      // What it uncovers is the block window's pattern again.
      w.moveTo(kWinX + 30, kWinY + 20);
      EXPECT_EQ("", waitForPatches({{kWinX + 30, kWinY + 20, kWinW, kWinH, kFirst}}, "moved"));
      break;
    }
    case Change::ShmPut:
      ASSERT_TRUE(w.fillShm(0, 0, corner.w, corner.h, corner.colour));
      EXPECT_EQ("", waitForPatches({window, corner}, "shm"));
      break;
    case Change::CompositorOnOff: {
      // While the compositor takes over the windows, and when it lets them go, they are
      // exposed and show their background again: drawn anew until the screen shows the
      // drawing, as a client redraws what an expose asks for.
      const Patch later{kWinX + 20, kWinY + 15, 20, 15, kThird};
      auto fill = [&](const std::vector<Patch>& patches) {
        for (const Patch& p : patches) w.fillCore(p.x - kWinX, p.y - kWinY, p.w, p.h, p.colour);
      };
      // The compositor may take the window over only after the screen showed the drawing.
      auto redrawOnExpose = [&](std::vector<Patch> patches) {
        return [&w, &fill, patches] {
          if (w.exposed()) fill(patches);
        };
      };
      auto draw = [&](const std::vector<Patch>& patches) {
        return testsupport::waitFor(
            [&] {
              fill(patches);
              for (const Patch& p : patches) {
                testsupport::Image at =
                    testsupport::grabRoot(m_x->display(), p.x + 2, p.y + 2, 1, 1);
                if (at.pixels.empty() || (at.at(0, 0) & 0xFFFFFF) != p.colour) return false;
              }
              return true;
            },
            3000);
      };
      pid_t compositor = m_x->spawn(testsupport::kCompositorCommand);
      ASSERT_TRUE(testsupport::waitFor(
          [&] { return testsupport::compositorRunning(m_x->display()); }, 5000));
      ASSERT_TRUE(draw({corner}));
      EXPECT_EQ("", waitForPatches({window, corner}, "composited", e2e::kPrimaryX, e2e::kPrimaryY,
                                   redrawOnExpose({corner})));
      m_x->stop(compositor);
      ASSERT_TRUE(testsupport::waitFor(
          [&] { return !testsupport::compositorRunning(m_x->display()); }, 5000));
      ASSERT_TRUE(draw({corner, later}));
      EXPECT_EQ("", waitForPatches({window, corner, later}, "uncomposited", e2e::kPrimaryX,
                                   e2e::kPrimaryY, redrawOnExpose({corner, later})));
      break;
    }
    default:
      break;
  }
}

const Case kCases[] = {
    {"core_none", Desk::Bare, true, Change::CoreDrawing},
    {"core_picom", Desk::Picom, true, Change::CoreDrawing},
    {"shm_openbox", Desk::Openbox, true, Change::ShmPut},
    {"moved_openbox", Desk::Openbox, true, Change::WindowMoved},
    {"compositor_on_off", Desk::Openbox, true, Change::CompositorOnOff},
    {"pointer_shape", Desk::Bare, true, Change::PointerShape},
    {"followed_openbox", Desk::Openbox, true, Change::Followed},
    {"core_no_damage", Desk::Bare, false, Change::CoreDrawing},
    {"moved_no_damage", Desk::Bare, false, Change::WindowMoved},
};

INSTANTIATE_TEST_SUITE_P(Changes, StillScreen, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

}  // namespace
