// StretchBlt between memory DCs, and from a memory DC onto a window. Whole-number factors replicate
// pixels exactly (the zoom view's enlargement); any other ratio takes the nearest source pixel.
// Mirroring (negative sizes) is refused. The stretch mode does not matter: nothing here ever
// blends.
#include <algorithm>
#include <vector>

#include "platform/WindowPut.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/PixelLoops.h"

using namespace platform::detail;

namespace {

using i64 = long long;

// One axis of a stretch: destination start and length, source start and length.
struct Axis {
  i64 dst = 0, dstLen = 0, src = 0, srcLen = 0;
};

// The destination interval [lo, hi) of an axis whose source lies inside [0, limit) and whose
// destination lies inside [boxLo, boxHi), for a whole-number factor z.
void replicatedRange(const Axis& a, i64 z, i64 limit, i64 boxLo, i64 boxHi, i64& lo, i64& hi) {
  i64 s0 = std::max<i64>(a.src, 0), s1 = std::min<i64>(a.src + a.srcLen, limit);
  lo = std::max({a.dst + (s0 - a.src) * z, a.dst, boxLo});
  hi = std::min({a.dst + (s1 - a.src) * z, a.dst + a.dstLen, boxHi});
}

// Both stretch loops write into dst within box and report the device rectangle they wrote.
RECT replicate(BitmapObject& dst, const BitmapObject& src, const Axis& ax, const Axis& ay,
               const RECT& box) {
  i64 zx = ax.dstLen / ax.srcLen, zy = ay.dstLen / ay.srcLen;
  i64 x0, x1, y0, y1;
  replicatedRange(ax, zx, src.width, box.left, box.right, x0, x1);
  replicatedRange(ay, zy, src.height, box.top, box.bottom, y0, y1);
  if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
  i64 sx = ax.src + (x0 - ax.dst) / zx, sy = ay.src + (y0 - ay.dst) / zy;
  replicatePixels(src.row(static_cast<int>(sy)) + sx, src.stride,
                  dst.row(static_cast<int>(y0)) + x0, dst.stride, static_cast<int>(x1 - x0),
                  static_cast<int>(y1 - y0), static_cast<int>(zx), static_cast<int>(zy),
                  static_cast<int>((x0 - ax.dst) % zx), static_cast<int>((y0 - ay.dst) % zy));
  return {static_cast<LONG>(x0), static_cast<LONG>(y0), static_cast<LONG>(x1),
          static_cast<LONG>(y1)};
}

// Nearest source index of destination offset i, relative to the axis' source start.
i64 nearestSource(const Axis& a, i64 i) { return (2 * i + 1) * a.srcLen / (2 * a.dstLen); }

// Destination interval of an axis (inside [boxLo, boxHi)) whose nearest source is inside
// [0, limit), and the source indices of its positions.
bool resampledRange(const Axis& a, i64 limit, i64 boxLo, i64 boxHi, i64& lo,
                    std::vector<int>& map) {
  lo = std::max(a.dst, boxLo);
  i64 hi = std::min(a.dst + a.dstLen, boxHi);
  while (lo < hi && a.src + nearestSource(a, lo - a.dst) < 0) ++lo;
  while (hi > lo && a.src + nearestSource(a, hi - 1 - a.dst) >= limit) --hi;
  map.clear();
  if (hi <= lo) return false;
  i64 first = a.src + nearestSource(a, lo - a.dst);
  for (i64 d = lo; d < hi; ++d) {
    map.push_back(static_cast<int>(a.src + nearestSource(a, d - a.dst) - first));
  }
  return true;
}

RECT resample(BitmapObject& dst, const BitmapObject& src, const Axis& ax, const Axis& ay,
              const RECT& box) {
  static auto* mapX = new std::vector<int>;
  static auto* mapY = new std::vector<int>;
  i64 x0, y0;
  if (!resampledRange(ax, src.width, box.left, box.right, x0, *mapX) ||
      !resampledRange(ay, src.height, box.top, box.bottom, y0, *mapY)) {
    return {0, 0, 0, 0};
  }
  i64 sx = ax.src + nearestSource(ax, x0 - ax.dst), sy = ay.src + nearestSource(ay, y0 - ay.dst);
  resamplePixels(src.row(static_cast<int>(sy)) + sx, src.stride, dst.row(static_cast<int>(y0)) + x0,
                 dst.stride, static_cast<int>(mapX->size()), static_cast<int>(mapY->size()),
                 mapX->data(), mapY->data());
  return {static_cast<LONG>(x0), static_cast<LONG>(y0),
          static_cast<LONG>(x0 + static_cast<i64>(mapX->size())),
          static_cast<LONG>(y0 + static_cast<i64>(mapY->size()))};
}

RECT stretch(BitmapObject& dst, const BitmapObject& src, const Axis& ax, const Axis& ay,
             const RECT& box) {
  bool whole = ax.dstLen % ax.srcLen == 0 && ay.dstLen % ay.srcLen == 0;
  return whole ? replicate(dst, src, ax, ay, box) : resample(dst, src, ax, ay, box);
}

// Larger window blits than this are refused rather than buffered.
constexpr i64 kMaxWindowPixels = i64{1} << 26;

// Onto a window: stretched into a buffer the size of the visible destination, then shown.
BOOL stretchToWindow(const DcObject& d, const BitmapObject& src, Axis ax, Axis ay) {
  platform::WindowHost* host = platform::windowHost(d.hwnd);
  if (!host) return FALSE;
  RECT box = drawableBox(d, nullptr);
  i64 x0 = std::max<i64>(ax.dst, box.left), x1 = std::min<i64>(ax.dst + ax.dstLen, box.right);
  i64 y0 = std::max<i64>(ay.dst, box.top), y1 = std::min<i64>(ay.dst + ay.dstLen, box.bottom);
  if (x1 <= x0 || y1 <= y0) return TRUE;
  if ((x1 - x0) * (y1 - y0) > kMaxWindowPixels) return FALSE;
  int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
  BitmapObject buffer;
  buffer.width = w;
  buffer.height = h;
  buffer.stride = static_cast<std::ptrdiff_t>(w) * 4;
  buffer.top = reinterpret_cast<std::uint8_t*>(pixels.data());
  ax.dst -= x0;
  ay.dst -= y0;
  RECT done = stretch(buffer, src, ax, ay, RECT{0, 0, w, h});
  if (isEmpty(done)) return TRUE;
  showInWindow(*host, {pixels.data(), w, h, w * 4}, done.left, done.top,
               static_cast<int>(x0 + done.left), static_cast<int>(y0 + done.top),
               done.right - done.left, done.bottom - done.top);
  return TRUE;
}

// A stretch within one bitmap reads a copy of it, so that no source pixel is overwritten
// before it is read.
struct SourceCopy {
  std::vector<std::uint32_t> pixels;
  BitmapObject view;
  explicit SourceCopy(const BitmapObject& b)
      : pixels(static_cast<std::size_t>(b.width) * b.height) {
    view.width = b.width;
    view.height = b.height;
    view.stride = static_cast<std::ptrdiff_t>(b.width) * 4;
    view.top = reinterpret_cast<std::uint8_t*>(pixels.data());
    copyPixels(b.row(0), b.stride, pixels.data(), view.stride, b.width, b.height, false);
  }
};

// The source pixels the stretch may read: its source rectangle cut to the bitmap.
RECT sourcePart(const BitmapObject& src, const Axis& ax, const Axis& ay) {
  auto cut = [](i64 lo, i64 len, i64 limit, LONG& from, LONG& to) {
    from = static_cast<LONG>(std::clamp<i64>(lo, 0, limit));
    to = static_cast<LONG>(std::clamp<i64>(lo + len, 0, limit));
  };
  RECT r;
  cut(ax.src, ax.srcLen, src.width, r.left, r.right);
  cut(ay.src, ay.srcLen, src.height, r.top, r.bottom);
  return r;
}

// A whole-number enlargement recorded instead of written, where it may be: the part of box it
// covers, or false.
bool recordReplication(HBITMAP dstHandle, BitmapObject& dst, HBITMAP srcHandle, BitmapObject& src,
                       const BitmapObject& reader, const Axis& ax, const Axis& ay, const RECT& box,
                       RECT& done) {
  if (ax.dstLen % ax.srcLen != 0 || ay.dstLen % ay.srcLen != 0) return false;
  i64 zx = ax.dstLen / ax.srcLen, zy = ay.dstLen / ay.srcLen;
  if (zx > 1 << 16 || zy > 1 << 16) return false;
  i64 x0, x1, y0, y1;
  replicatedRange(ax, zx, reader.width, box.left, box.right, x0, x1);
  replicatedRange(ay, zy, reader.height, box.top, box.bottom, y0, y1);
  if (x1 <= x0 || y1 <= y0) return false;
  PendingStretch p;
  p.source = srcHandle;
  p.pixels = {reader.row(0), reader.width, reader.height, static_cast<int>(reader.stride),
              backendToken(src)};
  p.originX = ax.dst - ax.src * zx;
  p.originY = ay.dst - ay.src * zy;
  p.zx = static_cast<int>(zx);
  p.zy = static_cast<int>(zy);
  p.area = {static_cast<LONG>(x0), static_cast<LONG>(y0), static_cast<LONG>(x1),
            static_cast<LONG>(y1)};
  if (!DeferredPixels::recordStretch(dstHandle, dst, src, p)) return false;
  done = p.area;
  return true;
}

// Reads only that part of the source, so that a capture recorded for it is carried out there
// and nowhere else.
RECT stretchFromPart(HBITMAP dstHandle, BitmapObject& dst, HBITMAP srcHandle, BitmapObject& src,
                     Axis ax, Axis ay, const RECT& box) {
  RECT part = sourcePart(src, ax, ay);
  if (isEmpty(part)) return stretch(dst, src, ax, ay, box);  // reads nothing
  BitmapObject reader = DeferredPixels::readerOf(src, part);
  ax.src -= part.left;
  ay.src -= part.top;
  RECT done;
  if (recordReplication(dstHandle, dst, srcHandle, src, reader, ax, ay, box, done)) return done;
  return stretch(dst, reader, ax, ay, box);
}

}  // namespace

