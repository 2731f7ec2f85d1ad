// What the platform's own modules share: the GDI object table, the object records and the
// hooks between the modules. Not for use outside platform/.
//
// All of it runs on the GUI thread, like the Windows calls it serves; nothing is locked.
#pragma once

#include <pixman.h>

#include <cstddef>
#include <cstdint>

#include "platform/Desktop.h"
#include "platform/WindowHost.h"
#include "platform/windows.h"

namespace platform::detail {

enum class DcKind { Memory, Display, Window };

struct DcObject {
  DcKind kind = DcKind::Memory;
  HBITMAP bitmap = nullptr;  // memory DCs: the selected bitmap (the stock 1x1 one at first)
  HBRUSH brush = nullptr;
  int stretchMode = BLACKONWHITE;
  POINT viewport{0, 0};  // device = logical + viewport
  bool hasClip = false;
  RECT clip{0, 0, 0, 0};  // device coordinates
  HWND hwnd = nullptr;    // window DCs
};

struct BitmapObject {
  int width = 0;
  int height = 0;
  std::uint8_t* top = nullptr;  // the first (top) row
  std::ptrdiff_t stride = 0;    // bytes from one row to the next; negative for bottom-up DIBs
  PixelMemory memory;           // what was allocated
  Desktop* owner = nullptr;     // the backend that allocated memory; nullptr: the platform's heap
  bool dib = false;
  HDC selectedIn = nullptr;
  // A fill of the whole bitmap that has not been written yet (see settleFill): the zoom view
  // fills its bitmaps before every capture and enlargement that then overwrite them whole, so
  // the fill is only written when something would see it.
  bool fillPending = false;
  std::uint32_t pendingPixel = 0;

  std::uint32_t* row(int y) const {
    return reinterpret_cast<std::uint32_t*>(top + static_cast<std::ptrdiff_t>(y) * stride);
  }
};

struct BrushObject {
  COLORREF color = 0;
  bool hollow = false;
};

struct RegionObject {
  pixman_region32_t region;
  RegionObject();
  ~RegionObject();
  RegionObject(const RegionObject&) = delete;
  RegionObject& operator=(const RegionObject&) = delete;
};

// ---- the object table ---------------------------------------------------------------------

HDC newDc(const DcObject& dc);
HBITMAP newBitmap(BitmapObject&& bitmap);
HBRUSH newBrush(const BrushObject& brush);
HRGN newRegion(RegionObject*& out);

DcObject* findDc(HDC hdc);
// The bitmap with its pixels as drawn (a recorded fill written first).
BitmapObject* findBitmap(HBITMAP bitmap);
// The bitmap as it is, a recorded fill still pending: for writers that settle it themselves.
BitmapObject* findBitmapUnsettled(HBITMAP bitmap);
BrushObject* findBrush(HBRUSH brush);
RegionObject* findRegion(HRGN rgn);
DWORD objectType(HGDIOBJ obj);  // 0 for anything that is not a live object
bool isStockObject(HGDIOBJ obj);
// Frees the record; the caller has released what the record refers to.
void releaseObject(HGDIOBJ obj);
HBITMAP stockBitmap();  // the 1x1 bitmap every memory DC starts with
int liveObjectCount();
// Calls f(bitmap) for every live bitmap record, stock ones included.
template <typename F>
void forEachBitmap(F&& f);
void forEachBitmapRecord(void (*visit)(BitmapObject&, void*), void* context);

// Writes a recorded whole-bitmap fill into the pixels.
void settleFill(BitmapObject& bitmap);
// Before a write of the device rectangle `written` (which does not read the destination):
// a recorded fill is written unless the rectangle covers the whole bitmap.
void settleFillOutside(BitmapObject& bitmap, const RECT& written);
// After a write of the device rectangle `written` (which did not read the destination): a
// recorded fill is written everywhere else.
void settleFillAround(BitmapObject& bitmap, const RECT& written);
// Writes every recorded fill (GdiFlush).
void settleAllFills();

// ---- pixel memory -------------------------------------------------------------------------

// Allocates width x height pixels (top-down, zeroed) from the installed backend.
bool allocateBitmapPixels(BitmapObject& bitmap, int width, int height);
// The same from the platform's own heap, for bitmaps no capture writes into (the cursor's
// icon bitmaps, made and deleted on every refresh, need no shared memory).
bool allocateHeapPixels(BitmapObject& bitmap, int width, int height);
void freeBitmapPixels(BitmapObject& bitmap);
// Before a backend goes away: every bitmap it allocated moves to `next` (nullptr: the heap).
void migrateBitmapPixels(Desktop* from, Desktop* next);

// ---- conversions --------------------------------------------------------------------------

inline std::uint32_t pixelFromColorRef(COLORREF c) {
  return (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
}
inline COLORREF colorRefFromPixel(std::uint32_t p) {
  return (p >> 16 & 0xFFu) | (p & 0xFF00u) | (p & 0xFFu) << 16;
}

// The device rectangle a DC may draw into: its bitmap's bounds cut by its clip box. Window
// DCs: the clip box, or an unbounded rectangle.
RECT drawableBox(const DcObject& dc, const BitmapObject* bitmap);
RECT intersect(const RECT& a, const RECT& b);  // the empty result is (0, 0, 0, 0)
// Fills a logical rectangle of a memory or window DC; false when the DC cannot be drawn.
bool fillDc(HDC hdc, const RECT& rc, std::uint32_t pixel);
inline bool isEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// ---- hooks between the modules ------------------------------------------------------------

// The backend was replaced: drop what was cached of the old one.
void resetCursorCache();
void resetMonitorHandles();
// The monitor cache was dropped: monitor handles are checked against the new monitors.
void monitorsChanged();
// The backend reported a display change.
void broadcastDisplayChange();
// The primary monitor's size in pixels (the root's when there is no monitor).
SIZE primarySize();
// Current pointer shape's size, or 0x0 when unknown.
SIZE currentCursorSize();
// Monitors as the multi-monitor entry points report them (screen coordinates).
RECT primaryWorkArea();
int monitorCount();
RECT virtualScreen();  // the bounding box of all monitors

// The implementations behind the entry points that bind at run time (see GetProcAddress).
int implGetSystemMetrics(int index);
BOOL implEnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data);
BOOL implGetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);
HMONITOR implMonitorFromRect(LPCRECT rc, DWORD flags);
HMONITOR implMonitorFromPoint(POINT pt, DWORD flags);

// Windows: called when a host is bound, to carry the layered state over to its native window.
void applyLayeredState(HWND hwnd);

// Shows src's block (srcX, srcY, w, h) at (x, y) of host's client area: put into the native
// window by the backend where it can (src in its memory, the window visible and unscaled),
// else through the host's paint.
void showInWindow(WindowHost& host, const PixelSource& src, int srcX, int srcY, int x, int y, int w,
                  int h);

template <typename F>
void forEachBitmap(F&& f) {
  forEachBitmapRecord([](BitmapObject& b, void* ctx) { (*static_cast<F*>(ctx))(b); }, &f);
}

}  // namespace platform::detail
