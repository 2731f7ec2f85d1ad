// The GDI objects (device contexts, bitmaps, brushes, regions) and their one table, shared by
// the files of platform/gdi/ and the cursor's icon bitmaps. Not for use outside platform/.
//
// All of it runs on the GUI thread, like the Windows calls it serves; nothing is locked.
#pragma once

#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Desktop.h"
#include "platform/Rects.h"
#include "platform/WindowPut.h"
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

// A blit from the display into a bitmap, recorded and not yet carried out (see settleRect).
struct PendingCapture {
  RECT area{0, 0, 0, 0};  // the device rectangle of the bitmap it writes
  long long rootX = 0;    // the root point that lands on area's top-left pixel
  long long rootY = 0;    // (never negative)
  CaptureLayered layered = CaptureLayered::Include;
};

// An enlargement by whole factors from another bitmap into `area`, recorded and not yet
// written; its source pixels lie in the source bitmap's memory. While it is recorded the
// source bitmap is not touched: whatever looks it up writes the enlargement first.
struct PendingStretch : Enlargement {
  HBITMAP source = nullptr;
  RECT area{0, 0, 0, 0};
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
  // A fill of the whole bitmap that has not been written yet: the zoom view fills its bitmaps
  // before every capture and enlargement that then overwrite them, so the fill is only
  // written where something would see it.
  bool fillPending = false;
  std::uint32_t pendingPixel = 0;
  // A capture recorded over the fill (if one is pending): carried out, part by part, where
  // something reads. The zoom view captures the whole view and reads only the shown block.
  bool capturePending = false;
  PendingCapture capture;
  // While a capture is pending: the disjoint device rectangles already carried out (fill and
  // capture), whose memory holds the pixels as drawn.
  std::vector<RECT> settled;
  // settled[0] alone, its rows packed at row(top) + left with its own width as the stride
  // (where one capture request can write them): only the stretch reads them so; anything
  // else puts them into place first.
  bool packed = false;
  // An enlargement recorded into this bitmap (over no fill and no capture); shown in a window,
  // the system enlarges it on its way there and this memory is never written.
  bool stretchPending = false;
  PendingStretch stretch;
  // The bitmap whose recorded enlargement reads this one's pixels, if any.
  HBITMAP stretchReader = nullptr;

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
// An enlargement recorded elsewhere from this bitmap is written first.
BitmapObject* findBitmapUnsettled(HBITMAP bitmap);
// The record alone, nothing written: for the recorded enlargements themselves.
BitmapObject* findBitmapRecord(HBITMAP bitmap);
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

// ---- pixels not yet written (PendingPixels.cpp) -------------------------------------------
// Whatever reads or writes a bitmap's memory settles what is recorded for it first: all of
// it, or the part it reads. Every pixel it then sees is what the immediate operations would
// have given; only the moment at which a capture reads the screen moves, to the first read.

// Writes everything recorded into the pixels, in their rows.
void settlePixels(BitmapObject& bitmap);
// The same for the device rectangle r (any rectangle; only its part inside the bitmap counts).
void settleRect(BitmapObject& bitmap, const RECT& r);
// For a reader of the device rectangle r alone, r inside the bitmap and not empty: settles r
// and returns a bitmap over r's pixels whose (0, 0) is r's top-left pixel.
BitmapObject readerOf(BitmapObject& bitmap, const RECT& r);
// Before a write of the device rectangle `written` (which does not read the destination):
// what is recorded is written, or dropped where the rectangle covers the whole bitmap.
void settleOutside(BitmapObject& bitmap, const RECT& written);
// After a write of the device rectangle `written` (which did not read the destination) into
// a bitmap without a pending capture: a recorded fill is written everywhere else.
void settleFillAround(BitmapObject& bitmap, const RECT& written);
// A fill of the whole bitmap: replaces whatever is recorded.
void recordFill(BitmapObject& bitmap, std::uint32_t pixel);
// Records a capture of the root block at (rootX, rootY) (not negative) into the device
// rectangle area (inside the bitmap), if captures may be deferred now; false: capture at once.
bool recordCapture(BitmapObject& bitmap, const RECT& area, long long rootX, long long rootY,
                   CaptureLayered layered);
// The result of a capture carried out at once: captures are deferred only while the
// installed backend's last capture succeeded, so that a failing one is reported by BitBlt.
void noteCaptureResult(bool ok);
// Records the enlargement `stretch` into dst (handle dstHandle) from the bitmap
// stretch.source (src), if it may be recorded: false, enlarge at once.
bool recordStretch(HBITMAP dstHandle, BitmapObject& dst, BitmapObject& src,
                   const PendingStretch& stretch);
// Writes dst's recorded enlargement into its memory (nothing when none is recorded).
void settleStretch(BitmapObject& dst);
// Forgets dst's recorded enlargement: something overwrites all of it, or dst goes away.
void dropStretch(BitmapObject& dst);
// Before src is touched: the enlargement recorded from it is written.
void settleStretchReader(BitmapObject& src);
// Writes everything recorded for every bitmap (GdiFlush).
void settleAllBitmaps();
// The backend is about to be replaced: everything recorded is carried out with it.
void settleForBackendChange();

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