BOOL StretchBlt(HDC dst, int xDst, int yDst, int wDst, int hDst, HDC src, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop) {
  if (wDst == wSrc && hDst == hSrc) {
    return BitBlt(dst, xDst, yDst, wDst, hDst, src, xSrc, ySrc, rop);
  }
  DcObject* d = findDc(dst);
  DcObject* s = findDc(src);
  if (!d || !s || (rop & ~(CAPTUREBLT | NOMIRRORBITMAP)) != SRCCOPY) return FALSE;
  if (wDst < 0 || hDst < 0 || wSrc < 0 || hSrc < 0) return FALSE;
  if (wDst == 0 || hDst == 0) return TRUE;
  if (wSrc == 0 || hSrc == 0) return FALSE;
  if (d->kind == DcKind::Display || s->kind != DcKind::Memory) return FALSE;
  BitmapObject* db = d->kind == DcKind::Memory ? findBitmap(d->bitmap) : nullptr;
  BitmapObject* sb = findBitmap(s->bitmap);
  if (db) DeferredPixels::settleReaders(*db);
  if (sb) DeferredPixels::settleReaders(*sb);
  if (!sb || (!db && d->kind == DcKind::Memory)) return FALSE;
  Axis ax{static_cast<i64>(xDst) + d->viewport.x, wDst, static_cast<i64>(xSrc) + s->viewport.x,
          wSrc};
  Axis ay{static_cast<i64>(yDst) + d->viewport.y, hDst, static_cast<i64>(ySrc) + s->viewport.y,
          hSrc};
  if (!db) {
    DeferredPixels::settleAll(*sb);
    return stretchToWindow(*d, *sb, ax, ay);
  }
  RECT box = drawableBox(*d, db);
  if (isEmpty(box)) return TRUE;
  if (db->deferred.capturing() || db->deferred.stretching() || db->deferred.restoring())
    DeferredPixels::settleAll(*db);
  RECT done;
  if (db == sb) {
    DeferredPixels::settleAll(*sb);
    SourceCopy copy(*sb);
    done = stretch(*db, copy.view, ax, ay, box);
  } else {
    done = stretchFromPart(d->bitmap, *db, s->bitmap, *sb, ax, ay, box);
  }
  DeferredPixels::settleFillAround(*db, done);  // the stretch never reads its destination
  return TRUE;
}
