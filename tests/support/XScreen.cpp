/*
 * Puts known colours on an X server's screen and reads colours back for comparison; whatever talks
 * to the server opens a connection of its own. Pictures are built in client memory as one 32-bit
 * value per pixel, sent to a pixmap and set as a window background, which the server then repaints
 * without the client. Pixels read back are cut to 0x00RRGGBB, so the pad byte cannot decide a
 * comparison. PixelWatch reads on a second thread, which is joined before its results are handed
 * out.
 */
#include "support/XScreen.h"

#include <QImage>
#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <thread>

// X headers last: their macros (Status, None, Bool) break what follows them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {
namespace {

// Closes the connection on every way out of a function, early returns included.
struct DisplayCloser {
  void operator()(Display* d) const {
    if (d) XCloseDisplay(d);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

}  // namespace

bool paintRootBackground(const std::string& display,
                         const std::function<std::uint32_t(int, int)>& colour) {
  DisplayPtr d(XOpenDisplay(display.c_str()));
  if (!d) return false;
  int screen = DefaultScreen(d.get());
  Window root = RootWindow(d.get(), screen);
  int w = DisplayWidth(d.get(), screen);
  int h = DisplayHeight(d.get(), screen);
  int depth = DefaultDepth(d.get(), screen);
  Pixmap pm = XCreatePixmap(d.get(), root, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            static_cast<unsigned>(depth));
  GC gc = XCreateGC(d.get(), pm, 0, nullptr);
  // Row bands keep each request well below the server's request size limit.
  const int band = 64;
  // One band's buffer serves all bands. At a height of 600, nine full bands reach row 576 and the
  // last one has 24 rows.
  std::vector<std::uint32_t> buf(static_cast<size_t>(w) * band);
  for (int y0 = 0; y0 < h; y0 += band) {
    int rows = std::min(band, h - y0);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < w; ++x) buf[static_cast<size_t>(y) * w + x] = colour(x, y0 + y);
    // The XImage only wraps buf, without a copy: w * 4 bytes per line matches one 32-bit value per
    // pixel.
    XImage* img =
        XCreateImage(d.get(), DefaultVisual(d.get(), screen), static_cast<unsigned>(depth), ZPixmap,
                     0, reinterpret_cast<char*>(buf.data()), static_cast<unsigned>(w),
                     static_cast<unsigned>(rows), 32, w * 4);
    XPutImage(d.get(), pm, gc, img, 0, 0, 0, y0, static_cast<unsigned>(w),
              static_cast<unsigned>(rows));
    img->data = nullptr;  // the buffer is ours
    XDestroyImage(img);
  }
  XFreeGC(d.get(), gc);
  // A new background shows only once the window is cleared. The server keeps the pixmap while the
  // window uses it, so our own reference can be freed straight after.
  XSetWindowBackgroundPixmap(d.get(), root, pm);
  XClearWindow(d.get(), root);
  XFreePixmap(d.get(), pm);
  // Waits until the server has carried out the requests, so that a read through another connection
  // finds the new picture.
  XSync(d.get(), False);
  return true;
}

// A failure gives an empty Image, whose width of 0 compareImage reports as a mismatch. The block
// must lie inside the root, or the server answers XGetImage with a BadMatch error.
Image grabRoot(const std::string& display, int x, int y, int w, int h) {
  Image out;
  DisplayPtr d(XOpenDisplay(display.c_str()));
  if (!d || w <= 0 || h <= 0) return out;
  XImage* img = XGetImage(d.get(), DefaultRootWindow(d.get()), x, y, static_cast<unsigned>(w),
                          static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!img) return out;
  out.width = w;
  out.height = h;
  out.pixels.resize(static_cast<size_t>(w) * h);
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx)
      out.pixels[static_cast<size_t>(yy) * w + xx] =
          static_cast<std::uint32_t>(XGetPixel(img, xx, yy)) & 0x00FFFFFF;
  XDestroyImage(img);
  return out;
}

// Shared by the owner and the reading thread. Only the two flags are atomic; seen and rounds
// belong to the thread until it is joined.
struct PixelWatch::State {
  std::vector<Point> points;
  std::vector<std::vector<std::uint32_t>> seen;
  std::atomic<bool> stop{false};
  std::atomic<bool> reading{false};
  int rounds = 0;
  std::thread thread;
};

PixelWatch::PixelWatch(const std::string& display, std::vector<Point> points)
    : m_state(std::make_unique<State>()) {
  State& s = *m_state;
  s.points = std::move(points);
  s.seen.resize(s.points.size());
  // The State lives on the heap and the destructor joins the thread first, so the reference stays
  // valid. The display name is copied because the caller's string may be gone sooner.
  s.thread = std::thread([&s, display] {
    DisplayPtr d(XOpenDisplay(display.c_str()));
    if (!d) {
      // Set on failure too, or the constructor would wait forever. The colour lists then stay
      // empty and the rounds 0.
      s.reading = true;
      return;
    }
    Window root = DefaultRootWindow(d.get());
    auto round = [&] {
      for (std::size_t i = 0; i < s.points.size(); ++i) {
        XImage* img =
            XGetImage(d.get(), root, s.points[i].x, s.points[i].y, 1, 1, AllPlanes, ZPixmap);
        if (!img) continue;
        auto c = static_cast<std::uint32_t>(XGetPixel(img, 0, 0)) & 0x00FFFFFF;
        XDestroyImage(img);
        // Only a change is stored: readings of red, red, blue, red become red, blue, red.
        if (s.seen[i].empty() || s.seen[i].back() != c) s.seen[i].push_back(c);
      }
      ++s.rounds;
    };
    round();
    s.reading = true;  // the first colours are known before the constructor returns
    while (!s.stop) round();
  });
  while (!s.reading) std::this_thread::yield();
}

