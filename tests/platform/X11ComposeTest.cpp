// Captures that leave layered windows out, on the X11 backend: with no window manager, under
// openbox (frames) and under openbox with picom (a compositor). What such a capture must show
// is what the screen showed before the layered window appeared.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Desktop.h"
#include "platform/SimDesktop.h"
#include "platform/x11/X11Desktop.h"
#include "support/XScreen.h"
#include "support/XvfbSession.h"

// X headers last: their macros (None, Bool, Status) would break the names above.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
// clang-format on

namespace {

using platform::CaptureLayered;
using platform::x11::X11Desktop;
using testsupport::Image;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
const platform::RootRect kOpaque{100, 80, 200, 150};  // another client's window, override-redirect
const platform::RootRect kLayered{250, 150, 200, 120};  // asked for; a window manager may move it

std::uint32_t opaqueColour(int x, int y) { return 0xC00000u | (x & 0xFF) << 8 | (y & 0xFF); }
std::uint32_t layeredColour(int x, int y) { return 0x400000u | (y & 0xFF) << 8 | (x & 0xFF); }

enum class Layering { Registered, OwnProperty };

struct Environment {
  const char* name;
  bool windowManager;
  bool compositor;
};

void PrintTo(const Environment& e, std::ostream* os) { *os << e.name; }
void PrintTo(Layering l, std::ostream* os) {
  *os << (l == Layering::Registered ? "registered" : "own property");
}

// The root background as a pixmap that stays, named in _XROOTPMAP_ID too, as wallpaper setters
// leave it: a compositor paints that one.
class Wallpaper {
 public:
  explicit Wallpaper(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {
    if (!m_display) return;
    Window root = DefaultRootWindow(m_display);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = platform::patternPixel(x, y);
    }
    m_pixmap = XCreatePixmap(m_display, root, kWidth, kHeight, 24);
    GC gc = XCreateGC(m_display, m_pixmap, 0, nullptr);
    XImage* image = XCreateImage(m_display, DefaultVisual(m_display, 0), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), kWidth, kHeight, 32, 0);
    XPutImage(m_display, m_pixmap, gc, image, 0, 0, 0, 0, kWidth, kHeight);
    image->data = nullptr;
    XDestroyImage(image);
    XFreeGC(m_display, gc);
    Atom id = XInternAtom(m_display, "_XROOTPMAP_ID", False);
    XChangeProperty(m_display, root, id, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&m_pixmap), 1);
    XSetWindowBackgroundPixmap(m_display, root, m_pixmap);
    XClearWindow(m_display, root);
    XSync(m_display, False);
  }
  ~Wallpaper() {
    if (m_display) XCloseDisplay(m_display);
  }
  Display* display() const { return m_display; }

 private:
  Display* m_display;
  Pixmap m_pixmap = 0;
};

class X11Compose : public ::testing::TestWithParam<std::tuple<Environment, Layering>> {
 protected:
  void SetUp() override {
    const Environment& env = std::get<0>(GetParam());
    testsupport::XvfbOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.windowManager = env.windowManager;
    options.compositor = env.compositor;
    m_server = std::make_unique<testsupport::XvfbSession>(options);
    if (!m_server->ok()) GTEST_SKIP() << m_server->error();
    m_wallpaper = std::make_unique<Wallpaper>(m_server->display());
    m_desktop = std::make_unique<X11Desktop>(m_server->display().c_str());
  }

  void settle() {
    int x, y;
    m_desktop->pointerPosition(x, y);
    m_desktop->processEvents();
  }

  Image capture(CaptureLayered layered, const platform::RootRect& r = {0, 0, kWidth, kHeight}) {
    Image image{r.width, r.height, std::vector<std::uint32_t>(r.width * r.height, 0x00123456)};
    platform::PixelTarget target{image.pixels.data(), r.width, r.height, r.width * 4, 0};
    EXPECT_TRUE(m_desktop->capture(r.x, r.y, target, layered));
    return image;
  }

  // Waits until the screen shows something new and keeps showing the same for a while.
  Image waitForSettledChange(const Image& before) {
    Image last = capture(CaptureLayered::Include);
    testsupport::waitFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(60));
          settle();
          Image now = capture(CaptureLayered::Include);
          bool settled = now.pixels == last.pixels && now.pixels != before.pixels;
          last = std::move(now);
          return settled;
        },
        5000);
    return last;
  }

  std::unique_ptr<testsupport::PatternWindow> showLayeredWindow() {
    auto window = std::make_unique<testsupport::PatternWindow>(
        m_server->display(), kLayered.x, kLayered.y, kLayered.width, kLayered.height, layeredColour,
        "layered");
    if (std::get<1>(GetParam()) == Layering::Registered) {
      m_desktop->setWindowLayered(window->window(), true, 255);
    } else {
      window->setOpacityProperty(0xFFFFFFFFul);
    }
    return window;
  }

  std::unique_ptr<testsupport::XvfbSession> m_server;
  std::unique_ptr<Wallpaper> m_wallpaper;
  std::unique_ptr<X11Desktop> m_desktop;
};

std::string differences(const Image& got, const Image& want, const std::string& name) {
  return testsupport::compareImage(
      got, [&](int x, int y) { return want.at(x, y); }, name);
}

