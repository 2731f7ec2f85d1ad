// How a registered window (HWND) reaches the toolkit window behind it. A component layer over
// this platform implements WindowHost for each of its native windows and binds it to the HWND
// it made with CreateWindowExA. The host answers the platform's questions (which native
// window, where, what of it is visible) and does what only the toolkit can do (its own paint,
// the move loop, the mouse grab); pixels are put into the window by the platform itself.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/PixelSource.h"
#include "platform/windows.h"

namespace platform {

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // The X window id of the top-level native window (0 when there is none, e.g. offscreen).
  virtual std::uintptr_t nativeWindowId() = 0;

  // Where a put into this window would go now: the native window (the top-level one, or a
  // native window of the toolkit's that shows the client area's own part), the offset of the
  // client area's (0, 0) in it, and the parts of block (client coordinates) that show on the
  // client area (not under a child window or a sibling stacked above; client coordinates).
  // False when pixels cannot be put straight into the window now: no native window, hidden,
  // scaled, under a native child window, or inside a paint of the toolkit (whose own buffer
  // then takes the pixels, through paintPixels).
  // copies: the native window is one the toolkit never paints, so it takes any pixels: those
  // the system cannot put from their own memory are put from a copy rather than refused.
  // keeps: the native window still shows every pixel the platform put into it last (nothing
  // else draws there, and no paint of the toolkit asks for it again now): a put of the same
  // pixels again may be left out.
  // unseen: the window does not show on the screen now (minimized, unmapped): nothing put
  // into it would be seen, so nothing is put (what would be stays recorded), and the expose
  // that shows it again paints it. The other fields are then not set.
  struct PutTarget {
    bool unseen = false;
    std::uintptr_t nativeWindow = 0;
    POINT offset{0, 0};
    std::vector<RECT> visible;
    bool copies = false;
    bool keeps = false;
  };
  virtual bool putTarget(const RECT& block, PutTarget& target) = 0;

  // The platform put pixels into the parts (client coordinates) of the window: the toolkit's
  // own copy of them, if it keeps one, is older from now on.
  virtual void putMade(const std::vector<RECT>& parts) = 0;

  // Shows src's block (srcX, srcY, w, h) at (x, y) of the client area through the toolkit's
  // paint, clipped to the client area: where the put was refused or not possible. Must reach
  // the screen before it returns.
  virtual void paintPixels(const PixelSource& src, int srcX, int srcY, int x, int y, int w,
                           int h) = 0;

  // The system's interactive move: the window follows the pointer while a button is held;
  // returns when the move is over.
  virtual void systemMove() = 0;

  // Gives up the toolkit's mouse capture (and the X pointer grab behind it).
  virtual void releaseMouseCapture() = 0;

  // Redraws the whole window, frame and children included.
  virtual void redrawAll() = 0;

  // The window's frame in screen coordinates; false if unknown.
  virtual bool frameRect(RECT& rc) = 0;
};

// Binds a host to a window made with CreateWindowExA (nullptr unbinds). The host must outlive
// the binding; DestroyWindow unbinds.
void bindWindowHost(HWND hwnd, WindowHost* host);
WindowHost* windowHost(HWND hwnd);

// Where the system has the client area of hwnd's top-level native window now, in screen
// coordinates: also while a window manager moves it, before the toolkit hears of the move.
// False where that cannot be asked.
bool liveClientOrigin(HWND hwnd, POINT& origin);

// The system's events for the toolkit's event loop. displayEventFd connects to the system on
// first use (throws std::runtime_error with a clear message when there is no display) and
// returns the file descriptor to watch, or -1; processDisplayEvents handles what has arrived
// (a change of the monitors becomes WM_DISPLAYCHANGE).
int displayEventFd();
void processDisplayEvents();

// One moment of the program's input, opened by the toolkit around each timer tick it hands to
// the program: while one is open, GetCursorPos reads the pointer from the server once and
// gives that position again to the calls that follow within a millisecond or two, as if they
// had all been made at once (a tick asks for it two or three times; each read is a round
// trip). Moments nest; nothing read in one is given out after it ends.
class InputMoment {
 public:
  InputMoment();
  ~InputMoment();
  InputMoment(const InputMoment&) = delete;
  InputMoment& operator=(const InputMoment&) = delete;
};

}  // namespace platform

// Display changes: when the backend reports that the monitors changed, the platform drops its
// monitor cache and sends WM_DISPLAYCHANGE (wParam 32, lParam the primary monitor's size) to
// every window made with CreateWindowExA that has no parent, as Windows broadcasts it.
