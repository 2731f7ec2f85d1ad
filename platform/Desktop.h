// Private to platform/ (and its tests): the component layer reaches the system only through
// the Windows calls and WindowHost.h.
//
// The system behind the Windows calls: screen pixels, monitors, pointer, buttons, layered
// windows and display changes. Two backends: the real one over X11 (on a Wayland session
// with the screen-cast module's screen around it) and a simulated desktop for tests. The
// platform's calls reach the installed backend through platformDesktop().
//
// Every coordinate in this interface is an X root coordinate (the root's top-left is (0, 0));
// the platform converts to and from screen coordinates (see ScreenCoords.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/PixelSource.h"

namespace platform {

struct RootRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const RootRect&) const = default;
};

struct MonitorDesc {
  std::string name;
  RootRect area;  // the whole monitor
  RootRect work;  // the work area (equal to area where the system tells nothing else)
  bool primary = false;
};

struct CursorImage {
  bool visible = false;  // false: no pointer is shown (hidden or blank)
  int width = 0;
  int height = 0;
  int xHot = 0;
  int yHot = 0;
  std::uint64_t serial = 0;         // changes whenever the shape changes
  std::vector<std::uint32_t> argb;  // width*height premultiplied 0xAARRGGBB, row-major
};

// Pixel memory of a bitmap. A backend may place it where its capture can write directly
// (a shared-memory segment on X11); token identifies that placement to the same backend.
struct PixelMemory {
  std::uint32_t* data = nullptr;
  std::size_t bytes = 0;
  std::uintptr_t token = 0;  // 0: ordinary memory
};

// The destination of a capture: rows of `stride` bytes, 32-bit x8r8g8b8 pixels.
struct PixelTarget {
  std::uint32_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;            // bytes
  std::uintptr_t token = 0;  // PixelMemory::token of the memory data lies in, or 0
};

enum class CaptureLayered { Include, Exclude };

