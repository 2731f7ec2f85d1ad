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
#include <X11/Xutil.h>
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

  // Waits until the screen shows something new and keeps showing the same for a while: three
  // captures in a row 60 ms apart (a window manager placing a window, or a compositor catching
  // up under load, can hold still for one interval).
  Image waitForSettledChange(const Image& before) {
    Image last = capture(CaptureLayered::Include);
    int same = 0;
    testsupport::waitFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(60));
          settle();
          Image now = capture(CaptureLayered::Include);
          same = now.pixels == last.pixels && now.pixels != before.pixels ? same + 1 : 0;
          last = std::move(now);
          return same >= 2;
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

// A 32-bit (ARGB) window, placed beside and under the layered one, whose background pixmap
// holds premultiplied pixels in columns of falling alpha: opaque, half (0x80400000 among
// them), a quarter, and clear. The server and a compositor show these differently, and
// the composed capture must follow whichever shows the screen.
const platform::RootRect kArgb{150, 110, 200, 150};

std::uint32_t argbPixel(int x, int y) {
  if (x < 60) return 0xFF000000u | (x * 4 & 0xFF) << 16 | 0x80u << 8 | (y & 0xFF);
  if (x < 130) return y % 2 ? 0x80400000u : 0x80400000u | (x & 0x7F) << 8 | (y & 0x7F);
  if (x < 170) return 0x40000000u | 0x20u << 16 | (y & 0x3F) << 8 | 0x10u;
  return 0;
}

class ArgbWindow {
 public:
  explicit ArgbWindow(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {
    if (!m_display) return;
    int screen = DefaultScreen(m_display);
    Window root = RootWindow(m_display, screen);
    XVisualInfo info{};
    if (!XMatchVisualInfo(m_display, screen, 32, TrueColor, &info)) return;
    const int w = kArgb.width, h = kArgb.height;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) pixels[static_cast<std::size_t>(y) * w + x] = argbPixel(x, y);
    }
    Pixmap pixmap = XCreatePixmap(m_display, root, w, h, 32);
    GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
    XImage* image = XCreateImage(m_display, info.visual, 32, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), w, h, 32, w * 4);
    XPutImage(m_display, pixmap, gc, image, 0, 0, 0, 0, w, h);
    image->data = nullptr;  // the vector owns the pixels
    XDestroyImage(image);
    XFreeGC(m_display, gc);
    // A visual other than the root's needs its own colormap and a border pixel, or the
    // window cannot be made (BadMatch).
    XSetWindowAttributes a{};
    a.colormap = XCreateColormap(m_display, root, info.visual, AllocNone);
    a.border_pixel = 0;
    a.background_pixmap = pixmap;
    m_window = XCreateWindow(m_display, root, kArgb.x, kArgb.y, w, h, 0, 32, InputOutput,
                             info.visual, CWColormap | CWBorderPixel | CWBackPixmap, &a);
    XFreePixmap(m_display, pixmap);
    XStoreName(m_display, m_window, "argb");
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = kArgb.x;
    hints.y = kArgb.y;
    XSetWMNormalHints(m_display, m_window, &hints);
    XMapRaised(m_display, m_window);
    XSync(m_display, False);
  }
  ~ArgbWindow() {
    if (m_display) XCloseDisplay(m_display);
  }
  ArgbWindow(const ArgbWindow&) = delete;
  ArgbWindow& operator=(const ArgbWindow&) = delete;
  Display* display() const { return m_display; }
  Window window() const { return m_window; }

 private:
  Display* m_display;
  Window m_window = 0;
};

// Where a window's inside lies on the root, as it was placed (a window manager may move it).
platform::RootRect insideOnRoot(Display* d, Window w) {
  Window root = DefaultRootWindow(d), child;
  int x = 0, y = 0;
  XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  return {x, y, a.width, a.height};
}

