// Fills, captures and enlargements recorded for a bitmap and carried out where something reads
// or writes its pixels. The zoom view fills both of its bitmaps, captures the whole view and
// enlarges only the shown block of the capture: recorded, the fill under the capture is never
// written and only the shown block is read from the screen, with one request straight into
// the bitmap.
#include "platform/gdi/DeferredPixels.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PixelLoops.h"

namespace platform::detail {

namespace {

// The backend whose last capture succeeded; captures into bitmaps are deferred only then.
Desktop* g_trusted = nullptr;

// Lists of rectangles reused from one settle to the next (no allocation per refresh).
std::vector<RECT>& rects(int which) {
  static auto* lists = new std::vector<RECT>[3];
  return lists[which];
}

RECT wholeOf(const BitmapObject& b) { return {0, 0, b.width, b.height}; }

bool covers(const RECT& r, const BitmapObject& b) {
  return r.left <= 0 && r.top <= 0 && r.right >= b.width && r.bottom >= b.height;
}

bool contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

long long areaOf(const RECT& r) {
  return isEmpty(r) ? 0 : static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
}

void fillRect(BitmapObject& b, const RECT& r, std::uint32_t pixel) {
  for (int y = r.top; y < r.bottom; ++y) std::fill(b.row(y) + r.left, b.row(y) + r.right, pixel);
}

// A bitmap over the w x h pixels from `first` on, rows `stride` bytes apart.
BitmapObject viewOf(std::uint32_t* first, int w, int h, std::ptrdiff_t stride) {
  BitmapObject v;
  v.width = w;
  v.height = h;
  v.top = reinterpret_cast<std::uint8_t*>(first);
  v.stride = stride;
  return v;
}

// The settled parts that a packed capture keeps (the pointer drawn before the enlargement
// reads its block), saved while the capture overwrites their memory.
constexpr long long kMostSaved = 64 * 1024;

std::vector<std::uint32_t>& savedPixels() {
  static auto* saved = new std::vector<std::uint32_t>;
  return *saved;
}

}  // namespace

// The steps behind the calls, with access to what is recorded.
struct DeferredPixels::Steps {
  static void settleFill(BitmapObject& b);
  static void endCapture(DeferredPixels& d);
  static RECT pendingBounds(const BitmapObject& b);
  static RECT onRoot(const BitmapObject& b, const RECT& c);
  static RECT captureBlock(BitmapObject& b, const RECT& c, std::uint32_t* at, int stride);
  static void carryOut(BitmapObject& b, const RECT& u);
  static void unpack(BitmapObject& b);
  static bool packable(BitmapObject& b, const RECT& r);
  static bool restorePacked(BitmapObject& b, const RECT& r, std::uint32_t* first);
  static void restoreNow(BitmapObject& b);
  static void settlePixels(BitmapObject& b);
  static void settleStretch(BitmapObject& b);
  static void dropStretch(BitmapObject& b);
};

void DeferredPixels::Steps::settleFill(BitmapObject& b) {
  DeferredPixels& d = b.deferred;
  if (!d.m_fillPending) return;
  d.m_fillPending = false;
  fillRect(b, wholeOf(b), d.m_fillPixel);
}

void DeferredPixels::Steps::endCapture(DeferredPixels& d) {
  d.m_capturePending = false;
  d.m_packed = false;
  d.m_settled.clear();
}

// What is recorded covers the whole bitmap under a fill, else the capture's area.
RECT DeferredPixels::Steps::pendingBounds(const BitmapObject& b) {
  return b.deferred.m_fillPending ? wholeOf(b) : b.deferred.m_capture.area;
}

// The part of the device rectangle c (inside the capture's area) that lies on the root.
RECT DeferredPixels::Steps::onRoot(const BitmapObject& b, const RECT& c) {
  Desktop& desktop = platformDesktop();
  const PendingCapture& pc = b.deferred.m_capture;
  long long rx = pc.rootX + (c.left - pc.area.left), ry = pc.rootY + (c.top - pc.area.top);
  long long right = c.left + (desktop.rootWidth() - rx);
  long long bottom = c.top + (desktop.rootHeight() - ry);
  return intersect(c, RECT{c.left, c.top, static_cast<LONG>(std::min<long long>(right, c.right)),
                           static_cast<LONG>(std::min<long long>(bottom, c.bottom))});
}

// Reads the root block of the pending capture for the device rectangle c, as far as it lies
// on the root, into rows of `stride` bytes from `at` (c's top-left pixel); returns the part
// written (empty when nothing could be read).
RECT DeferredPixels::Steps::captureBlock(BitmapObject& b, const RECT& c, std::uint32_t* at,
                                         int stride) {
  RECT w = onRoot(b, c);
  if (isEmpty(w)) return w;
  Desktop& desktop = platformDesktop();
  const PendingCapture& pc = b.deferred.m_capture;
  std::uintptr_t token = backendToken(b);
  std::uint32_t* first =
      at + static_cast<std::ptrdiff_t>(w.top - c.top) * (stride / 4) + (w.left - c.left);
  PixelTarget target{first, w.right - w.left, w.bottom - w.top, stride, token};
  bool ok = desktop.capture(static_cast<int>(pc.rootX + (w.left - pc.area.left)),
                            static_cast<int>(pc.rootY + (w.top - pc.area.top)), target, pc.layered);
  g_trusted = ok ? &desktop : nullptr;
  if (ok) return w;
  // A failed capture writes nothing: what it would have covered and is not settled yet keeps
  // what lies under it, as if the whole capture had failed at once.
  b.deferred.m_capture.area = {0, 0, 0, 0};
  return {0, 0, 0, 0};
}

// Carries out the capture and the fill under it on the device rectangle u, not yet settled.
void DeferredPixels::Steps::carryOut(BitmapObject& b, const RECT& u) {
  DeferredPixels& d = b.deferred;
  RECT c = intersect(u, d.m_capture.area);
  RECT written{0, 0, 0, 0};
  if (!isEmpty(c)) {
    written = captureBlock(b, c, b.row(c.top) + c.left, static_cast<int>(b.stride));
  }
  if (!d.m_fillPending) return;
  std::vector<RECT>& rest = rects(2);
  rest.clear();
  subtract(u, written, rest);
  for (const RECT& r : rest) fillRect(b, r, d.m_fillPixel);
}

// Puts the packed rows of m_settled[0] into place, from the last row up: a row's place never
// lies before its packed copy, nor on a packed row that has not moved yet.
void DeferredPixels::Steps::unpack(BitmapObject& b) {
  DeferredPixels& d = b.deferred;
  if (!d.m_packed) return;
  d.m_packed = false;
  const RECT& r = d.m_settled[0];
  const int w = r.right - r.left;
  const std::uint32_t* first = b.row(r.top) + r.left;
  for (int j = r.bottom - r.top - 1; j >= 1; --j) {
    std::memmove(b.row(r.top + j) + r.left, first + static_cast<std::ptrdiff_t>(j) * w,
                 static_cast<std::size_t>(w) * 4);
  }
}

// Whether r can be captured packed: what is settled lies inside r (and is saved and put back
// into the packed rows), so the memory its packed rows take (from r's first pixel on) holds
// nothing else that anyone may see; r lies wholly in the capture's area and on the root, so
// one request writes all of it.
bool DeferredPixels::Steps::packable(BitmapObject& b, const RECT& r) {
  const DeferredPixels& d = b.deferred;
  if (!d.m_capturePending || d.m_packed || b.stride <= 0) return false;
  long long saved = 0;
  for (const RECT& done : d.m_settled) {
    if (!contains(r, done)) return false;
    saved += areaOf(done);
  }
  if (saved > kMostSaved) return false;
  if (!d.m_fillPending && !covers(d.m_capture.area, b)) return false;
  if (!contains(d.m_capture.area, r)) return false;
  RECT root = onRoot(b, r);
  return root.left == r.left && root.top == r.top && root.right == r.right &&
         root.bottom == r.bottom;
}

bool sameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RECT& x, const RECT& y) {
    return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
  });
}

