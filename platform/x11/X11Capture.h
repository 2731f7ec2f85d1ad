// Reading root pixels into client memory: MIT-SHM when the server offers it (straight into a
// bitmap's own shared memory where the rows line up), else plain GetImage. A failing SHM
// request switches to GetImage once and for good.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/Desktop.h"

struct _XDisplay;
struct _XGC;

namespace platform::x11 {

class X11Capture {
 public:
  // useShm: the server has MIT-SHM and nothing forbids it; probed here before it is trusted.
  X11Capture(_XDisplay* display, bool useShm);
  ~X11Capture();
  X11Capture(const X11Capture&) = delete;
  X11Capture& operator=(const X11Capture&) = delete;

  bool usingShm() const;

  PixelMemory allocatePixels(std::size_t bytes);
  void freePixels(const PixelMemory& memory);

  // Copies the drawable's block (x, y, width, height), which must lie inside it, to target
  // (dx, dy) as x8r8g8b8. Returns false when the server refused the block (BadMatch: the
  // drawable is smaller than the caller thought).
  bool read(unsigned long drawable, int x, int y, int width, int height, const PixelTarget& target,
            int dx, int dy);

  // Puts src's block (srcX, srcY, w, h) at (x, y) of a depth-24 drawable with gc, straight
  // from the shared memory src lies in, without waiting. False when src is no memory of ours
  // that the server has attached.
  bool put(unsigned long drawable, _XGC* gc, const PixelSource& src, int srcX, int srcY, int x,
           int y, int w, int h);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::x11