// The whole of what a window covers on the root: its frame under a window manager, border
// included.
platform::RootRect outerOnRoot(Display* d, Window w) {
  Window root = DefaultRootWindow(d);
  for (;;) {
    Window rootReturn, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &rootReturn, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    w = parent;
  }
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  return {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

bool contains(const platform::RootRect& r, int x, int y) {
  return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

Image crop(const Image& image, const platform::RootRect& r) {
  Image out{r.width, r.height, std::vector<std::uint32_t>(r.width * r.height)};
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) out.pixels[y * r.width + x] = image.at(r.x + x, r.y + y);
  }
  return out;
}

TEST_P(X11Compose, ShowsA32BitWindowAsTheScreenDoes) {
  const Environment& env = std::get<0>(GetParam());
  settle();
  capture(CaptureLayered::Exclude);  // starts the redirection before the layered window exists
  ArgbWindow argb(m_server->display());
  ASSERT_NE(argb.window(), 0ul) << "no 32-bit TrueColor visual";
  settle();
  Image before = waitForSettledChange(Image{});
  const platform::RootRect inside = insideOnRoot(argb.display(), argb.window());
  auto inArgb = [&](int x, int y) { return contains(inside, x, y); };
  auto argbAt = [&](int x, int y) { return argbPixel(x - inside.x, y - inside.y); };
  const int halfX = inside.x + 100, halfY = inside.y + 11;
  if (env.compositor && before.at(halfX, halfY) == (argbAt(halfX, halfY) & 0xFFFFFFu)) {
    // A compositor may show the new window's plain colour channels for a while before it
    // blends it: wait for the blend before taking the picture.
    before = waitForSettledChange(before);
  }
  if (!env.windowManager) {
    // The server copies 32-bit windows as they are: the colour channels of the premultiplied
    // pixels, whatever their alpha.
    auto expected = [&](int x, int y) {
      return inArgb(x, y) ? argbAt(x, y) : platform::patternPixel(x, y);
    };
    ASSERT_EQ(testsupport::compareImage(before, expected, "x11-compose-argb-before"), "");
  }
  if (env.compositor) {
    // A compositor blends it over what lies behind: the half transparent column is not the
    // plain colour channels there (which would make a copied window look right too).
    ASSERT_NE(before.at(halfX, halfY), argbAt(halfX, halfY) & 0xFFFFFFu);
  }

  auto layered = showLayeredWindow();
  Image shown = waitForSettledChange(before);
  ASSERT_NE(shown.pixels, before.pixels) << "the layered window never showed";
  settle();
  const platform::RootRect cover = outerOnRoot(argb.display(), layered->window());
  // The layered window must hide part of the half and quarter transparent columns and leave
  // the rest of the half transparent column in sight, or the test shows nothing.
  ASSERT_TRUE(contains(cover, inside.x + 140, inside.y + inside.height - 1));
  ASSERT_TRUE(inArgb(cover.x - 1, cover.y) && cover.x - 1 - inside.x >= 60);

  // Where the layered window is, what it hides; everywhere else, what the screen shows.
  auto expected = [&](int x, int y) {
    return contains(cover, x, y) ? before.at(x, y) : shown.at(x, y);
  };
  EXPECT_EQ(
      testsupport::compareImage(capture(CaptureLayered::Exclude), expected, "x11-compose-argb"),
      "");
  // A block that starts inside the 32-bit window reads its pixels from the right place.
  const platform::RootRect block{inside.x + 40, inside.y + 20, 230, 140};
  EXPECT_EQ(differences(capture(CaptureLayered::Exclude, block), crop(before, block),
                        "x11-compose-argb-block"),
            "");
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

// One screen with the pattern as its root background, no window manager, no compositor.
class X11ComposePlain : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::XvfbOptions options;
    options.width = kWidth;
    options.height = kHeight;
    m_server = std::make_unique<testsupport::XvfbSession>(options);
    if (!m_server->ok()) GTEST_SKIP() << m_server->error();
    testsupport::paintRootBackground(m_server->display(), platform::patternPixel);
    m_desktop = std::make_unique<X11Desktop>(m_server->display().c_str());
  }
  void settle() {
    int x, y;
    m_desktop->pointerPosition(x, y);
    m_desktop->processEvents();
  }
  Image capture(const platform::RootRect& r) {
    Image image{r.width, r.height, std::vector<std::uint32_t>(r.width * r.height)};
    platform::PixelTarget target{image.pixels.data(), r.width, r.height, r.width * 4, 0};
    EXPECT_TRUE(m_desktop->capture(r.x, r.y, target, CaptureLayered::Exclude));
    return image;
  }
  std::unique_ptr<testsupport::XvfbSession> m_server;
  std::unique_ptr<X11Desktop> m_desktop;
};

