// Pixels onto a window: put straight into the native window by the system where it can, from
// the bitmap's own memory; through the toolkit's paint where it cannot. Also the system's
// answers a window host needs: the live place of a window and the event pump.
#include <vector>

#include "platform/Internal.h"
#include "platform/ScreenCoords.h"
#include "platform/WindowHost.h"

namespace platform::detail {

namespace {

// The parts of target.visible inside block, and the same moved into the native window's
// coordinates.
void clipInWindow(const WindowHost::PutTarget& target, const RECT& block, std::vector<RECT>& parts,
                  std::vector<RootRect>& clip) {
  parts.clear();
  clip.clear();
  for (const RECT& r : target.visible) {
    RECT part = intersect(r, block);
    if (isEmpty(part)) continue;
    parts.push_back(part);
    clip.push_back({part.left + target.offset.x, part.top + target.offset.y, part.right - part.left,
                    part.bottom - part.top});
  }
}

// What a put works with, kept from one put to the next (puts come from the thread of the
// windows, one at a time): a put every tick allocates nothing.
struct PutScratch {
  WindowHost::PutTarget target;
  std::vector<RECT> parts;
  std::vector<RootRect> clip;
};

bool putIntoWindow(WindowHost& host, const PixelSource& src, int srcX, int srcY, int x, int y,
                   int w, int h) {
  if (src.token == 0 || !hasDesktop()) return false;
  static thread_local PutScratch scratch;
  const RECT block{x, y, x + w, y + h};
  WindowHost::PutTarget& target = scratch.target;
  target.nativeWindow = 0;
  target.offset = POINT{0, 0};
  target.visible.clear();
  if (!host.putTarget(block, target) || target.nativeWindow == 0) return false;
  clipInWindow(target, block, scratch.parts, scratch.clip);
  if (!platformDesktop().putToWindow(target.nativeWindow, src, srcX, srcY, x + target.offset.x,
                                     y + target.offset.y, w, h, scratch.clip))
    return false;
  host.putMade(scratch.parts);
  return true;
}

}  // namespace

bool showEnlargedInWindow(WindowHost& host, const PendingStretch& stretch, POINT shift,
                          const RECT& part) {
  if (stretch.pixels.token == 0 || !hasDesktop() || isEmpty(part)) return false;
  static thread_local PutScratch scratch;
  const RECT block{part.left + shift.x, part.top + shift.y, part.right + shift.x,
                   part.bottom + shift.y};
  WindowHost::PutTarget& target = scratch.target;
  target.nativeWindow = 0;
  target.offset = POINT{0, 0};
  target.visible.clear();
  if (!host.putTarget(block, target) || target.nativeWindow == 0) return false;
  clipInWindow(target, block, scratch.parts, scratch.clip);
  const long long dx = static_cast<long long>(shift.x) + target.offset.x;
  const long long dy = static_cast<long long>(shift.y) + target.offset.y;
  if (!platformDesktop().putScaledToWindow(
          target.nativeWindow, stretch.pixels, stretch.originX + dx, stretch.originY + dy,
          stretch.zx, stretch.zy, block.left + target.offset.x, block.top + target.offset.y,
          block.right - block.left, block.bottom - block.top, scratch.clip))
    return false;
  host.putMade(scratch.parts);
  return true;
}

void showInWindow(WindowHost& host, const PixelSource& src, int srcX, int srcY, int x, int y, int w,
                  int h) {
  if (!putIntoWindow(host, src, srcX, srcY, x, y, w, h))
    host.paintPixels(src, srcX, srcY, x, y, w, h);
}

}  // namespace platform::detail

namespace platform {

bool liveClientOrigin(HWND hwnd, POINT& origin) {
  WindowHost* host = windowHost(hwnd);
  if (!host || !hasDesktop()) return false;
  std::uintptr_t id = host->nativeWindowId();
  int x = 0, y = 0;
  if (id == 0 || !platformDesktop().windowRootOrigin(id, x, y)) return false;
  origin = rootToScreen(x, y);
  return true;
}

int displayEventFd() { return platformDesktop().eventFd(); }

void processDisplayEvents() { platformDesktop().processEvents(); }

}  // namespace platform
