// StretchBlt between memory DCs. Whole-number factors replicate pixels exactly (the zoom
// view's enlargement); any other ratio takes the nearest source pixel. Mirroring (negative
// sizes) is refused. The stretch mode does not matter: nothing here ever blends.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/Internal.h"
#include "platform/PixelLoops.h"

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

BOOL replicate(BitmapObject& dst, const BitmapObject& src, const Axis& ax, const Axis& ay,
               const RECT& box) {
  i64 zx = ax.dstLen / ax.srcLen, zy = ay.dstLen / ay.srcLen;
  i64 x0, x1, y0, y1;
  replicatedRange(ax, zx, src.width, box.left, box.right, x0, x1);
  replicatedRange(ay, zy, src.height, box.top, box.bottom, y0, y1);
  if (x1 <= x0 || y1 <= y0) return TRUE;
  i64 sx = ax.src + (x0 - ax.dst) / zx, sy = ay.src + (y0 - ay.dst) / zy;
  replicatePixels(src.row(static_cast<int>(sy)) + sx, src.stride,
                  dst.row(static_cast<int>(y0)) + x0, dst.stride, static_cast<int>(x1 - x0),
                  static_cast<int>(y1 - y0), static_cast<int>(zx), static_cast<int>(zy),
                  static_cast<int>((x0 - ax.dst) % zx), static_cast<int>((y0 - ay.dst) % zy));
  return TRUE;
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
  for (i64 d = lo; d < hi; ++d) map.push_back(static_cast<int>(a.src + nearestSource(a, d - a.dst) - first));
  return true;
}

BOOL resample(BitmapObject& dst, const BitmapObject& src, const Axis& ax, const Axis& ay,
              const RECT& box) {
  static auto* mapX = new std::vector<int>;
  static auto* mapY = new std::vector<int>;
  i64 x0, y0;
  if (!resampledRange(ax, src.width, box.left, box.right, x0, *mapX) ||
      !resampledRange(ay, src.height, box.top, box.bottom, y0, *mapY)) {
    return TRUE;
  }
  i64 sx = ax.src + nearestSource(ax, x0 - ax.dst), sy = ay.src + nearestSource(ay, y0 - ay.dst);
  resamplePixels(src.row(static_cast<int>(sy)) + sx, src.stride,
                 dst.row(static_cast<int>(y0)) + x0, dst.stride, static_cast<int>(mapX->size()),
                 static_cast<int>(mapY->size()), mapX->data(), mapY->data());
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

}  // namespace

BOOL StretchBlt(HDC dst, int xDst, int yDst, int wDst, int hDst, HDC src, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop) {
  if (wDst == wSrc && hDst == hSrc) return BitBlt(dst, xDst, yDst, wDst, hDst, src, xSrc, ySrc, rop);
  DcObject* d = findDc(dst);
  DcObject* s = findDc(src);
  if (!d || !s || (rop & ~(CAPTUREBLT | NOMIRRORBITMAP)) != SRCCOPY) return FALSE;
  if (wDst < 0 || hDst < 0 || wSrc < 0 || hSrc < 0) return FALSE;
  if (wDst == 0 || hDst == 0) return TRUE;
  if (wSrc == 0 || hSrc == 0) return FALSE;
  if (d->kind != DcKind::Memory || s->kind != DcKind::Memory) return FALSE;
  BitmapObject* db = findBitmap(d->bitmap);
  BitmapObject* sb = findBitmap(s->bitmap);
  if (!db || !sb) return FALSE;
  Axis ax{static_cast<i64>(xDst) + d->viewport.x, wDst, static_cast<i64>(xSrc) + s->viewport.x,
          wSrc};
  Axis ay{static_cast<i64>(yDst) + d->viewport.y, hDst, static_cast<i64>(ySrc) + s->viewport.y,
          hSrc};
  RECT box = drawableBox(*d, db);
  if (isEmpty(box)) return TRUE;
  std::unique_ptr<SourceCopy> copy;
  if (db == sb) copy = std::make_unique<SourceCopy>(*sb);
  const BitmapObject& source = copy ? copy->view : *sb;
  bool whole = wDst % wSrc == 0 && hDst % hSrc == 0;
  return whole ? replicate(*db, source, ax, ay, box) : resample(*db, source, ax, ay, box);
}