// A shaped window is drawn only inside its shape: its hole shows what lies below, the window
// under it and the background. A shape given after the window was first seen counts too.
TEST_F(X11ComposePlain, DrawsWindowsOnlyInsideTheirBoundingShape) {
  const std::string& display = m_server->display();
  const platform::RootRect lower{150, 100, 200, 150};  // partly under the opaque window
  auto lowerColour = [](int x, int y) { return 0x0000C0u | (x & 0xFF) << 16 | (y & 0xFF) << 8; };
  testsupport::PatternWindow below(display, lower.x, lower.y, lower.width, lower.height,
                                   lowerColour, "lower", true);
  testsupport::PatternWindow opaque(display, kOpaque.x, kOpaque.y, kOpaque.width, kOpaque.height,
                                    opaqueColour, "opaque", true);
  testsupport::PatternWindow layered(display, 400, 300, 100, 100, layeredColour, "l");
  m_desktop->setWindowLayered(layered.window(), true, 255);
  const platform::RootRect screen{0, 0, kWidth, kHeight};
  const XRectangle hole{30, 40, 60, 30};  // window coordinates: over the lower window's edge
  auto expected = [&](bool withHole) {
    return [&, withHole](int x, int y) {
      int wx = x - kOpaque.x, wy = y - kOpaque.y;
      bool inWindow = wx >= 0 && wy >= 0 && wx < kOpaque.width && wy < kOpaque.height;
      bool inHole = withHole && wx >= hole.x && wy >= hole.y && wx < hole.x + hole.width &&
                    wy < hole.y + hole.height;
      if (inWindow && !inHole) return opaqueColour(wx, wy);
      int lx = x - lower.x, ly = y - lower.y;
      if (lx >= 0 && ly >= 0 && lx < lower.width && ly < lower.height) return lowerColour(lx, ly);
      return platform::patternPixel(x, y);
    };
  };
  settle();
  EXPECT_EQ(testsupport::compareImage(capture(screen), expected(false), "x11-compose-unshaped"),
            "");

  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  XRectangle cut = hole;
  XShapeCombineRectangles(d, opaque.window(), ShapeBounding, 0, 0, &cut, 1, ShapeSubtract,
                          Unsorted);
  XSync(d, False);
  settle();
  EXPECT_EQ(testsupport::compareImage(capture(screen), expected(true), "x11-compose-shape"), "");
  XCloseDisplay(d);
}

// The root background is painted anew in a composed capture: at once when a program says it
// set a new wallpaper, and within ten captures when it says nothing.
TEST_F(X11ComposePlain, ShowsANewRootBackground) {
  const std::string& display = m_server->display();
  testsupport::PatternWindow layered(display, 100, 100, 100, 100, layeredColour, "l");
  m_desktop->setWindowLayered(layered.window(), true, 255);
  const platform::RootRect block{50, 50, 200, 200};
  auto shows = [&](std::uint32_t (*colour)(int, int)) {
    return testsupport::compareImage(
               capture(block), [&](int x, int y) { return colour(x + block.x, y + block.y); },
               "x11-compose-background")
        .empty();
  };
  settle();
  EXPECT_TRUE(shows(platform::patternPixel));

  auto second = [](int x, int y) { return static_cast<std::uint32_t>(x * 3 + y * 5) & 0xFFFFFF; };
  testsupport::paintRootBackground(display, second);
  bool shown = false;
  for (int captures = 0; captures < 10 && !shown; ++captures) shown = shows(second);
  EXPECT_TRUE(shown);

  auto third = [](int x, int y) { return 0x808000u | (static_cast<std::uint32_t>(x ^ y) & 0xFF); };
  testsupport::paintRootBackground(display, third);
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  Atom setroot = XInternAtom(d, "_XSETROOT_ID", False);
  long any = 1;
  XChangeProperty(d, DefaultRootWindow(d), setroot, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&any), 1);
  XSync(d, False);
  settle();
  EXPECT_TRUE(shows(third));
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
  server.spawn(std::string(testsupport::kCompositorCommand) + " 2>'" + log + "'");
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
