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
  target.unseen = false;
  target.nativeWindow = 0;
  target.offset = POINT{0, 0};
  target.visible.clear();
  target.copies = false;
  target.keeps = false;
  if (!host.putTarget(block, target)) return false;
  if (target.unseen) return true;
  if (target.nativeWindow == 0) return false;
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

// The last enlarged put into a window, kept so that a put of the same picture into the same
// place can be left out: where it went, and a copy of the source pixels it showed. A
// still screen then costs no put, and on a cast monitor no frame.
struct ShownPicture {
  bool valid = false;
  std::uintptr_t window = 0;
  long long originX = 0, originY = 0;
  int zx = 1, zy = 1;
  RECT block{0, 0, 0, 0};  // window coordinates
  std::vector<RootRect> clip;
  PixelSource pixels;               // where the source pixels were
  RECT source{0, 0, 0, 0};          // the source pixels the put read
  std::vector<std::uint32_t> copy;  // and what they were, row after row
};

ShownPicture& shownPicture() {
  static auto* shown = new ShownPicture;
  return *shown;
}

bool g_keepNext = true;  // the next enlarged put keeps its picture

// The source pixels that window block `b` shows of an enlargement with the origin (ox, oy)
// in window coordinates: empty when some lie outside the source.
RECT sourceOf(const RECT& b, long long ox, long long oy, int zx, int zy, const PixelSource& px) {
  auto floorDiv = [](long long a, int d) { return a >= 0 ? a / d : -((-a + d - 1) / d); };
  const long long l = floorDiv(b.left - ox, zx), t = floorDiv(b.top - oy, zy);
  const long long r = floorDiv(b.right - 1 - ox, zx) + 1, bo = floorDiv(b.bottom - 1 - oy, zy) + 1;
  if (l < 0 || t < 0 || r > px.width || bo > px.height || l >= r || t >= bo) return {0, 0, 0, 0};
  return {static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(bo)};
}

const std::uint32_t* sourceRow(const PixelSource& px, const RECT& s, int y) {
  return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(px.data) +
                                                static_cast<std::ptrdiff_t>(y) * px.stride) +
         s.left;
}

// Whether the source pixels are those of the copy.
bool sameAsCopy(const ShownPicture& shown) {
  const RECT& s = shown.source;
  const std::size_t w = static_cast<std::size_t>(s.right - s.left);
  const std::uint32_t* copy = shown.copy.data();
  for (int y = s.top; y < s.bottom; ++y, copy += w)
    if (std::memcmp(sourceRow(shown.pixels, s, y), copy, w * 4) != 0) return false;
  return true;
}

void takeCopy(ShownPicture& shown) {
  const RECT& s = shown.source;
  const std::size_t w = static_cast<std::size_t>(s.right - s.left);
  shown.copy.resize(w * static_cast<std::size_t>(s.bottom - s.top));
  std::uint32_t* copy = shown.copy.data();
  for (int y = s.top; y < s.bottom; ++y, copy += w)
    std::memcpy(copy, sourceRow(shown.pixels, s, y), w * 4);
}

bool samePlace(const ShownPicture& shown, std::uintptr_t window, const Enlargement& e, long long ox,
               long long oy, const RECT& block, const std::vector<RootRect>& clip) {
  return shown.valid && shown.window == window && shown.originX == ox && shown.originY == oy &&
         shown.zx == e.zx && shown.zy == e.zy && shown.block.left == block.left &&
         shown.block.top == block.top && shown.block.right == block.right &&
         shown.block.bottom == block.bottom && shown.clip == clip &&
         shown.pixels.data == e.pixels.data && shown.pixels.stride == e.pixels.stride &&
         shown.pixels.width == e.pixels.width && shown.pixels.height == e.pixels.height;
}

bool putIntoWindow(WindowHost& host, const PixelSource& src, int srcX, int srcY, int x, int y,
                   int w, int h) {
  if (!hasDesktop()) return false;
  shownPicture().valid = false;  // other pixels may go over the picture kept
  static thread_local PutScratch scratch;
  const RECT block{x, y, x + w, y + h};
  if (!askTarget(host, block, scratch)) return false;
  const WindowHost::PutTarget& target = scratch.target;
  if (target.unseen) return true;  // shown by the next paint of the window, when it shows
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
                          const RECT& part, void (*settle)(void*), void* settleWith, bool shown) {
  if (enlargement.pixels.token == 0 || !hasDesktop() || isEmpty(part)) return false;
  static thread_local PutScratch scratch;
  const RECT block{part.left + shift.x, part.top + shift.y, part.right + shift.x,
                   part.bottom + shift.y};
  if (!askTarget(host, block, scratch)) return false;
  const WindowHost::PutTarget& target = scratch.target;
  if (target.unseen) {
    // The recorded enlargement is not settled: it is made only if the window shows again
    // before the next picture replaces it (the capture it reads was made when it was recorded).
    shownPicture().valid = false;
    return true;
  }
  const long long dx = static_cast<long long>(shift.x) + target.offset.x;
  const long long dy = static_cast<long long>(shift.y) + target.offset.y;
  const long long ox = enlargement.originX + dx, oy = enlargement.originY + dy;
  const RECT inWindow{block.left + target.offset.x, block.top + target.offset.y,
                      block.right + target.offset.x, block.bottom + target.offset.y};
  ShownPicture& last = shownPicture();
  const bool place =
      target.keeps &&
      samePlace(last, target.nativeWindow, enlargement, ox, oy, inWindow, scratch.clip) &&
      platformDesktop().showsLastPut(target.nativeWindow);
  if (place && shown) return true;  // the window shows these pixels already
  if (settle) settle(settleWith);
  const bool again = place && sameAsCopy(last);
  if (again) return true;  // the window shows these pixels already
  last.valid = false;
  if (!platformDesktop().putScaledToWindow(target.nativeWindow, enlargement.pixels, ox, oy,
                                           enlargement.zx, enlargement.zy, inWindow.left,
                                           inWindow.top, inWindow.right - inWindow.left,
                                           inWindow.bottom - inWindow.top, scratch.clip))
    return false;
  host.putMade(scratch.parts);
  const bool keep = g_keepNext;
  g_keepNext = true;
  last.source = sourceOf(inWindow, ox, oy, enlargement.zx, enlargement.zy, enlargement.pixels);
  if (keep && !isEmpty(last.source)) {
    last.window = target.nativeWindow;
    last.originX = ox;
    last.originY = oy;
    last.zx = enlargement.zx;
    last.zy = enlargement.zy;
    last.block = inWindow;
    last.clip = scratch.clip;
    last.pixels = enlargement.pixels;
    takeCopy(last);
    last.valid = true;
  }
  return true;
}

void keepShownPicture(bool keep) { g_keepNext = keep; }

const std::uint32_t* shownCopyOf(const std::uint32_t* data, int w, int h) {
  const ShownPicture& shown = shownPicture();
  const RECT& s = shown.source;
  if (!shown.valid || shown.pixels.data != data || shown.pixels.stride != w * 4 || s.left != 0 ||
      s.top != 0 || s.right != w || s.bottom != h)
    return nullptr;
  return shown.copy.data();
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
