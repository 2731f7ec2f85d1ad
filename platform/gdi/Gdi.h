// The GDI objects (device contexts, bitmaps, brushes, regions) and their one table, shared by
// the files of platform/gdi/ and the cursor's icon bitmaps. Not for use outside platform/.
//
// A capture is deferred: a BitBlt from the display into a bitmap reads nothing, records the
// capture in the bitmap's DeferredPixels and returns TRUE (Blit.cpp). The first read of those
// pixels carries out the part it reads: a StretchBlt from the bitmap (Stretch.cpp, through
// DeferredPixels::readerOf, mostly one capture request straight into the rows it reads), a
// BitBlt onto a window or into a bitmap, GetPixel, GetObject's bits, the pointer drawn over
// it (Cursor.cpp), GdiFlush. A whole-number enlargement from it is recorded in turn in the
// destination bitmap; a BitBlt of that one onto a window hands the enlargement to the
// backend, which carries it out on the way into the native window (WindowPut.cpp,
// Desktop::putScaledToWindow), and its memory is written only if something else reads it. A
// fill of a whole bitmap is recorded the same way. Every pixel a read sees is what the
// immediate operations would have given; only the moment the screen is read moves.
//
// All of it runs on the GUI thread, like the Windows calls it serves; nothing is locked.
#pragma once

#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Desktop.h"
#include "platform/Rects.h"
#include "platform/gdi/DeferredPixels.h"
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
  // What is recorded for these pixels and not yet written into them.
  DeferredPixels deferred;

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
// The record as it is: what is recorded for its pixels is still pending (see DeferredPixels:
// settleReaders before using it, then settleAll or settleRect before reading its memory).
BitmapObject* findBitmap(HBITMAP bitmap);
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
// Fills a logical rectangle of a memory or window DC; false when the DC cannot be drawn.
bool fillDc(HDC hdc, const RECT& rc, std::uint32_t pixel);
// The token of a bitmap's memory where the installed backend allocated it, else 0.
inline std::uintptr_t backendToken(const BitmapObject& b) {
  return b.owner == &platformDesktop() ? b.memory.token : 0;
}

template <typename F>
void forEachBitmap(F&& f) {
  forEachBitmapRecord([](BitmapObject& b, void* ctx) { (*static_cast<F*>(ctx))(b); }, &f);
}

}  // namespace platform::detail
