// Every X header the X11 backend uses, in one place, with the macros that break C++ undone,
// and the one deleter for what Xlib hands out to be freed with XFree. Included by the .cpp
// files of this folder only: the macros it must keep (None, Bool, Status, True, False) would
// break names elsewhere.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlibint.h: requests whose replies land in our own buffers, the flush without a read, and
// the per-connection error hook.
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>

// Xlibint.h defines min and max as macros.
#undef min
#undef max

#include <memory>

namespace platform::x11 {

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

// What an Xlib call allocated for us, freed with XFree.
template <typename T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

struct ShmSegment;
// The segment as Xlib's MIT-SHM calls name it (defined with the segments, in X11Shm.cpp).
XShmSegmentInfo shmInfoOf(const ShmSegment& segment);

// XFlush without what it does after the write: reading the socket for events, a system call
// or two that the next processEvents makes anyway.
inline void sendBuffered(Display* display) {
  LockDisplay(display);
  _XSend(display, nullptr, 0);
  UnlockDisplay(display);
}

}  // namespace platform::x11
