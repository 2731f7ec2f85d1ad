// Bitmaps, brushes, fills and single pixels. A bitmap's pixels come from the backend, so that
// a capture can write straight into them (a shared-memory segment on X11); they come zeroed,
// and pages that nothing writes are never touched.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/WindowPut.h"
#include "platform/gdi/Gdi.h"

namespace platform::detail {

// Larger requests fail like an allocation failure would, long before sizes overflow.
constexpr std::size_t kMaxBitmapBytes = std::size_t{1} << 30;

// Needs width, height and memory to be set. Bottom-up rows start at the last row in memory and
// step backwards: 3 x 2 pixels have 12-byte rows, so top is base + 12, stride is -12 and row 1
// lies at base.
static void placeRows(BitmapObject& b, bool bottomUp) {
  auto* base = reinterpret_cast<std::uint8_t*>(b.memory.data);
  std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(b.width) * 4;
  b.stride = bottomUp ? -rowBytes : rowBytes;
  b.top = bottomUp ? base + rowBytes * (b.height - 1) : base;
}

// On failure b is left as it was. Rows are laid out top-down; a caller that wants them bottom-up
// calls placeRows again.
bool allocateBitmapPixels(BitmapObject& b, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  // The limit itself is allowed: 16384 x 16384 pixels take exactly 2^30 bytes.
  if (bytes > kMaxBitmapBytes) return false;
  Desktop& desktop = platformDesktop();
  PixelMemory m = desktop.allocatePixels(bytes);
  // A block that is too short counts as a failure and goes back to the backend.
  if (!m.data || m.bytes < bytes) {
    if (m.data) desktop.freePixels(m);
    return false;
  }
  b.width = width;
  b.height = height;
  b.memory = m;
  b.owner = &desktop;
  placeRows(b, false);
  return true;
}

namespace {

// Heap pixels of freed bitmaps, kept for the next bitmap of the same size: the pointer's two
// icon bitmaps are made and deleted on every refresh that draws it.
struct Spare {
  void* data;
  std::size_t bytes;
};
constexpr std::size_t kSpares = 4;
// Per block, so at most 4 x 256 KiB = 1 MiB is held back. A 256 x 256 bitmap just fits.
constexpr std::size_t kSpareBytes = 256 * 1024;

std::vector<Spare>& spares() {
  static auto* kept = new std::vector<Spare>;
  return *kept;
}

// Only an exact match in size is reused. It is zeroed again because it still holds the old
// bitmap's pixels, while a fresh block from calloc is zero. The caller owns the result.
void* takeSpare(std::size_t bytes) {
  std::vector<Spare>& kept = spares();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].bytes != bytes) continue;
    void* data = kept[i].data;
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
    return std::memset(data, 0, bytes);
  }
  return nullptr;
}

// Takes over the block: it is either freed at once or kept for takeSpare.
void releaseHeap(void* data, std::size_t bytes) {
  std::vector<Spare>& kept = spares();
  if (bytes > kSpareBytes || kept.size() >= kSpares) {
    std::free(data);
    return;
  }
  if (kept.capacity() < kSpares) kept.reserve(kSpares);
  kept.push_back({data, bytes});
}

}  // namespace

bool allocateHeapPixels(BitmapObject& b, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (bytes > kMaxBitmapBytes) return false;
  void* spare = takeSpare(bytes);
  auto* data = static_cast<std::uint32_t*>(spare ? spare : std::calloc(bytes, 1));
  if (!data) return false;
  b.width = width;
  b.height = height;
  b.memory = {data, bytes, 0};
  // A null owner marks heap pixels; freeBitmapPixels goes by it to choose between the heap and a
  // backend.
  b.owner = nullptr;
  placeRows(b, false);
  return true;
}

void freeBitmapPixels(BitmapObject& b) {
  // Recorded work is dropped before the memory goes, so that none of it is carried out on freed
  // pixels.
  DeferredPixels::forget(b);
  if (!b.memory.data) return;
  if (b.owner) {
    b.owner->freePixels(b.memory);
  } else {
    releaseHeap(b.memory.data, b.memory.bytes);
  }
  // Clearing the pointer makes a second call harmless: it returns before freeing anything.
  b.memory = {};
  b.top = nullptr;
}

