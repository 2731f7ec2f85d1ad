// Regions on pixman: any union, intersection or difference of rectangles, as GDI has them.
#include <algorithm>
#include <limits>

#include "platform/TestHooks.h"
#include "platform/gdi/Gdi.h"

using namespace platform::detail;

namespace {

// pixman keeps a region as separate rectangles, so an L shape counts at least two and is complex.
int kindOf(pixman_region32_t* r) {
  int n = pixman_region32_n_rects(r);
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Coordinates are kept within +-2^30 so that no edge or width overflows 32 bits.
constexpr LONG kLimit = 1 << 30;

HRGN createRect(LONG left, LONG top, LONG right, LONG bottom) {
  for (LONG* v : {&left, &top, &right, &bottom}) *v = std::clamp(*v, -kLimit, kLimit);
  // Corners may come in either order: left 10 and right 4 become 4 to 10.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  RegionObject* r = nullptr;
  HRGN h = newRegion(r);
  // With no width or height the region stays empty as constructed, and the caller still gets a
  // live handle.
  if (left < right && top < bottom) {
    pixman_region32_init_rect(&r->region, left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top));
  }
  return h;
}

// dst may be the same region as a or b. False means that pixman failed or the mode is not one of
// these four.
bool combine(pixman_region32_t* dst, pixman_region32_t* a, pixman_region32_t* b, int mode) {
  switch (mode) {
    case RGN_AND:
      return pixman_region32_intersect(dst, a, b);
    case RGN_OR:
      return pixman_region32_union(dst, a, b);
    case RGN_DIFF:
      return pixman_region32_subtract(dst, a, b);
    case RGN_XOR: {
      pixman_region32_t ab, ba;
      pixman_region32_init(&ab);
      pixman_region32_init(&ba);
      // Both differences are taken before dst is written, so it may alias a source. For spans 0 to
      // 10 and 5 to 15 of equal height the result is 0 to 5 and 10 to 15. The temporaries are
      // freed on failure too.
      bool ok = pixman_region32_subtract(&ab, a, b) && pixman_region32_subtract(&ba, b, a) &&
                pixman_region32_union(dst, &ab, &ba);
      pixman_region32_fini(&ab);
      pixman_region32_fini(&ba);
      return ok;
    }
    default:
      return false;
  }
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return createRect(left, top, right, bottom);
}

HRGN CreateRectRgnIndirect(const RECT* rc) {
  if (!rc) return nullptr;
  return createRect(rc->left, rc->top, rc->right, rc->bottom);
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
  RegionObject* d = findRegion(dst);
  RegionObject* a = findRegion(src1);
  // dst must already be a live region, as its contents are replaced and no handle is made.
  if (!d || !a || mode < RGN_AND || mode > RGN_COPY) return RGN_ERROR;
  // A copy is handled before src2 is looked up, so src2 may be null for RGN_COPY.
  if (mode == RGN_COPY) {
    if (!pixman_region32_copy(&d->region, &a->region)) return RGN_ERROR;
    return kindOf(&d->region);
  }
  RegionObject* b = findRegion(src2);
  if (!b) return RGN_ERROR;
  if (!combine(&d->region, &a->region, &b->region, mode)) return RGN_ERROR;
  return kindOf(&d->region);
}

int OffsetRgn(HRGN rgn, int x, int y) {
  RegionObject* r = findRegion(rgn);
  if (!r) return RGN_ERROR;
  // An empty region has no edges to overflow, so any offset succeeds and leaves it as it is.
  if (pixman_region32_not_empty(&r->region)) {
    // A shift that would carry an edge past the 32-bit range is refused, region unchanged.
    const pixman_box32_t* e = pixman_region32_extents(&r->region);
    constexpr long long kMin = std::numeric_limits<std::int32_t>::min();
    constexpr long long kMax = std::numeric_limits<std::int32_t>::max();
    // The sums are 64-bit, so the test can't overflow itself. A right edge of 2^30 moved by 2^30
    // gives 2^31, one past the maximum, and is refused. Testing the low edges against the minimum
    // and the high ones against the maximum covers both directions.
    if (static_cast<long long>(e->x1) + x < kMin || static_cast<long long>(e->x2) + x > kMax ||
        static_cast<long long>(e->y1) + y < kMin || static_cast<long long>(e->y2) + y > kMax) {
      return RGN_ERROR;
    }
    pixman_region32_translate(&r->region, x, y);
  }
  return kindOf(&r->region);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  RegionObject* r = findRegion(rgn);
  // Right and bottom edges are outside: a span from 0 to 10 contains 9 but not 10.
  return r && pixman_region32_contains_point(&r->region, x, y, nullptr) ? TRUE : FALSE;
}

int GetRgnBox(HRGN rgn, LPRECT rc) {
  RegionObject* r = findRegion(rgn);
  if (!r || !rc) return RGN_ERROR;
  if (!pixman_region32_not_empty(&r->region)) {
    *rc = {0, 0, 0, 0};
    return NULLREGION;
  }
  // The extents are the bounding box of all rectangles, so for a complex region the box also
  // covers gaps.
  const pixman_box32_t* e = pixman_region32_extents(&r->region);
  *rc = {e->x1, e->y1, e->x2, e->y2};
  return kindOf(&r->region);
}

BOOL EqualRgn(HRGN a, HRGN b) {
  RegionObject* ra = findRegion(a);
  RegionObject* rb = findRegion(b);
  if (!ra || !rb) return FALSE;
  bool emptyA = !pixman_region32_not_empty(&ra->region);
  bool emptyB = !pixman_region32_not_empty(&rb->region);
  // Empty regions are settled here because they can carry different leftover extents, which
  // pixman's comparison would see as unequal.
  if (emptyA || emptyB) return emptyA == emptyB ? TRUE : FALSE;
  return pixman_region32_equal(&ra->region, &rb->region) ? TRUE : FALSE;
}

int PlatformGetRegionRects(HRGN rgn, RECT* out, int max) {
  RegionObject* r = findRegion(rgn);
  if (!r) return 0;
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(&r->region, &n);
  // Writes at most max rectangles but returns the full count: with 5 rectangles and max 3, three
  // are filled and 5 is returned. A null out therefore just asks for the count.
  for (int i = 0; i < n && i < max && out; ++i) {
    out[i] = {boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2};
  }
  return n;
}