// Instead of the packed capture of r (rows from `first` on): the pixels of the picture shown
// from the last one, when it read the same root block into the same rows over the same settled
// parts and the backend tells that nothing in the block has changed since. False: capture.
bool DeferredPixels::Steps::restorePacked(BitmapObject& b, const RECT& r, std::uint32_t* first) {
  DeferredPixels& d = b.deferred;
  const PendingCapture& pc = d.m_capture;
  const long long rx = pc.rootX + (r.left - pc.area.left), ry = pc.rootY + (r.top - pc.area.top);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const std::uint64_t stamp =
      platformDesktop().contentStamp(static_cast<int>(rx), static_cast<int>(ry), w, h, pc.layered);
  LastPack& last = d.m_lastPack;
  const bool sameBlock = last.valid && last.rootX == rx && last.rootY == ry && last.width == w &&
                         last.height == h && last.layered == pc.layered && last.first == first;
  const bool same =
      sameBlock && stamp != 0 && last.stamp == stamp && sameRects(last.settled, d.m_settled);
  // A block that moves (the view follows the pointer) shows another picture at every tick: the
  // picture is kept for a comparison only once the block stays.
  keepShownPicture(sameBlock);
  const std::uint32_t* shown = same ? shownCopyOf(first, w, h) : nullptr;
  last.valid = true;
  last.rootX = rx;
  last.rootY = ry;
  last.width = w;
  last.height = h;
  last.layered = pc.layered;
  last.first = first;
  last.stamp = stamp;
  last.settled = d.m_settled;
  if (!shown) return false;
  if (!d.m_settled.empty()) {
    // Parts drawn before (the pointer) go back over the block at once.
    std::memcpy(first, shown, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    return true;
  }
  d.m_restore = {true, first, w, h, rx, ry, pc.layered, backendToken(b)};
  return true;
}

void DeferredPixels::Steps::restoreNow(BitmapObject& b) {
  Restore& r = b.deferred.m_restore;
  if (!r.pending) return;
  r.pending = false;
  const std::size_t bytes =
      static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 4;
  if (const std::uint32_t* shown = shownCopyOf(r.at, r.width, r.height)) {
    std::memcpy(r.at, shown, bytes);
    return;
  }
  // The picture went: the block is read after all (it lies on the root, as when packed).
  PixelTarget target{r.at, r.width, r.height, r.width * 4, r.token};
  platformDesktop().capture(static_cast<int>(r.rootX), static_cast<int>(r.rootY), target,
                            r.layered);
}

void DeferredPixels::settleRestore(BitmapObject& b) { Steps::restoreNow(b); }

bool DeferredPixels::restoresShown() const {
  return m_restore.pending && shownCopyOf(m_restore.at, m_restore.width, m_restore.height);
}

// Everything recorded for b written (an enlargement recorded from it stays recorded).
void DeferredPixels::Steps::settlePixels(BitmapObject& b) {
  restoreNow(b);
  settleStretch(b);
  if (b.deferred.m_fillPending || b.deferred.m_capturePending) settleRect(b, wholeOf(b));
}

// Writes b's recorded enlargement into its memory (nothing when none is recorded).
void DeferredPixels::Steps::settleStretch(BitmapObject& b) {
  if (!b.deferred.m_stretchPending) return;
  const PendingStretch p = b.deferred.m_stretch;
  dropStretch(b);
  if (BitmapObject* src = findBitmap(p.source)) restoreNow(*src);
  const RECT& a = p.area;
  const long long dx = a.left - p.originX, dy = a.top - p.originY;
  const auto* first = reinterpret_cast<const std::uint32_t*>(
      reinterpret_cast<const std::uint8_t*>(p.pixels.data) +
      static_cast<std::ptrdiff_t>(dy / p.zy) * p.pixels.stride);
  replicatePixels(first + dx / p.zx, p.pixels.stride, b.row(a.top) + a.left, b.stride,
                  a.right - a.left, a.bottom - a.top, p.zx, p.zy, static_cast<int>(dx % p.zx),
                  static_cast<int>(dy % p.zy));
}

// Forgets b's recorded enlargement: something overwrites all of it, or b goes away.
void DeferredPixels::Steps::dropStretch(BitmapObject& b) {
  DeferredPixels& d = b.deferred;
  if (!d.m_stretchPending) return;
  d.m_stretchPending = false;
  if (BitmapObject* src = findBitmap(d.m_stretch.source)) src->deferred.m_stretchReader = nullptr;
}

void DeferredPixels::settleRect(BitmapObject& b, const RECT& r) {
  Steps::restoreNow(b);
  Steps::settleStretch(b);
  DeferredPixels& d = b.deferred;
  if (!d.m_capturePending) {
    Steps::settleFill(b);
    return;
  }
  if (isEmpty(d.m_capture.area) && !d.m_fillPending) {  // a failed capture over no fill
    Steps::unpack(b);
    Steps::endCapture(d);
    return;
  }
  // Many small reads: the rest at once, before the list of settled parts grows long.
  constexpr std::size_t kMostParts = 16;
  RECT need = intersect(d.m_settled.size() < kMostParts ? r : wholeOf(b), Steps::pendingBounds(b));
  if (isEmpty(need)) return;
  Steps::unpack(b);
  std::vector<RECT>* todo = &rects(0);
  std::vector<RECT>* next = &rects(1);
  todo->assign(1, need);
  for (const RECT& done : d.m_settled) {
    next->clear();
    for (const RECT& t : *todo) subtract(t, done, *next);
    std::swap(todo, next);
  }
  long long settledArea = 0;
  for (const RECT& done : d.m_settled) settledArea += areaOf(done);
  for (const RECT& t : *todo) {
    Steps::carryOut(b, t);
    d.m_settled.push_back(t);
    settledArea += areaOf(t);
  }
  if (isEmpty(d.m_capture.area) && !d.m_fillPending) {
    Steps::endCapture(d);
  } else if (settledArea == areaOf(Steps::pendingBounds(b))) {
    d.m_fillPending = false;
    Steps::endCapture(d);
  }
}

void DeferredPixels::settleAll(BitmapObject& b) {
  settleReaders(b);
  Steps::settlePixels(b);
}

BitmapObject DeferredPixels::readerOf(BitmapObject& b, const RECT& r) {
  Steps::restoreNow(b);
  Steps::settleStretch(b);
  DeferredPixels& d = b.deferred;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (Steps::packable(b, r)) {
    std::vector<std::uint32_t>& saved = savedPixels();
    saved.clear();
    for (const RECT& done : d.m_settled)
      for (int y = done.top; y < done.bottom; ++y)
        saved.insert(saved.end(), b.row(y) + done.left, b.row(y) + done.right);
    std::uint32_t* first = b.row(r.top) + r.left;
    if (Steps::restorePacked(b, r, first) || !isEmpty(Steps::captureBlock(b, r, first, w * 4))) {
      const std::uint32_t* from = saved.data();
      for (const RECT& done : d.m_settled)
        for (int y = done.top; y < done.bottom; ++y, from += done.right - done.left)
          std::copy(from, from + (done.right - done.left),
                    first + static_cast<std::ptrdiff_t>(y - r.top) * w + (done.left - r.left));
      d.m_settled.assign(1, r);
      d.m_packed = w < b.width;
      if (areaOf(r) == areaOf(Steps::pendingBounds(b))) {
        d.m_fillPending = false;
        Steps::endCapture(d);
      }
      return viewOf(first, w, h, static_cast<std::ptrdiff_t>(w) * 4);
    }
    // Nothing could be read, nothing was written: the rest keeps what lies under the capture.
    d.m_lastPack.valid = false;
  }
  settleRect(b, r);
  return viewOf(b.row(r.top) + r.left, w, h, b.stride);
}

void DeferredPixels::settleOutside(BitmapObject& b, const RECT& written) {
  DeferredPixels& d = b.deferred;
  if (covers(written, b))
    d.m_restore.pending = false;  // written over
  else
    Steps::restoreNow(b);
  if (d.m_stretchPending) {
    if (covers(written, b)) {
      Steps::dropStretch(b);
    } else {
      Steps::settleStretch(b);
    }
  }
  if (!d.m_fillPending && !d.m_capturePending) return;
  if (covers(written, b)) {
    d.m_fillPending = false;
    Steps::endCapture(d);
    return;
  }
  Steps::settlePixels(b);
}

void DeferredPixels::settleFillAround(BitmapObject& b, const RECT& written) {
  DeferredPixels& d = b.deferred;
  Steps::restoreNow(b);  // (written before the write by the callers, which settle first)
  if (!d.m_fillPending) return;
  d.m_fillPending = false;
  const std::uint32_t p = d.m_fillPixel;
  RECT w = intersect(written, wholeOf(b));
  for (int y = 0; y < b.height; ++y) {
    std::uint32_t* row = b.row(y);
    if (isEmpty(w) || y < w.top || y >= w.bottom) {
      std::fill(row, row + b.width, p);
    } else {
      std::fill(row, row + w.left, p);
      std::fill(row + w.right, row + b.width, p);
    }
  }
}

void DeferredPixels::recordFill(BitmapObject& b, std::uint32_t pixel) {
  Steps::dropStretch(b);
  DeferredPixels& d = b.deferred;
  d.m_restore.pending = false;  // filled over
  Steps::endCapture(d);
  d.m_fillPending = true;
  d.m_fillPixel = pixel;
}

bool DeferredPixels::recordCapture(BitmapObject& b, const RECT& area, long long rootX,
                                   long long rootY, CaptureLayered layered) {
  if (g_trusted != &platformDesktop() || b.stride <= 0) return false;
  DeferredPixels& d = b.deferred;
  if (d.m_capturePending || d.m_stretchPending) Steps::settlePixels(b);  // the earlier one first
  d.m_capturePending = true;
  d.m_capture = {area, rootX, rootY, layered};
  d.m_settled.clear();
  d.m_packed = false;
  return true;
}

void DeferredPixels::capturedAtOnce(BitmapObject& b, bool ok) {
  if (ok) {
    b.deferred.m_restore.pending = false;  // captured over (what it did not cover was settled)
    b.deferred.m_fillPending = false;
    Steps::dropStretch(b);
  }
  g_trusted = ok ? &platformDesktop() : nullptr;
}

void DeferredPixels::settleAllBitmaps() {
  // Enlargements first: each reads its source's memory as it is now.
  forEachBitmap([](BitmapObject& b) { Steps::settleStretch(b); });
  forEachBitmap([](BitmapObject& b) { Steps::settlePixels(b); });
}

bool DeferredPixels::recordStretch(HBITMAP dstHandle, BitmapObject& dst, BitmapObject& src,
                                   const PendingStretch& stretch) {
  if (&dst == &src || dst.stride <= 0 || dst.deferred.m_capturePending ||
      stretch.pixels.token == 0 || stretch.pixels.stride <= 0 || isEmpty(stretch.area))
    return false;
  const RECT& a = stretch.area;
  if (!platformDesktop().putsScaled(static_cast<long long>(a.right - a.left) * (a.bottom - a.top)))
    return false;  // enlarged at once, as the backend would not enlarge it in a window
  Steps::settleStretch(dst);
  settleReaders(dst);  // dst's pixels change: what reads them is written first
  if (src.deferred.m_stretchReader && src.deferred.m_stretchReader != dstHandle) settleReaders(src);
  dst.deferred.m_stretchPending = true;
  dst.deferred.m_stretch = stretch;
  src.deferred.m_stretchReader = dstHandle;
  return true;
}

void DeferredPixels::settleReaders(BitmapObject& src) {
  HBITMAP reader = src.deferred.m_stretchReader;
  src.deferred.m_stretchReader = nullptr;
  BitmapObject* b = reader ? findBitmap(reader) : nullptr;
  if (b && b->deferred.m_stretchPending && findBitmap(b->deferred.m_stretch.source) == &src)
    Steps::settleStretch(*b);
}

void DeferredPixels::forget(BitmapObject& b) {
  b.deferred.m_restore.pending = false;
  Steps::dropStretch(b);
  if (b.deferred.m_stretchReader) settleReaders(b);  // it reads this memory: written first
}

void DeferredPixels::settleForBackendChange() {
  settleAllBitmaps();
  g_trusted = nullptr;
}

}  // namespace platform::detail