// Moves the pixels of each bitmap owned by `from` to `next`, or to the heap when `next` is null or
// cannot supply them. `from` must not be null: heap bitmaps have a null owner and would match it.
void migrateBitmapPixels(Desktop* from, Desktop* next) {
  // Must come first, while the old backend's memory is still in place for the recorded work.
  DeferredPixels::settleForBackendChange();
  forEachBitmap([&](BitmapObject& b) {
    if (b.owner != from || !b.memory.data) return;
    Desktop* owner = next;
    PixelMemory m = next ? next->allocatePixels(b.memory.bytes) : PixelMemory{};
    if (!m.data || m.bytes < b.memory.bytes) {
      if (m.data) next->freePixels(m);
      owner = nullptr;
      // Need not be zeroed, since the copy below overwrites every byte.
      m = {static_cast<std::uint32_t*>(std::malloc(b.memory.bytes)), b.memory.bytes, 0};
    }
    // Remembered because placeRows works out top and stride anew from the new base address.
    bool bottomUp = b.stride < 0;
    if (m.data) std::memcpy(m.data, b.memory.data, b.memory.bytes);
    from->freePixels(b.memory);
    b.memory = m;
    b.owner = owner;
    if (!m.data) {
      b.width = b.height = 0;  // out of memory: an empty bitmap rather than a dangling one
      b.top = nullptr;
      return;
    }
    placeRows(b, bottomUp);
  });
}

// Without a bitmap, as for a window DC, only the clip sets a limit.
RECT drawableBox(const DcObject& dc, const BitmapObject* bitmap) {
  constexpr LONG kMin = std::numeric_limits<LONG>::min();
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  RECT box = bitmap ? RECT{0, 0, bitmap->width, bitmap->height} : RECT{kMin, kMin, kMax, kMax};
  return dc.hasClip ? intersect(box, dc.clip) : box;
}

}  // namespace platform::detail

using namespace platform::detail;

namespace {

HBITMAP createBitmap(int width, int height, bool dib, bool bottomUp) {
  BitmapObject b;
  if (!allocateBitmapPixels(b, width, height)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  b.dib = dib;
  placeRows(b, bottomUp);
  return newBitmap(std::move(b));
}

// Logical rectangle -> device rectangle, saturated at the 32-bit limits.
RECT toDevice(const DcObject& dc, const RECT& rc) {
  // Added in 64 bits and then clamped: a right edge of 2147483647 moved by 10 stays at 2147483647
  // instead of wrapping round to a negative number.
  auto sat = [](long long v) {
    return static_cast<LONG>(std::clamp<long long>(v, std::numeric_limits<LONG>::min(),
                                                   std::numeric_limits<LONG>::max()));
  };
  return {sat(static_cast<long long>(rc.left) + dc.viewport.x),
          sat(static_cast<long long>(rc.top) + dc.viewport.y),
          sat(static_cast<long long>(rc.right) + dc.viewport.x),
          sat(static_cast<long long>(rc.bottom) + dc.viewport.y)};
}

void fillWindow(const DcObject& dc, const RECT& device, std::uint32_t pixel) {
  platform::WindowHost* host = platform::windowHost(dc.hwnd);
  if (!host) return;
  // Clipped before the buffer is made, so that only the pixels to be shown are allocated.
  RECT box = intersect(device, drawableBox(dc, nullptr));
  if (isEmpty(box)) return;
  int w = box.right - box.left, h = box.bottom - box.top;
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(w) * h, pixel);
  showInWindow(*host, {buffer.data(), w, h, w * 4}, 0, 0, box.left, box.top, w, h);
}

}  // namespace

