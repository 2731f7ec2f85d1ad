// BitBlt and StretchBlt: between memory DCs, from the display (a capture) and onto windows.
// Every block is clipped to both bitmaps and the destination's clip box in 64-bit arithmetic
// before a pixel is touched; pixels whose source lies outside the source keep their value.
#include <algorithm>
#include <limits>
#include <vector>

#include "platform/ScreenCoords.h"
#include "platform/WindowPut.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/PixelLoops.h"

using namespace platform::detail;

namespace {

using i64 = long long;

constexpr DWORD kRopFlags = CAPTUREBLT | NOMIRRORBITMAP;

// A clipped block: destination device (x, y), size, and the source device point of (x, y).
struct Block {
  i64 x = 0, y = 0, w = 0, h = 0;
  i64 sx = 0, sy = 0;
  bool empty() const { return w <= 0 || h <= 0; }
};

// The destination block (dx, dy, w, h) cut to box, with the source point moving along.
Block clipToDestination(i64 dx, i64 dy, i64 w, i64 h, i64 sx, i64 sy, const RECT& box) {
  i64 x0 = std::max<i64>(dx, box.left), y0 = std::max<i64>(dy, box.top);
  i64 x1 = std::min<i64>(dx + w, box.right), y1 = std::min<i64>(dy + h, box.bottom);
  return {x0, y0, x1 - x0, y1 - y0, sx + (x0 - dx), sy + (y0 - dy)};
}

// Cuts the block further so that its source lies inside a w x h source.
Block clipToSource(Block b, i64 srcW, i64 srcH) {
  i64 cutL = std::max<i64>(0, -b.sx), cutT = std::max<i64>(0, -b.sy);
  b.x += cutL, b.sx += cutL, b.w -= cutL;
  b.y += cutT, b.sy += cutT, b.h -= cutT;
  b.w = std::min(b.w, srcW - b.sx);
  b.h = std::min(b.h, srcH - b.sy);
  return b;
}

std::vector<std::uint32_t>& scratch(std::size_t pixels) {
  static auto* buffer = new std::vector<std::uint32_t>;
  if (buffer->size() < pixels) buffer->resize(pixels);
  return *buffer;
}

BOOL captureInto(BitmapObject& dst, const Block& b, DWORD rop) {
  POINT origin = platform::primaryOrigin();
  i64 rx = b.sx + origin.x, ry = b.sy + origin.y;
  // The root has no negative coordinates: only the part from 0 on can be read, and a block
  // starting far beyond any root reads nothing (this also keeps the backend's sums in range).
  Block r = clipToSource({b.x, b.y, b.w, b.h, rx, ry}, std::numeric_limits<int>::max() / 2,
                         std::numeric_limits<int>::max() / 2);
  if (r.empty()) return FALSE;
  platform::Desktop& desktop = platform::platformDesktop();
  // Nothing of the block on the root: nothing to read, as the backend would answer.
  if (r.sx >= desktop.rootWidth() || r.sy >= desktop.rootHeight()) return FALSE;
  auto layered =
      rop & CAPTUREBLT ? platform::CaptureLayered::Include : platform::CaptureLayered::Exclude;
  // Usually only recorded: carried out where the bitmap is read, and only there.
  RECT area{static_cast<LONG>(r.x), static_cast<LONG>(r.y), static_cast<LONG>(r.x + r.w),
            static_cast<LONG>(r.y + r.h)};
  if (DeferredPixels::recordCapture(dst, area, r.sx, r.sy, layered)) return TRUE;
  int w = static_cast<int>(r.w), h = static_cast<int>(r.h);
  std::uint32_t* block = dst.row(static_cast<int>(r.y)) + r.x;
  // A recorded fill or enlargement survives where the capture writes nothing: outside the
  // root, or all of the bitmap when the capture fails.
  bool whole = r.x == 0 && r.y == 0 && r.w == dst.width && r.h == dst.height &&
               r.sx + r.w <= desktop.rootWidth() && r.sy + r.h <= desktop.rootHeight();
  if (!whole || dst.stride <= 0 || dst.deferred.capturing()) DeferredPixels::settleAll(dst);
  bool ok;
  if (dst.stride > 0) {
    std::uintptr_t token = backendToken(dst);
    platform::PixelTarget target{block, w, h, static_cast<int>(dst.stride), token};
    ok = desktop.capture(static_cast<int>(r.sx), static_cast<int>(r.sy), target, layered);
  } else {
    // Bottom-up rows: the backend writes top-down, so through a buffer.
    std::vector<std::uint32_t>& buffer = scratch(static_cast<std::size_t>(w) * h);
    copyPixels(block, dst.stride, buffer.data(), w * 4, w, h, false);
    platform::PixelTarget target{buffer.data(), w, h, w * 4, 0};
    ok = desktop.capture(static_cast<int>(r.sx), static_cast<int>(r.sy), target, layered);
    copyPixels(buffer.data(), w * 4, block, dst.stride, w, h, false);
  }
  DeferredPixels::capturedAtOnce(dst, ok);
  return ok ? TRUE : FALSE;
}

BOOL blitToWindow(const DcObject& dc, const BitmapObject& src, Block b) {
  platform::WindowHost* host = platform::windowHost(dc.hwnd);
  if (!host) return FALSE;
  b = clipToSource(b, src.width, src.height);
  if (b.empty()) return TRUE;
  int w = static_cast<int>(b.w), h = static_cast<int>(b.h);
  int sx = static_cast<int>(b.sx), sy = static_cast<int>(b.sy);
  if (src.stride > 0) {
    std::uintptr_t token = backendToken(src);
    showInWindow(*host, {src.row(0), src.width, src.height, static_cast<int>(src.stride), token},
                 sx, sy, static_cast<int>(b.x), static_cast<int>(b.y), w, h);
    return TRUE;
  }
  std::vector<std::uint32_t>& buffer = scratch(static_cast<std::size_t>(w) * h);
  copyPixels(src.row(sy) + sx, src.stride, buffer.data(), w * 4, w, h, false);
  showInWindow(*host, {buffer.data(), w, h, w * 4}, 0, 0, static_cast<int>(b.x),
               static_cast<int>(b.y), w, h);
  return TRUE;
}

// Onto a window from a bitmap whose enlargement `stretch` is recorded: the enlarged part
// enlarged by the system in the window, the rest from the bitmap's memory, which holds its
// pixels there. False when the system cannot; then nothing was shown.
bool blitEnlargedToWindow(const DcObject& dc, const BitmapObject& src,
                          const PendingStretch& stretch, Block b) {
  platform::WindowHost* host = platform::windowHost(dc.hwnd);
  if (!host || src.stride <= 0) return false;
  b = clipToSource(b, src.width, src.height);
  if (b.empty()) return false;
  const RECT block{static_cast<LONG>(b.sx), static_cast<LONG>(b.sy), static_cast<LONG>(b.sx + b.w),
                   static_cast<LONG>(b.sy + b.h)};
  const RECT enlarged = intersect(block, stretch.area);
  const POINT shift{static_cast<LONG>(b.x - b.sx), static_cast<LONG>(b.y - b.sy)};
  // Source pixels still to be copied back from the picture shown are copied only if read.
  BitmapObject* source = findBitmap(stretch.source);
  const bool restoring = source && source->deferred.restoring();
  auto restore = [](void* bitmap) {
    DeferredPixels::settleRestore(*static_cast<BitmapObject*>(bitmap));
  };
  if (!showEnlargedInWindow(*host, stretch, shift, enlarged, restoring ? +restore : nullptr, source,
                            restoring && source->deferred.restoresShown()))
    return false;
  static auto* rest = new std::vector<RECT>;  // kept from one put to the next
  rest->clear();
  subtract(block, enlarged, *rest);
  for (const RECT& r : *rest) {
    showInWindow(
        *host, {src.row(0), src.width, src.height, static_cast<int>(src.stride), backendToken(src)},
        r.left, r.top, r.left + shift.x, r.top + shift.y, r.right - r.left, r.bottom - r.top);
  }
  return true;
}

BOOL copyBetweenBitmaps(BitmapObject& dst, BitmapObject& src, Block b) {
  b = clipToSource(b, src.width, src.height);
  if (b.empty()) return TRUE;
  DeferredPixels::settleRect(src, {static_cast<LONG>(b.sx), static_cast<LONG>(b.sy),
                                   static_cast<LONG>(b.sx + b.w), static_cast<LONG>(b.sy + b.h)});
  DeferredPixels::settleOutside(dst, {static_cast<LONG>(b.x), static_cast<LONG>(b.y),
                                      static_cast<LONG>(b.x + b.w), static_cast<LONG>(b.y + b.h)});
  bool downward = &dst == &src && b.y > b.sy;
  copyPixels(src.row(static_cast<int>(b.sy)) + b.sx, src.stride,
             dst.row(static_cast<int>(b.y)) + b.x, dst.stride, static_cast<int>(b.w),
             static_cast<int>(b.h), downward);
  return TRUE;
}

BOOL fillRop(HDC dst, int x, int y, int cx, int cy, DWORD op) {
  auto sat = [](i64 v) {
    return static_cast<LONG>(
        std::clamp<i64>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
  };
  RECT rc{x, y, sat(static_cast<i64>(x) + cx), sat(static_cast<i64>(y) + cy)};
  return fillDc(dst, rc, op == BLACKNESS ? 0u : 0xFFFFFFu) ? TRUE : FALSE;
}

}  // namespace

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
  DcObject* d = findDc(dst);
  DWORD op = rop & ~kRopFlags;
  if (!d || cx < 0 || cy < 0) return FALSE;
  if (op == BLACKNESS || op == WHITENESS) return fillRop(dst, x, y, cx, cy, op);
  DcObject* s = findDc(src);
  if (!s || op != SRCCOPY) return FALSE;
  if (cx == 0 || cy == 0) return TRUE;
  BitmapObject* db = d->kind == DcKind::Memory ? findBitmap(d->bitmap) : nullptr;
  BitmapObject* sb = s->kind == DcKind::Memory ? findBitmap(s->bitmap) : nullptr;
  if (db) DeferredPixels::settleReaders(*db);
  if (sb) DeferredPixels::settleReaders(*sb);
  Block b =
      clipToDestination(static_cast<i64>(x) + d->viewport.x, static_cast<i64>(y) + d->viewport.y,
                        cx, cy, static_cast<i64>(x1) + s->viewport.x,
                        static_cast<i64>(y1) + s->viewport.y, drawableBox(*d, db));
  if (d->kind == DcKind::Memory && s->kind == DcKind::Display) {
    return !db ? FALSE : b.empty() ? TRUE : captureInto(*db, b, rop);
  }
  if (!sb) return FALSE;
  if (d->kind == DcKind::Window) {
    if (b.empty()) return TRUE;
    const PendingStretch* enlargement = sb->deferred.enlargement();
    if (enlargement && blitEnlargedToWindow(*d, *sb, *enlargement, b)) return TRUE;
    DeferredPixels::settleAll(*sb);
    return blitToWindow(*d, *sb, b);
  }
  if (!db) return FALSE;
  return copyBetweenBitmaps(*db, *sb, b);
}
