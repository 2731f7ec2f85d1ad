// Pixels onto a window: put straight into the native window by the system where it can, from
// the bitmap's own memory; through the toolkit's paint where it cannot. Also the system's
// answers a window host needs: the live place of a window and the event pump.
#include "platform/WindowPut.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Desktop.h"
#include "platform/Rects.h"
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

// Asks the host where the block goes, and cuts it to the visible parts there: false when it
// cannot be put.
bool askTarget(WindowHost& host, const RECT& block, PutScratch& scratch) {
  WindowHost::PutTarget& target = scratch.target;
  target.nativeWindow = 0;
  target.offset = POINT{0, 0};
  target.visible.clear();
  target.copies = false;
  if (!host.putTarget(block, target) || target.nativeWindow == 0) return false;
  clipInWindow(target, block, scratch.parts, scratch.clip);
  return true;
}

// Rows of a copy put at a time: a copy of the whole block would be a second picture of it.
constexpr int kCopyBytes = 256 * 1024;

// The block through copies in memory the system can put from, a band of rows at a time; each
// copy is given back after its put, which the system has then taken in order.
bool putCopies(std::uintptr_t window, const PixelSource& src, int srcX, int srcY, int x, int y,
               int w, int h, const std::vector<RootRect>& clip) {
  if (w <= 0 || h <= 0 || srcX < 0 || srcY < 0 || srcX + w > src.width || srcY + h > src.height)
    return false;
  const int band = std::max(1, kCopyBytes / (w * 4));
  for (int row = 0; row < h; row += band) {
    const int rows = std::min(band, h - row);
    PixelMemory memory = platformDesktop().allocatePixels(static_cast<std::size_t>(w) * 4 *
                                                          static_cast<std::size_t>(rows));
    if (!memory.data) return false;
    bool ok = memory.token != 0;
    if (ok) {
      for (int r = 0; r < rows; ++r) {
        const auto* from = reinterpret_cast<const std::uint8_t*>(src.data) +
                           static_cast<std::ptrdiff_t>(srcY + row + r) * src.stride;
        std::memcpy(memory.data + static_cast<std::size_t>(r) * static_cast<std::size_t>(w),
                    reinterpret_cast<const std::uint32_t*>(from) + srcX,
                    static_cast<std::size_t>(w) * 4);
      }
      ok = platformDesktop().putToWindow(window, {memory.data, w, rows, w * 4, memory.token}, 0, 0,
                                         x, y + row, w, rows, clip);
    }
    platformDesktop().freePixels(memory);
    if (!ok) return false;
  }
  return true;
}

bool putIntoWindow(WindowHost& host, const PixelSource& src, int srcX, int srcY, int x, int y,
                   int w, int h) {
  if (!hasDesktop()) return false;
  static thread_local PutScratch scratch;
  const RECT block{x, y, x + w, y + h};
  if (!askTarget(host, block, scratch)) return false;
  const WindowHost::PutTarget& target = scratch.target;
  if (src.token == 0 && !target.copies) return false;
  const int wx = x + target.offset.x, wy = y + target.offset.y;
  bool put = src.token != 0 && platformDesktop().putToWindow(target.nativeWindow, src, srcX, srcY,
                                                             wx, wy, w, h, scratch.clip);
  if (!put && target.copies)
    put = putCopies(target.nativeWindow, src, srcX, srcY, wx, wy, w, h, scratch.clip);
  if (!put) return false;
  host.putMade(scratch.parts);
  return true;
}

}  // namespace

bool showEnlargedInWindow(WindowHost& host, const Enlargement& enlargement, POINT shift,
                          const RECT& part) {
  if (enlargement.pixels.token == 0 || !hasDesktop() || isEmpty(part)) return false;
  static thread_local PutScratch scratch;
  const RECT block{part.left + shift.x, part.top + shift.y, part.right + shift.x,
                   part.bottom + shift.y};
  if (!askTarget(host, block, scratch)) return false;
  const WindowHost::PutTarget& target = scratch.target;
  const long long dx = static_cast<long long>(shift.x) + target.offset.x;
  const long long dy = static_cast<long long>(shift.y) + target.offset.y;
  if (!platformDesktop().putScaledToWindow(
          target.nativeWindow, enlargement.pixels, enlargement.originX + dx,
          enlargement.originY + dy, enlargement.zx, enlargement.zy, block.left + target.offset.x,
          block.top + target.offset.y, block.right - block.left, block.bottom - block.top,
          scratch.clip))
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
