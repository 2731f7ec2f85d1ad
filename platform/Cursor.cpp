// The pointer: position, the current shape as a cursor handle, its icon bitmaps and drawing.
// Shapes are cached by the backend's serial, so asking again while the shape is unchanged
// neither fetches pixels nor allocates; a handle stays valid for the last few shapes.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "platform/DisplayState.h"
#include "platform/ScreenCoords.h"
#include "platform/WindowHost.h"
#include "platform/gdi/Gdi.h"

using namespace platform::detail;

namespace {

// Cursor handles: this tag in bits 24..31, the slot's generation in bits 8..23, the slot below.
constexpr std::uintptr_t kCursorTag = 0x43000000;
// A handle outlives three further new shapes; the fourth reuses its slot. Slot numbers must fit in
// the handle's low 8 bits, so this cannot exceed 256.
constexpr std::size_t kSlots = 4;

struct Shape {
  bool alive = false;
  std::uint32_t generation = 0;
  platform::CursorImage image;
};

struct Cache {
  std::array<Shape, kSlots> shapes;
  std::size_t next = 0;
  int current = -1;
};

Cache& cache() {
  static auto* c = new Cache;
  return *c;
}

// Generation 5 in slot 2 gives 0x43000000 | 0x500 | 2 = 0x43000502.
HCURSOR handleOf(std::size_t slot) {
  const Shape& s = cache().shapes[slot];
  return reinterpret_cast<HCURSOR>(kCursorTag | (s.generation & 0xFFFF) << 8 | slot);
}

// Tag and slot are checked before the array is indexed, since a caller may pass any value. The
// generation test rejects a handle whose slot has since taken another shape. The result points
// into the cache, so its contents change when the slot is reused.
const Shape* shapeOf(HICON icon) {
  auto v = reinterpret_cast<std::uintptr_t>(icon);
  if ((v & ~std::uintptr_t{0xFFFFFF}) != kCursorTag) return nullptr;
  std::size_t slot = v & 0xFF;
  if (slot >= kSlots) return nullptr;
  const Shape& s = cache().shapes[slot];
  return s.alive && (s.generation & 0xFFFF) == (v >> 8 & 0xFFFF) ? &s : nullptr;
}

// The serial is left out, so the same picture under a new serial still counts as the same shape.
bool sameShape(const platform::CursorImage& a, const platform::CursorImage& b) {
  return a.visible == b.visible && a.width == b.width && a.height == b.height && a.xHot == b.xHot &&
         a.yHot == b.yHot && a.argb == b.argb;
}

// The slot of the shape shown now.
std::size_t currentShape() {
  Cache& c = cache();
  platform::Desktop& desktop = platform::platformDesktop();
  std::uint64_t serial = desktop.cursorSerial();
  // Serial 0 means the backend cannot tell, so it is no match and the image is fetched.
  if (c.current >= 0 && serial != 0 && c.shapes[c.current].image.serial == serial) {
    return static_cast<std::size_t>(c.current);
  }
  platform::CursorImage image = desktop.cursorImage();
  if (c.current >= 0 && sameShape(c.shapes[c.current].image, image)) {
    // The handle stays the same, and the new serial lets the next call stop at the serial test
    // above.
    c.shapes[c.current].image.serial = image.serial;
    return static_cast<std::size_t>(c.current);
  }
  std::size_t slot = c.next;
  c.next = (c.next + 1) % kSlots;
  Shape& s = c.shapes[slot];
  s.alive = true;
  // Makes handles to the slot's former shape fail in shapeOf.
  ++s.generation;
  s.image = std::move(image);
  // iconBitmap and DrawIconEx index argb by width and height without a check of their own, so the
  // sizes must agree here.
  if (s.image.argb.size() != static_cast<std::size_t>(std::max(0, s.image.width)) *
                                 static_cast<std::size_t>(std::max(0, s.image.height))) {
    s.image.width = s.image.height = 0;  // a malformed image draws nothing
    s.image.argb.clear();
  }
  c.current = static_cast<int>(slot);
  return slot;
}

HBITMAP iconBitmap(const platform::CursorImage& image, bool mask) {
  BitmapObject b;
  // An empty shape still gets a 1x1 bitmap; the loops below then write nothing.
  if (!allocateHeapPixels(b, std::max(1, image.width), std::max(1, image.height))) {
    return nullptr;
  }
  for (int y = 0; y < image.height; ++y) {
    std::uint32_t* d = b.row(y);
    const std::uint32_t* s = image.argb.data() + static_cast<std::size_t>(y) * image.width;
    for (int x = 0; x < image.width; ++x) {
      // The AND mask is white where the screen shows through.
      d[x] = mask ? ((s[x] >> 24) == 0 ? 0x00FFFFFFu : 0u) : s[x];
    }
  }
  return newBitmap(std::move(b));
}

// The source is premultiplied, so only the destination is weighted, by 255 - a with rounding. For
// a = 128, source red 64 and destination red 200 this gives 64 + (200 * 127 + 127) / 255 = 164.
// The cap at 255 keeps a colour larger than its alpha from carrying into the next channel.
inline std::uint32_t blend(std::uint32_t src, std::uint32_t dst) {
  std::uint32_t a = src >> 24;
  if (a == 255) return src & 0xFFFFFF;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    std::uint32_t c = (src >> shift & 0xFF) + ((dst >> shift & 0xFF) * (255 - a) + 127) / 255;
    out |= std::min<std::uint32_t>(c, 255) << shift;
  }
  return out;
}

