// Captures that leave layered windows out. With every root child redirected (Composite,
// automatic, so the screen looks the same), a block is composed from the root background
// and the pixmaps of the other windows, bottom to top, each clipped by its bounding shape.
// A block that no layered window touches is captured as it is, at the cost of a plain one.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "platform/Desktop.h"

struct _XDisplay;
union _XEvent;

namespace platform::x11 {

class X11Capture;

class X11Compose {
 public:
  // rootEvents: the event mask the backend already selects on the root.
  X11Compose(_XDisplay* display, unsigned long root, long rootEvents, int xfixesEventBase,
             unsigned long opacityAtom, const std::set<std::uintptr_t>& registered);
  ~X11Compose();
  X11Compose(const X11Compose&) = delete;
  X11Compose& operator=(const X11Compose&) = delete;

  // Follows one event; false when it was not for us.
  bool handleEvent(_XEvent& event);
  void layeringChanged(unsigned long window);
  void rootResized(int width, int height);
  // Another client composites the screen (owns _NET_WM_CM_Sn), as of the events handled.
  bool compositorRunning() const;

  // Copies the root block (which lies inside the root) to target (dx, dy), layered windows
  // left out.
  bool capture(const RootRect& block, const PixelTarget& target, int dx, int dy,
               X11Capture& reader);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::x11