TEST_P(X11Compose, LeavesTheLayeredWindowOutAndShowsWhatLiesBehind) {
  testsupport::PatternWindow opaque(m_server->display(), kOpaque.x, kOpaque.y, kOpaque.width,
                                    kOpaque.height, opaqueColour, "opaque", true);
  settle();
  capture(CaptureLayered::Exclude);  // starts the redirection before the layered window exists
  settle();
  Image before = waitForSettledChange(Image{});
  if (!std::get<0>(GetParam()).windowManager) {
    auto expected = [](int x, int y) {
      bool inOpaque = x >= kOpaque.x && y >= kOpaque.y && x < kOpaque.x + kOpaque.width &&
                      y < kOpaque.y + kOpaque.height;
      return inOpaque ? opaqueColour(x - kOpaque.x, y - kOpaque.y) : platform::patternPixel(x, y);
    };
    ASSERT_EQ(testsupport::compareImage(before, expected, "x11-compose-before"), "");
  }

  auto layered = showLayeredWindow();
  Image shown = waitForSettledChange(before);
  ASSERT_NE(shown.pixels, before.pixels) << "the layered window never showed";
  settle();
  EXPECT_EQ(differences(capture(CaptureLayered::Exclude), before, "x11-compose-exclude"), "");
  // Included, it is there as the screen shows it.
  EXPECT_EQ(differences(capture(CaptureLayered::Include), shown, "x11-compose-include"), "");
  // A block that it does not touch is the plain capture.
  platform::RootRect corner{0, 0, 90, 70};
  EXPECT_EQ(capture(CaptureLayered::Exclude, corner).pixels,
            capture(CaptureLayered::Include, corner).pixels);
}

const Environment kEnvironments[] = {
    {"bare", false, false},
    {"openbox", true, false},
    {"openbox_picom", true, true},
};

INSTANTIATE_TEST_SUITE_P(Screens, X11Compose,
                         ::testing::Combine(::testing::ValuesIn(kEnvironments),
                                            ::testing::Values(Layering::Registered,
                                                              Layering::OwnProperty)),
                         [](const ::testing::TestParamInfo<X11Compose::ParamType>& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) == Layering::Registered ? "_registered"
                                                                                   : "_property");
                         });

// A shaped window is drawn only inside its shape: the hole shows the background.
TEST(X11ComposeShape, DrawsWindowsOnlyInsideTheirBoundingShape) {
  testsupport::XvfbOptions options;
  options.width = kWidth;
  options.height = kHeight;
  testsupport::XvfbSession server(options);
  if (!server.ok()) GTEST_SKIP() << server.error();
  testsupport::paintRootBackground(server.display(), platform::patternPixel);
  X11Desktop desktop(server.display().c_str());
  testsupport::PatternWindow opaque(server.display(), kOpaque.x, kOpaque.y, kOpaque.width,
                                    kOpaque.height, opaqueColour, "opaque", true);
  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  XRectangle hole{50, 40, 60, 30};  // window coordinates
  XShapeCombineRectangles(d, opaque.window(), ShapeBounding, 0, 0, &hole, 1, ShapeSubtract,
                          Unsorted);
  XSync(d, False);
  testsupport::PatternWindow layered(server.display(), 400, 300, 100, 100, layeredColour, "l");
  desktop.setWindowLayered(layered.window(), true, 255);
  int px, py;
  desktop.pointerPosition(px, py);
  desktop.processEvents();

  Image got{kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight)};
  platform::PixelTarget target{got.pixels.data(), kWidth, kHeight, kWidth * 4, 0};
  ASSERT_TRUE(desktop.capture(0, 0, target, CaptureLayered::Exclude));
  auto expected = [&](int x, int y) {
    int wx = x - kOpaque.x, wy = y - kOpaque.y;
    bool inWindow = wx >= 0 && wy >= 0 && wx < kOpaque.width && wy < kOpaque.height;
    bool inHole =
        wx >= hole.x && wy >= hole.y && wx < hole.x + hole.width && wy < hole.y + hole.height;
    return inWindow && !inHole ? opaqueColour(wx, wy) : platform::patternPixel(x, y);
  };
  EXPECT_EQ(testsupport::compareImage(got, expected, "x11-compose-shape"), "");
  XCloseDisplay(d);
}

// Composing without a compositor redirects a helper window manually; a compositor started
// later must still be able to redirect the windows (it retries until it can).
TEST(X11ComposeLateCompositor, LetsACompositorStartedLaterTakeOver) {
  testsupport::XvfbOptions options;
  options.width = kWidth;
  options.height = kHeight;
  testsupport::XvfbSession server(options);
  if (!server.ok()) GTEST_SKIP() << server.error();
  X11Desktop desktop(server.display().c_str());
  testsupport::PatternWindow layered(server.display(), 100, 100, 100, 100, layeredColour, "l");
  desktop.setWindowLayered(layered.window(), true, 255);
  std::vector<std::uint32_t> pixels(kWidth * kHeight);
  platform::PixelTarget target{pixels.data(), kWidth, kHeight, kWidth * 4, 0};
  ASSERT_TRUE(desktop.capture(0, 0, target, CaptureLayered::Exclude));

  const std::string log = std::string(MAGNIFIER_BINARY_DIR) + "/x11-late-compositor.log";
  server.spawn("picom --backend xrender --no-fading-openclose 2>'" + log + "'");
  auto logSize = [&] {
    struct stat st {};
    return stat(log.c_str(), &st) == 0 ? st.st_size : -1;
  };
  // Taken over: picom owns the selection and has stopped reporting failed redirections.
  bool tookOver = testsupport::waitFor(
      [&] {
        int x, y;
        desktop.pointerPosition(x, y);
        desktop.processEvents();
        auto before = logSize();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return testsupport::compositorRunning(server.display()) && logSize() == before;
      },
      10000);
  EXPECT_TRUE(tookOver);
  ASSERT_TRUE(desktop.capture(0, 0, target, CaptureLayered::Exclude));
}

}  // namespace