// DI_NORMAL is DI_IMAGE and DI_MASK together. DI_IMAGE alone also overwrites the destination under
// transparent pixels. DrawIconEx refuses flags with neither bit, so the default case is DI_MASK.
inline std::uint32_t drawPixel(std::uint32_t src, std::uint32_t dst, UINT flags) {
  bool opaque = (src >> 24) != 0;
  switch (flags & DI_NORMAL) {
    case DI_NORMAL:
      return opaque ? blend(src, dst) : dst;
    case DI_IMAGE:
      return src & 0xFFFFFF;
    default:  // DI_MASK: the AND mask alone
      return opaque ? 0 : dst;
  }
}

}  // namespace

namespace platform::detail {

// Generations are kept, so the next use of a slot raises its number and handles from before the
// reset stay invalid. Starting again at 0 could let an old handle match a new shape.
void resetCursorCache() {
  Cache& c = cache();
  for (Shape& s : c.shapes) s.alive = false;
  c.current = -1;
}

SIZE currentCursorSize() {
  const CursorImage& image = cache().shapes[currentShape()].image;
  return {image.width, image.height};
}

}  // namespace platform::detail

namespace {

// The pointer read in the open input moment: where, when, from which backend.
struct MomentReading {
  int depth = 0;  // moments open
  bool valid = false;
  int x = 0, y = 0;
  std::chrono::steady_clock::time_point at;
  const platform::Desktop* desktop = nullptr;
};

MomentReading& momentReading() {
  static MomentReading reading;
  return reading;
}

// How long a reading stands for "at once".
constexpr auto kMomentLength = std::chrono::microseconds(1500);

bool pointerInRoot(int& x, int& y) {
  MomentReading& m = momentReading();
  platform::Desktop& desktop = platform::platformDesktop();
  // Taken before the backend is asked, so the time of the query counts toward the reading's age.
  const auto now = std::chrono::steady_clock::now();
  if (m.depth > 0 && m.valid && m.desktop == &desktop && now - m.at < kMomentLength) {
    x = m.x;
    y = m.y;
    return true;
  }
  if (!desktop.pointerPosition(x, y)) {
    m.valid = false;
    return false;
  }
  if (m.depth > 0) {
    m.valid = true;
    m.x = x;
    m.y = y;
    m.at = now;
    m.desktop = &desktop;
  }
  return true;
}

}  // namespace

platform::InputMoment::InputMoment() { ++momentReading().depth; }

platform::InputMoment::~InputMoment() {
  MomentReading& m = momentReading();
  // Nested moments share one reading. It goes with the outermost, so a later moment starts with a
  // fresh query.
  if (--m.depth == 0) m.valid = false;
}

