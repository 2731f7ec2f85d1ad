// Reading root pixels into client memory: MIT-SHM when it is on (straight into a bitmap's own
// shared memory where the rows line up, else through a scratch segment), else plain GetImage.
// A failing SHM request turns shared memory off once and for good.
#pragma once

#include <memory>

#include "platform/Desktop.h"

struct _XDisplay;

namespace platform::x11 {

class X11Shm;

class X11Capture {
 public:
  X11Capture(_XDisplay* display, X11Shm& shm);
  ~X11Capture();
  X11Capture(const X11Capture&) = delete;
  X11Capture& operator=(const X11Capture&) = delete;

  // Copies the drawable's block (x, y, width, height), which must lie inside it, to target
  // (dx, dy) as x8r8g8b8. Returns false when the server refused the block (BadMatch: the
  // drawable is smaller than the caller thought).
  bool read(unsigned long drawable, int x, int y, int width, int height, const PixelTarget& target,
            int dx, int dy);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::x11
