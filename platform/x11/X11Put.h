// Putting bitmap pixels into a window straight from the shared memory they lie in
// (XShmPutImage), cut to the window's visible parts, without waiting for the server.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/Desktop.h"

struct _XDisplay;
struct _XGC;

namespace platform::x11 {

class X11Shm;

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
  // The same enlarged by whole factors in the server (RENDER, nearest pixel, from a shared
  // pixmap over src's memory): window pixel (X, Y) gets src's pixel
  // (floor((X - originX) / zx), floor((Y - originY) / zy)). False when the server cannot do
  // it exactly.
  bool putScaled(std::uintptr_t window, const PixelSource& src, long long originX,
                 long long originY, int zx, int zy, int x, int y, int w, int h,
                 const std::vector<RootRect>& clip);
  // Whether the server enlarges a block of that many pixels as cheaply as the program would
  // itself (it can, and the block is large).
  bool putsScaled(long long pixels);
  // Before the memory of `token` goes: what the server was given over it is freed.
  void forgetMemory(std::uintptr_t token);

 private:
  // A pixmap over pixel memory, and the picture that reads it enlarged.
  struct SharedSource {
    std::uintptr_t token = 0;
    const void* data = nullptr;
    int width = 0, height = 0;
    unsigned long pixmap = 0, picture = 0;
    int zx = 0, zy = 0;  // the picture's transform
  };
  bool takesOurPixels(unsigned long window);
  bool canEnlarge();
  SharedSource* sourceFor(const PixelSource& src);

  void freeSource(SharedSource& s);
  int m_enlarge = -1;                   // unknown, 0: no RENDER or no shared pixmaps, 1: both
  std::vector<SharedSource> m_sources;  // the newest last; a few at most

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
};

}  // namespace platform::x11