BOOL GetCursorPos(LPPOINT pt) {
  int x = 0, y = 0;
  if (!pt || !pointerInRoot(x, y)) return FALSE;
  *pt = platform::rootToScreen(x, y);
  return TRUE;
}

BOOL GetCursorInfo(PCURSORINFO ci) {
  if (!ci || ci->cbSize != sizeof(CURSORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  POINT pt{0, 0};
  if (!GetCursorPos(&pt)) return FALSE;
  std::size_t slot = currentShape();
  // A malformed image was cut to width 0 and is therefore reported as hidden, with a null handle.
  bool visible = cache().shapes[slot].image.visible && cache().shapes[slot].image.width > 0;
  ci->flags = visible ? CURSOR_SHOWING : 0;
  ci->hCursor = visible ? handleOf(slot) : nullptr;
  ci->ptScreenPos = pt;
  return TRUE;
}

BOOL GetIconInfo(HICON icon, PICONINFO info) {
  const Shape* s = shapeOf(icon);
  if (!s || !info) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  HBITMAP mask = iconBitmap(s->image, true);
  // The caller gets both bitmaps or neither: if the second fails, the mask is deleted here. On
  // success the caller owns both and must delete them.
  HBITMAP color = mask ? iconBitmap(s->image, false) : nullptr;
  if (!color) {
    if (mask) DeleteObject(mask);
    return FALSE;
  }
  info->fIcon = FALSE;
  info->xHotspot = static_cast<DWORD>(std::max(0, s->image.xHot));
  info->yHotspot = static_cast<DWORD>(std::max(0, s->image.yHot));
  info->hbmMask = mask;
  info->hbmColor = color;
  return TRUE;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
  DcObject* dc = findDc(hdc);
  const Shape* s = shapeOf(icon);
  if (!dc || !s || dc->kind != DcKind::Memory || (flags & DI_NORMAL) == 0 || cx < 0 || cy < 0) {
    return FALSE;
  }
  BitmapObject* b = findBitmap(dc->bitmap);
  const platform::CursorImage& image = s->image;
  if (!b) return FALSE;
  DeferredPixels::settleReaders(*b);
  if (cx == 0) cx = flags & DI_DEFAULTSIZE ? GetSystemMetrics(SM_CXCURSOR) : image.width;
  if (cy == 0) cy = flags & DI_DEFAULTSIZE ? GetSystemMetrics(SM_CYCURSOR) : image.height;
  if (image.width <= 0 || image.height <= 0 || cx <= 0 || cy <= 0) return TRUE;
  // Summed in 64 bits, so a large x plus the viewport offset cannot overflow.
  long long left = static_cast<long long>(x) + dc->viewport.x;
  long long top = static_cast<long long>(y) + dc->viewport.y;
  RECT box = drawableBox(*dc, b);
  long long x0 = std::max<long long>(left, box.left),
            x1 = std::min<long long>(left + cx, box.right);
  long long y0 = std::max<long long>(top, box.top), y1 = std::min<long long>(top + cy, box.bottom);
  if (x0 >= x1 || y0 >= y1) return TRUE;
  // The pointer is blended over what lies under it: only that part is settled.
  DeferredPixels::settleRect(*b, {static_cast<LONG>(x0), static_cast<LONG>(y0),
                                  static_cast<LONG>(x1), static_cast<LONG>(y1)});
  for (long long dy = y0; dy < y1; ++dy) {
    // Nearest-pixel scaling: for 32 rows drawn 48 high, the last one reads 47 * 32 / 48 = 31. The
    // division must come before the multiplication by width, to give a whole row. Offsets count
    // from the unclipped top and left, so clipping does not shift the picture.
    const std::uint32_t* srow = image.argb.data() + (dy - top) * image.height / cy * image.width;
    std::uint32_t* drow = b->row(static_cast<int>(dy));
    for (long long dx = x0; dx < x1; ++dx) {
      drow[dx] = drawPixel(srow[(dx - left) * image.width / cx], drow[dx], flags);
    }
  }
  return TRUE;
}
