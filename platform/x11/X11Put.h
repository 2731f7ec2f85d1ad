// Putting bitmap pixels into a window straight from the shared memory they lie in
// (XShmPutImage), cut to the window's visible parts, without waiting for the server; and
// enlarged ones, a band at a time through shared memory of our own.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/Desktop.h"
#include "platform/x11/X11Shm.h"

struct _XDisplay;
struct _XGC;

namespace platform::x11 {

class X11Put {
 public:
  X11Put(_XDisplay* display, unsigned long root, int screen, X11Shm& shm);
  ~X11Put();
  X11Put(const X11Put&) = delete;
  X11Put& operator=(const X11Put&) = delete;

  // Puts src's block (srcX, srcY, w, h) at (x, y) of the window, cut to clip (window
  // coordinates). False when it cannot: shared memory is off, src is no memory of ours that
  // the server has attached, or the window does not take depth-24 x8r8g8b8 pixels.
  bool put(std::uintptr_t window, const PixelSource& src, int srcX, int srcY, int x, int y, int w,
           int h, const std::vector<RootRect>& clip);
  // The same enlarged by whole factors: window pixel (X, Y) gets src's pixel
  // (floor((X - originX) / zx), floor((Y - originY) / zy)). src may be any memory: the
  // enlargement is written a band of rows at a time into shared memory of our own and put
  // from there. False when it cannot (shared memory is off, or the window does not take
  // depth-24 x8r8g8b8 pixels).
  bool putScaled(std::uintptr_t window, const PixelSource& src, long long originX,
                 long long originY, int zx, int zy, int x, int y, int w, int h,
                 const std::vector<RootRect>& clip);
  // Whether an enlargement of that many pixels is left to putScaled (it can).
  bool putsScaled(long long pixels);

 private:
  bool takesOurPixels(unsigned long window);
  // Makes the GC if need be and gives it the clip (window coordinates) in m_newClip, unless
  // it has that clip already.
  void useClip();
  // Waits until the server has read the last put from that half of the band, if it may not
  // have yet.
  void waitForBand(int half);

  _XDisplay* m_display;
  unsigned long m_root;
  int m_screen;
  X11Shm& m_shm;
  _XGC* m_gc = nullptr;
  // The clip the GC has now (x, y, width, height each): puts tick after tick mostly keep it,
  // and then do not send it again.
  std::vector<std::array<int, 4>> m_gcClip;
  std::vector<std::array<int, 4>> m_newClip;
  // Windows asked whether they take depth-24 x8r8g8b8 pixels as they are (by X window id).
  std::map<std::uintptr_t, bool> m_windows;
  // The band of the enlarged puts, in two halves, and the request that last put from each
  // (0: none the server may still be reading).
  ShmSegment m_band;
  std::array<unsigned long, 2> m_bandRequest{0, 0};
  std::size_t m_bandHalfBytes = 0;  // the size of each half as the last put used them
};

}  // namespace platform::x11
