// Device contexts: the display, memory DCs with their selected bitmap, and the client area of
// registered windows; their brush, stretch mode, viewport origin and clip box.
#include <cctype>
#include <string>

#include "platform/Desktop.h"
#include "platform/WindowHost.h"
#include "platform/gdi/Gdi.h"

using namespace platform::detail;

namespace {

// The match ignores case, so "display" and "Display" both pass, and a null name is refused. The
// cast to unsigned char matters because toupper is undefined for negative char values.
bool isDisplayName(LPCSTR driver) {
  if (!driver) return false;
  std::string s(driver);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s == "DISPLAY";
}

// A memory DC starts with the stock bitmap selected, so the first SelectObject of a bitmap has a
// previous handle to return. The other kinds leave the bitmap unset here.
HDC createDc(DcKind kind, HWND hwnd) {
  DcObject dc;
  dc.kind = kind;
  dc.hwnd = hwnd;
  dc.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  if (kind == DcKind::Memory) dc.bitmap = stockBitmap();
  return newDc(dc);
}

// An enlargement recorded from this bitmap's pixels is written first, then the bitmap is released
// for selection into another DC.
void deselectBitmap(DcObject& dc) {
  if (BitmapObject* b = findBitmap(dc.bitmap)) {
    DeferredPixels::settleReaders(*b);
    b->selectedIn = nullptr;
  }
  dc.bitmap = nullptr;
}

// Returns the handle selected before, or null when the selection is refused, in which case the DC
// keeps its bitmap.
HGDIOBJ selectBitmap(HDC hdc, DcObject& dc, HBITMAP bitmap) {
  BitmapObject* b = findBitmap(bitmap);
  if (b) DeferredPixels::settleReaders(*b);
  if (dc.kind != DcKind::Memory) return nullptr;
  // Must come before the one-DC check: a bitmap already in this DC has selectedIn set to hdc and
  // would otherwise be refused.
  if (bitmap == dc.bitmap) return bitmap;
  bool stock = isStockObject(bitmap);
  // A bitmap can be selected into one DC at a time.
  if (!stock && b->selectedIn && findDc(b->selectedIn)) return nullptr;
  // What was recorded for it is done before another DC draws.
  if (!stock) DeferredPixels::settleAll(*b);
  // Read before deselectBitmap, which clears dc.bitmap.
  HBITMAP previous = dc.bitmap;
  deselectBitmap(dc);
  dc.bitmap = bitmap;
  // Stock bitmaps get no owner, so several memory DCs can hold the same one at once.
  if (!stock) b->selectedIn = hdc;
  return previous;
}

}  // namespace

HDC CreateDCA(LPCSTR driver, LPCSTR, LPCSTR, const void*) {
  if (!isDisplayName(driver)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return createDc(DcKind::Display, nullptr);
}

HDC CreateCompatibleDC(HDC hdc) {
  if (hdc && !findDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return createDc(DcKind::Memory, nullptr);
}

BOOL DeleteDC(HDC hdc) {
  DcObject* dc = findDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Done while the DC still exists, so its bitmap does not keep naming a deleted DC as its owner.
  deselectBitmap(*dc);
  releaseObject(hdc);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  if (!hwnd) return createDc(DcKind::Display, nullptr);
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return createDc(DcKind::Window, hwnd);
}

int ReleaseDC(HWND, HDC hdc) {
  DcObject* dc = findDc(hdc);
  // Memory DCs are refused with 0 and stay alive; they end through DeleteDC.
  if (!dc || dc->kind == DcKind::Memory) return 0;
  releaseObject(hdc);
  return 1;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  DcObject* dc = findDc(hdc);
  if (!dc) return nullptr;
  switch (objectType(obj)) {
    case OBJ_BITMAP:
      return selectBitmap(hdc, *dc, static_cast<HBITMAP>(obj));
    case OBJ_BRUSH: {
      HBRUSH previous = dc->brush;
      dc->brush = static_cast<HBRUSH>(obj);
      return previous;
    }
    // For a region the result is the SelectClipRgn code cast to a handle, not a previous object,
    // so callers must not select it back.
    case OBJ_REGION:
      return reinterpret_cast<HGDIOBJ>(
          static_cast<std::intptr_t>(SelectClipRgn(hdc, static_cast<HRGN>(obj))));
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
  }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  DcObject* dc = findDc(hdc);
  if (!dc) return nullptr;
  if (type == OBJ_BITMAP) return dc->bitmap;
  if (type == OBJ_BRUSH) return dc->brush;
  return nullptr;
}

int GetDeviceCaps(HDC hdc, int index) {
  if (!findDc(hdc)) return 0;
  switch (index) {
    case HORZRES:
      return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
      return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return platform::platformDesktop().dotsPerInch();
    default:
      return 0;
  }
}

int SetStretchBltMode(HDC hdc, int mode) {
  DcObject* dc = findDc(hdc);
  if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  int previous = dc->stretchMode;
  dc->stretchMode = mode;
  return previous;
}

int GetStretchBltMode(HDC hdc) {
  DcObject* dc = findDc(hdc);
  return dc ? dc->stretchMode : 0;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  DcObject* dc = findDc(hdc);
  if (!dc) return FALSE;
  // Stored before the new origin replaces it.
  if (old) *old = dc->viewport;
  dc->viewport = {x, y};
  return TRUE;
}

// Only the region's bounding box is kept: parts (0,0)-(10,10) and (20,20)-(30,30) clip to
// (0,0)-(30,30). A null region removes the clip.
int SelectClipRgn(HDC hdc, HRGN rgn) {
  DcObject* dc = findDc(hdc);
  if (!dc) return RGN_ERROR;
  if (!rgn) {
    dc->hasClip = false;
    return SIMPLEREGION;
  }
  RegionObject* r = findRegion(rgn);
  if (!r) return RGN_ERROR;
  const pixman_box32_t* e = pixman_region32_extents(&r->region);
  dc->hasClip = true;
  dc->clip = {e->x1, e->y1, e->x2, e->y2};
  if (pixman_region32_not_empty(&r->region)) return SIMPLEREGION;
  // An empty region leaves hasClip set with an empty box, which is distinct from having no clip.
  dc->clip = {0, 0, 0, 0};
  return NULLREGION;
}

// Direct users of DIB section bits call this first, as on Windows: recorded fills and
// captures are written.
BOOL GdiFlush() {
  // Recorded enlargements are written too, ahead of the rest, since they read their source
  // bitmap's memory as it stands.
  DeferredPixels::settleAllBitmaps();
  return TRUE;
}
