// How a registered window (HWND) reaches the toolkit window behind it. The component layer
// implements WindowHost for each of its native windows and binds it to the HWND it created
// with CreateWindowExA; the platform calls it for what only the toolkit can do.
#pragma once

#include <cstdint>

#include "platform/Desktop.h"
#include "platform/windows.h"

namespace platform {

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // The X window id of the top-level native window (0 when there is none, e.g. offscreen).
  virtual std::uintptr_t nativeWindowId() = 0;

  // Shows src's block (srcX, srcY, w, h) at (x, y) of the window's client area, clipped to
  // the client area. Must reach the screen before it returns.
  virtual void blitToClient(const PixelSource& src, int srcX, int srcY, int x, int y, int w,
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

// Test hook: hides an entry point from GetProcAddress, as on a system that lacks it (the
// multi-monitor calls then answer as one monitor covering the primary screen). Clearing
// restores every entry point.
void hideEntryPointForTest(const char* name);
void restoreEntryPointsForTest();

}  // namespace platform

// Display changes: when the backend reports that the monitors changed, the platform drops its
// monitor cache and sends WM_DISPLAYCHANGE (wParam 32, lParam the primary monitor's size) to
// every window made with CreateWindowExA that has no parent, as Windows broadcasts it.