namespace platform::detail {

// Fills a logical rectangle of a DC with one pixel value; false when the DC cannot be drawn.
// A fill of a whole bitmap is recorded rather than written: the next use of the pixels writes
// it, unless the next write covers the whole bitmap anyway.
bool fillDc(HDC hdc, const RECT& rc, std::uint32_t pixel) {
  DcObject* dc = findDc(hdc);
  if (!dc || dc->kind == DcKind::Display) return false;
  RECT device = toDevice(*dc, rc);
  if (dc->kind == DcKind::Window) {
    fillWindow(*dc, device, pixel);
    return true;
  }
  BitmapObject* b = findBitmap(dc->bitmap);
  if (!b) return false;
  DeferredPixels::settleReaders(*b);
  RECT box = intersect(device, drawableBox(*dc, b));
  // The test is made after clipping, so a larger rectangle counts too: {-10, -10, 200, 200} on a
  // 100 x 50 bitmap becomes {0, 0, 100, 50} and is only recorded.
  if (box.left == 0 && box.top == 0 && box.right == b->width && box.bottom == b->height) {
    DeferredPixels::recordFill(*b, pixel);
    return true;
  }
  // A partial fill leaves other pixels standing, so whatever is recorded must be written first, or
  // it would later land on top of this fill.
  DeferredPixels::settleAll(*b);
  for (int y = box.top; y < box.bottom; ++y) {
    std::fill(b->row(y) + box.left, b->row(y) + box.right, pixel);
  }
  return true;
}

}  // namespace platform::detail

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  if (hdc && !findDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (cx < 0 || cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // One zero side is enough to give a 1 x 1 bitmap: 0 x 40 becomes 1 x 1, not 1 x 40.
  if (cx == 0 || cy == 0) cx = cy = 1;
  return createBitmap(cx, cy, false, false);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section,
                         DWORD) {
  // Cleared before the checks, so that the caller sees null after any failure.
  if (bits) *bits = nullptr;
  const BITMAPINFOHEADER* h = bmi ? &bmi->bmiHeader : nullptr;
  // Only uncompressed 32-bit pixels without a file section are taken. The smallest LONG is refused
  // as a height because std::abs cannot represent its positive counterpart.
  if (!h || usage != DIB_RGB_COLORS || section || h->biBitCount != 32 ||
      h->biCompression != BI_RGB || h->biWidth <= 0 || h->biHeight == 0 ||
      h->biHeight == std::numeric_limits<LONG>::min()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A positive height means bottom-up rows: 480 gives 480 rows with the last one first in memory,
  // -480 the same number top-down.
  HBITMAP bitmap = createBitmap(h->biWidth, std::abs(h->biHeight), true, h->biHeight > 0);
  // The start of the memory, not row 0; for a bottom-up bitmap that is the bottom row.
  if (bitmap && bits) *bits = findBitmap(bitmap)->memory.data;
  return bitmap;
}

int GetObjectA(HGDIOBJ obj, int size, LPVOID out) {
  if (BitmapObject* b = findBitmap(static_cast<HBITMAP>(obj))) {
    // The caller may get the address of the pixels and read them directly, so nothing may be left
    // merely recorded.
    DeferredPixels::settleAll(*b);
    if (!out) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm{0, b->width, b->height, b->width * 4, 1, 32, b->dib ? b->memory.data : nullptr};
    std::memcpy(out, &bm, sizeof bm);
    return sizeof(BITMAP);
  }
  if (BrushObject* br = findBrush(static_cast<HBRUSH>(obj))) {
    if (!out) return sizeof(LOGBRUSH);
    if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
    LOGBRUSH lb{br->hollow ? 1u : 0u, br->color, 0};  // BS_SOLID 0, BS_HOLLOW 1
    std::memcpy(out, &lb, sizeof lb);
    return sizeof(LOGBRUSH);
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

BOOL DeleteObject(HGDIOBJ obj) {
  DWORD type = objectType(obj);
  if (type == 0 || type == OBJ_DC || type == OBJ_MEMDC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Stock objects are shared: deleting one succeeds but leaves it in place.
  if (isStockObject(obj)) return TRUE;
  if (type == OBJ_BITMAP) {
    BitmapObject* b = findBitmap(static_cast<HBITMAP>(obj));
    DeferredPixels::settleReaders(*b);
    // A bitmap selected into a live DC is kept. Looking the DC up means that a handle left over
    // from a deleted one does not block the deletion.
    if (b->selectedIn && findDc(b->selectedIn)) return FALSE;
    freeBitmapPixels(*b);
  }
  releaseObject(obj);
  return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF color) { return newBrush({color & 0xFFFFFF, false}); }

int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  BrushObject* br = findBrush(brush);
  if (!rc || !br) return 0;
  // A hollow brush paints nothing, yet the call succeeds if the DC exists.
  if (br->hollow) return findDc(hdc) ? 1 : 0;
  return fillDc(hdc, *rc, pixelFromColorRef(br->color)) ? 1 : 0;
}

namespace {
// Gives the address of one pixel in a memory DC's bitmap, or null when there is none. Recorded
// work is written first, so that a read sees the real value and a write is not overwritten later.
std::uint32_t* pixelAt(HDC hdc, int x, int y, bool forWriting) {
  DcObject* dc = findDc(hdc);
  if (!dc || dc->kind != DcKind::Memory) return nullptr;
  BitmapObject* b = findBitmap(dc->bitmap);
  if (!b) return nullptr;
  DeferredPixels::settleAll(*b);
  long long dx = static_cast<long long>(x) + dc->viewport.x;
  long long dy = static_cast<long long>(y) + dc->viewport.y;
  // Writing respects the DC's clip; reading is limited only by the bitmap's edges.
  RECT box = forWriting ? drawableBox(*dc, b) : RECT{0, 0, b->width, b->height};
  if (dx < box.left || dx >= box.right || dy < box.top || dy >= box.bottom) return nullptr;
  return b->row(static_cast<int>(dy)) + dx;
}
}  // namespace

COLORREF GetPixel(HDC hdc, int x, int y) {
  const std::uint32_t* p = pixelAt(hdc, x, y, false);
  return p ? colorRefFromPixel(*p & 0xFFFFFF) : CLR_INVALID;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  std::uint32_t* p = pixelAt(hdc, x, y, true);
  if (!p) return CLR_INVALID;
  *p = pixelFromColorRef(color & 0xFFFFFF);
  // The colour as stored, without its top byte, so it may differ from the argument.
  return color & 0xFFFFFF;
}
