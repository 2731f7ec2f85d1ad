// The installed backend, and the one place that chooses it. Replacing it first moves every
// bitmap's pixels out of the old backend's memory (its shared-memory segments go away with
// it), then drops what the platform cached of it.
#include <cstdlib>
#include <memory>

#include "platform/DisplayState.h"
#include "platform/PortalLoader.h"
#include "platform/ScreenCoords.h"
#include "platform/Session.h"
#include "platform/gdi/Gdi.h"

namespace platform {

namespace {

std::unique_ptr<Desktop>& installed() {
  // Never destroyed at exit: bitmaps still alive then would have nowhere to return memory.
  static auto* d = new std::unique_ptr<Desktop>;
  return *d;
}

void adopt(std::unique_ptr<Desktop> desktop) {
  std::unique_ptr<Desktop>& slot = installed();
  if (slot) detail::migrateBitmapPixels(slot.get(), desktop.get());
  std::unique_ptr<Desktop> old = std::move(slot);
  slot = std::move(desktop);
  if (old) old->setDisplayChangeHandler(nullptr);
  old.reset();
  invalidateMonitorCache();
  detail::resetMonitorHandles();
  detail::resetCursorCache();
  if (slot) slot->setDisplayChangeHandler([] { detail::broadcastDisplayChange(); });
}

// The X11 backend; on a Wayland session, where X clients cannot read the screen, with the
// screen-cast module's screen around it, unless MAGNIFIER_NO_PORTAL keeps it to X11.
std::unique_ptr<Desktop> sessionDesktop() {
  std::unique_ptr<Desktop> desktop = createX11Desktop();
  if (!std::getenv("MAGNIFIER_NO_PORTAL") && onXwayland(desktop->monitors()))
    addPortalScreen(desktop);
  return desktop;
}

}  // namespace

Desktop& platformDesktop() {
  if (!installed()) adopt(sessionDesktop());
  return *installed();
}

void installDesktop(std::unique_ptr<Desktop> desktop) { adopt(std::move(desktop)); }

bool hasDesktop() { return installed() != nullptr; }

}  // namespace platform