// Destroying a std::thread that is still joinable ends the program, so a watch that was not
// stopped is stopped here.
PixelWatch::~PixelWatch() {
  if (m_state->thread.joinable()) stop();
}

// The thread finishes its current round before it ends. The join must come before rounds and seen
// are read, as neither is locked. A second call returns the same lists again.
std::vector<std::vector<std::uint32_t>> PixelWatch::stop() {
  m_state->stop = true;
  if (m_state->thread.joinable()) m_state->thread.join();
  m_rounds = m_state->rounds;
  return m_state->seen;
}

std::string saveImage(const Image& image, const std::string& name) {
  QImage q(image.width, image.height, QImage::Format_RGB32);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) q.setPixel(x, y, 0xFF000000u | image.at(x, y));
  std::string path = std::string(MAGNIFIER_BINARY_DIR) + "/" + name + ".png";
  q.save(QString::fromStdString(path));
  return path;
}

std::string compareImage(const Image& got, const std::function<std::uint32_t(int, int)>& expected,
                         const std::string& name) {
  if (got.width == 0) return "no image was read";
  Image want{got.width, got.height, std::vector<std::uint32_t>(got.pixels.size())};
  int bad = 0;
  std::ostringstream first;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x) {
      std::uint32_t e = expected(x, y) & 0x00FFFFFF;
      want.pixels[static_cast<size_t>(y) * got.width + x] = e;
      // The count goes up only for a differing pixel, because && tests the colours first. With 8
      // wrong pixels the message says 8 but describes the first 5, row by row.
      if ((got.at(x, y) & 0x00FFFFFF) != e && bad++ < 5)
        first << " (" << x << "," << y << ") got 0x" << std::hex << got.at(x, y) << " want 0x" << e
              << std::dec;
    }
  if (bad == 0) return "";
  std::string a = saveImage(got, name + "-actual");
  std::string b = saveImage(want, name + "-expected");
  std::ostringstream msg;
  msg << bad << " pixels differ:" << first.str() << "; images: " << a << ", " << b;
  return msg.str();
}

}  // namespace testsupport

namespace testsupport {

// Without a connection the window stays 0, so ok() is false and the other methods do nothing.
PatternWindow::PatternWindow(const std::string& display, int x, int y, int w, int h,
                             const std::function<std::uint32_t(int, int)>& colour,
                             const std::string& title, bool overrideRedirect) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return;
  m_display = d;
  int screen = DefaultScreen(d);
  Window root = RootWindow(d, screen);
  int depth = DefaultDepth(d, screen);
  Pixmap pm = XCreatePixmap(d, root, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            static_cast<unsigned>(depth));
  GC gc = XCreateGC(d, pm, 0, nullptr);
  std::vector<std::uint32_t> buf(static_cast<size_t>(w) * h);
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) buf[static_cast<size_t>(yy) * w + xx] = colour(xx, yy);
  XImage* img = XCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(depth), ZPixmap, 0,
                             reinterpret_cast<char*>(buf.data()), static_cast<unsigned>(w),
                             static_cast<unsigned>(h), 32, w * 4);
  XPutImage(d, pm, gc, img, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  // XDestroyImage frees data along with the structure, but this memory belongs to the vector.
  img->data = nullptr;
  XDestroyImage(img);
  XFreeGC(d, gc);
  XSetWindowAttributes a{};
  a.background_pixmap = pm;
  a.override_redirect = overrideRedirect ? True : False;
  Window win = XCreateWindow(d, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                             CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixmap | CWOverrideRedirect, &a);
  XFreePixmap(d, pm);
  XStoreName(d, win, title.c_str());
  XSizeHints hints{};
  // Marks the position as chosen by user and program, so that a window manager has reason to keep
  // it instead of placing the window itself.
  hints.flags = USPosition | PPosition;
  hints.x = x;
  hints.y = y;
  XSetWMNormalHints(d, win, &hints);
  XMapRaised(d, win);
  XSync(d, False);
  m_window = win;
}

// No XDestroyWindow is needed: the server destroys a client's windows when its connection closes.
PatternWindow::~PatternWindow() {
  if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
}

void PatternWindow::setOpacityProperty(unsigned long value) {
  auto* d = static_cast<Display*>(m_display);
  if (!d) return;
  Atom opacity = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
  // Xlib takes format 32 data as an array of long, even where a long has 64 bits, so a 32-bit
  // variable would be too small here.
  unsigned long v = value;
  XChangeProperty(d, m_window, opacity, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&v), 1);
  XSync(d, False);
}

void PatternWindow::sync() {
  if (m_display) XSync(static_cast<Display*>(m_display), False);
}

}  // namespace testsupport