// Buttons by their physical number, bit (n-1) for physical button n.
constexpr std::uint32_t kPhysicalButton1 = 1u << 0;  // the left button of a right-handed mouse
constexpr std::uint32_t kPhysicalButton2 = 1u << 1;  // the middle button
constexpr std::uint32_t kPhysicalButton3 = 1u << 2;  // the right button

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual std::string name() const = 0;  // "x11", "x11+portal" or "sim"

  // The root's size in pixels.
  virtual int rootWidth() = 0;
  virtual int rootHeight() = 0;

  // The monitors as the system reports them now. Empty when it reports none.
  virtual std::vector<MonitorDesc> monitors() = 0;

  // Copies the root block (x, y, target.width, target.height) to target (0, 0). The block is
  // clipped to the root; target pixels whose root point lies outside the root stay as they
  // were. Returns false when nothing could be read at all.
  virtual bool capture(int x, int y, const PixelTarget& target, CaptureLayered layered) = 0;

  // A stamp of the pixels of the root block (x, y, w, h) as a capture with `layered` would read
  // them: the same non-zero stamp twice for the same block means that none of them changed in
  // between. 0: the system cannot tell (then every capture reads).
  virtual std::uint64_t contentStamp(int x, int y, int w, int h, CaptureLayered layered) {
    (void)x, (void)y, (void)w, (void)h, (void)layered;
    return 0;
  }

  virtual bool pointerPosition(int& x, int& y) = 0;
  virtual CursorImage cursorImage() = 0;
  // The shape's serial without fetching its pixels (cheap; 0 if unknown).
  virtual std::uint64_t cursorSerial() = 0;

  // Physical buttons down now (kPhysicalButton*), and whether the pointer mapping swaps the
  // first and third buttons (a left-handed mouse).
  virtual std::uint32_t physicalButtons() = 0;
  virtual bool buttonsSwapped() = 0;

  // Zeroed memory: pages nothing writes need never be touched.
  virtual PixelMemory allocatePixels(std::size_t bytes) = 0;
  virtual void freePixels(const PixelMemory& memory) = 0;

  // A top-level native window (X window id) becomes layered with this opacity (0..255), or
  // stops being layered. Layered windows are left out of CaptureLayered::Exclude captures.
  virtual void setWindowLayered(std::uintptr_t nativeWindow, bool layered, int alpha) = 0;
  virtual bool isWindowLayered(std::uintptr_t nativeWindow) = 0;

  // Where the system has a top-level native window's client area now (its top-left corner on
  // the root), also while a window manager moves it and before its notice of the move has
  // arrived. False where that cannot be asked.
  virtual bool windowRootOrigin(std::uintptr_t nativeWindow, int& x, int& y) {
    (void)nativeWindow;
    (void)x;
    (void)y;
    return false;
  }

  // Shows src's block (srcX, srcY, w, h) at (x, y) of a native window (X window id, window
  // coordinates), cut to the clip rectangles (window coordinates), straight from the pixel
  // memory src.token names, without a copy and without waiting. False when it cannot (no
  // such memory, a window of another pixel format, no shared memory): the caller then draws
  // through the toolkit.
  virtual bool putToWindow(std::uintptr_t nativeWindow, const PixelSource& src, int srcX, int srcY,
                           int x, int y, int w, int h, const std::vector<RootRect>& clip) {
    (void)nativeWindow, (void)src, (void)srcX, (void)srcY, (void)x, (void)y, (void)w, (void)h;
    (void)clip;
    return false;
  }

  // The same with the pixels enlarged by whole factors: window pixel (X, Y) of the block
  // (x, y, w, h), cut to clip, gets src's pixel (floor((X - originX) / zx),
  // floor((Y - originY) / zy)), which the caller keeps inside src (so originX <= x and
  // originY <= y). False when it cannot; the caller then enlarges into memory itself.
  // Whether an enlargement of that many window pixels is better left to putScaledToWindow
  // than enlarged into memory and put (asked before an enlargement is recorded).
  virtual bool putsScaled(long long pixels) {
    (void)pixels;
    return false;
  }
  virtual bool putScaledToWindow(std::uintptr_t nativeWindow, const PixelSource& src,
                                 long long originX, long long originY, int zx, int zy, int x, int y,
                                 int w, int h, const std::vector<RootRect>& clip) {
    (void)nativeWindow, (void)src, (void)originX, (void)originY, (void)zx, (void)zy;
    (void)x, (void)y, (void)w, (void)h, (void)clip;
    return false;
  }

  // Whether the native window still shows what was last put into it, as far as the system
  // knows (a put of the same pixels again may then be left out).
  virtual bool showsLastPut(std::uintptr_t nativeWindow) {
    (void)nativeWindow;
    return true;
  }

  // What the user must know to trust the picture, as one sentence, or "" (see Session.h): on
  // a Wayland session only X11 windows can be read. Known once the backend exists.
  virtual std::string sessionNotice() { return {}; }
  // Whether sessionNotice may say something else later while the program runs (a screen cast
  // that ends, a monitor that is not shared); else what it says once is all.
  virtual bool sessionNoticeMayChange() { return false; }

  // The desktop's dots per inch, the scale its programs lay themselves out at: 96 where the
  // desktop says nothing.
  virtual int dotsPerInch() { return 96; }

  // Whether a capture that leaves layered windows out leaves the program's own windows out,
  // so that loupe mode can show what lies behind its window. False where the screen comes
  // from a cast of whole monitors, which shows every window.
  virtual bool captureLeavesOutOwnWindows() { return true; }

  // Display changes: the handler runs on the GUI thread when the monitors changed.
  virtual void setDisplayChangeHandler(std::function<void()> handler) = 0;
  // The file descriptor to watch for the backend's events (-1 if none) and the routine that
  // handles what has arrived on it.
  virtual int eventFd() = 0;
  virtual void processEvents() = 0;
};

// The backend the platform's calls use. Created on first use: the X11 backend (on a Wayland
// session with the screen-cast module's screen around it), unless a test installed another.
// Installing replaces (and destroys) the previous one.
Desktop& platformDesktop();
void installDesktop(std::unique_ptr<Desktop> desktop);
bool hasDesktop();

// The real backend. Throws std::runtime_error with a clear message when no X display can be
// opened.
std::unique_ptr<Desktop> createX11Desktop(const char* displayName = nullptr);

}  // namespace platform
