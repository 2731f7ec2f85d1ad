// The Windows display and input calls the magnifier relies on, Win32-shaped, in the global
// namespace. Names, values, parameter orders and failure results are Windows'.
//
// Coordinates: "screen" means virtual-desktop pixels, the primary monitor's top-left corner is
// (0, 0) and other monitors may lie at negative coordinates. Rectangles are exclusive at Right
// and Bottom. Pixels of memory bitmaps are 32-bit x8r8g8b8 (0x00RRGGBB in a uint32_t).
#pragma once

#if defined(_WIN32)
// On Windows the calls are Windows' own: the system header, with the ANSI names as the program
// writes them, strict handle types, and no min/max macros.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef STRICT
#define STRICT
#endif
#include <windows.h>
// Leftovers of 16-bit pointers, empty macros that would swallow such ordinary names.
#undef near
#undef far
#else

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using INT = int;
using UINT = unsigned int;
using BOOL = int;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using COLORREF = DWORD;
using LPCSTR = const char*;
using LPSTR = char*;
using LPVOID = void*;
using HANDLE = void*;
using HGDIOBJ = void*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define MP_DECLARE_HANDLE(name) \
  struct name##__;              \
  using name = name##__*
MP_DECLARE_HANDLE(HDC);
MP_DECLARE_HANDLE(HBITMAP);
MP_DECLARE_HANDLE(HBRUSH);
MP_DECLARE_HANDLE(HRGN);
MP_DECLARE_HANDLE(HPALETTE);
MP_DECLARE_HANDLE(HMONITOR);
MP_DECLARE_HANDLE(HICON);
MP_DECLARE_HANDLE(HWND);
MP_DECLARE_HANDLE(HINSTANCE);
#undef MP_DECLARE_HANDLE
using HCURSOR = HICON;
using HMODULE = HINSTANCE;

struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPPOINT = POINT*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;

// ---- constants ------------------------------------------------------------------------------

// Raster operations.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
constexpr DWORD CAPTUREBLT = 0x40000000;
constexpr DWORD NOMIRRORBITMAP = 0x80000000;

// Stretch modes.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// GetObject / bitmaps.
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

// GetDeviceCaps indexes.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;  // the display's dots per inch (see GetDpiForWindow)
constexpr int LOGPIXELSY = 90;

// Object types (GetObjectType).
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_PAL = 5;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_REGION = 8;
constexpr DWORD OBJ_MEMDC = 10;

// Regions.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int RGN_ERROR = 0;  // ERROR
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// Cursors and icons.
constexpr DWORD CURSOR_SHOWING = 0x00000001;
constexpr DWORD CURSOR_SUPPRESSED = 0x00000002;
constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;
constexpr UINT DI_DEFAULTSIZE = 0x0008;

// System metrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_SWAPBUTTON = 23;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;

// Virtual keys.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;

// Monitors.
constexpr DWORD MONITOR_DEFAULTTONULL = 0x00000000;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 0x00000001;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 0x00000002;
constexpr DWORD MONITORINFOF_PRIMARY = 0x00000001;

// Window messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_DPICHANGED = 0x02E0;
constexpr UINT WM_USER = 0x0400;

// System commands (wParam of WM_SYSCOMMAND; the low four bits are the system's own).
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_CLOSE = 0xF060;
// SC_SIZE with the system's internal "move" selector: an interactive move by the mouse.
constexpr WPARAM SC_DRAGMOVE_SIZE9 = 0xF009;

// Window longs and styles.
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr LONG WS_EX_LAYERED = 0x00080000;
constexpr LONG WS_OVERLAPPEDWINDOW = 0x00CF0000;

// Layered window attributes.
constexpr DWORD LWA_COLORKEY = 0x00000001;
constexpr DWORD LWA_ALPHA = 0x00000002;

// RedrawWindow flags.
constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_FRAME = 0x0400;

// GetGuiResources.
constexpr DWORD GR_GDIOBJECTS = 0;
constexpr DWORD GR_USEROBJECTS = 1;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;

// Clipboard formats.
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_PALETTE = 9;

// Font character sets.
constexpr int DEFAULT_CHARSET = 1;
constexpr int SHIFTJIS_CHARSET = 128;

// Errors (GetLastError).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

inline constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<DWORD>((static_cast<DWORD>(lo) & 0xFFFF) |
                                                (static_cast<DWORD>(hi) & 0xFFFF) << 16));
}
// a * b / c, rounded to the nearest integer, halves away from zero; -1 when c is 0 or the
// result does not fit 32 bits.
inline int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long p = static_cast<long long>(a) * b;
  bool negative = (p < 0) != (c < 0);
  unsigned long long n = static_cast<unsigned long long>(p < 0 ? -p : p);
  unsigned long long d = static_cast<unsigned long long>(c < 0 ? -static_cast<long long>(c) : c);
  unsigned long long q = (n + d / 2) / d;
  if (q > (negative ? 2147483648ULL : 2147483647ULL)) return -1;
  return negative ? static_cast<int>(-static_cast<long long>(q)) : static_cast<int>(q);
}

inline constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
inline constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
inline constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// ---- records --------------------------------------------------------------------------------

// hCursor is a pointer here, so the record is 24 bytes on 64-bit (20 in the 32-bit layout).
struct CURSORINFO {
  DWORD cbSize;
  DWORD flags;
  HCURSOR hCursor;
  POINT ptScreenPos;
};
using PCURSORINFO = CURSORINFO*;

struct ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
};
using PICONINFO = ICONINFO*;

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
static_assert(sizeof(MONITORINFO) == 40, "MONITORINFO is 40 bytes");
using LPMONITORINFO = MONITORINFO*;

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: top-down rows
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  UINT_PTR lbHatch;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, LPRECT, LPARAM);
using FARPROC = void (*)();

// ---- device contexts, bitmaps, brushes --------------------------------------------------------

// "DISPLAY" (case-insensitive) gives a DC over the whole virtual desktop: its coordinates are
// screen coordinates. Any other driver: NULL.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData);
HDC CreateCompatibleDC(HDC hdc);  // NULL hdc: compatible with the screen
BOOL DeleteDC(HDC hdc);
HDC GetDC(HWND hwnd);  // client-area DC of a registered window; NULL hwnd: the display
int ReleaseDC(HWND hwnd, HDC hdc);
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);  // 32 bpp; 0x0 gives a 1x1 bitmap
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section,
                         DWORD offset);      // 32 bpp only; rows top-down when biHeight < 0
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);  // bitmaps (memory DCs), brushes; regions: clip
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
int GetObjectA(HGDIOBJ obj, int size, LPVOID out);  // BITMAP, LOGBRUSH
DWORD GetObjectType(HGDIOBJ obj);
BOOL DeleteObject(HGDIOBJ obj);  // fails (FALSE) for NULL, stale handles and selected bitmaps
HGDIOBJ GetStockObject(int index);
HBRUSH CreateSolidBrush(COLORREF color);
int FillRect(HDC hdc, const RECT* rc, HBRUSH brush);  // non-zero on success
int GetDeviceCaps(HDC hdc, int index);
COLORREF GetPixel(HDC hdc, int x, int y);  // CLR_INVALID (0xFFFFFFFF) outside
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
int SetStretchBltMode(HDC hdc, int mode);  // previous mode, 0 on failure
int GetStretchBltMode(HDC hdc);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);
int SelectClipRgn(HDC hdc, HRGN rgn);  // the region's box clips; NULL removes the clip
BOOL GdiFlush();

// BitBlt / StretchBlt between memory DCs and onto window DCs are the platform's own loops.
// From the display DC they capture the screen: rop & CAPTUREBLT includes layered windows,
// without it layered windows are left out and what lies behind them is shown.
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);
BOOL StretchBlt(HDC dst, int xDst, int yDst, int wDst, int hDst, HDC src, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop);

// ---- regions ------------------------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rc);
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode);  // region kind, RGN_ERROR on failure
int OffsetRgn(HRGN rgn, int x, int y);                     // region kind, RGN_ERROR on failure
BOOL PtInRegion(HRGN rgn, int x, int y);
int GetRgnBox(HRGN rgn, LPRECT rc);  // region kind
BOOL EqualRgn(HRGN a, HRGN b);

// ---- cursor, icons ------------------------------------------------------------------------------

BOOL GetCursorPos(LPPOINT pt);       // screen coordinates; FALSE and *pt untouched on failure
BOOL GetCursorInfo(PCURSORINFO ci);  // cbSize must be sizeof(CURSORINFO)
BOOL GetIconInfo(HICON icon, PICONINFO info);  // creates two bitmaps the caller deletes
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker,
                UINT flags);  // cx, cy 0 with DI_DEFAULTSIZE or 0: the cursor's own size

// ---- system metrics, input, monitors
// --------------------------------------------------------------

int GetSystemMetrics(int index);   // SM_CXCURSOR/SM_CYCURSOR: the size of the pointer shown now
SHORT GetAsyncKeyState(int vkey);  // 0x8000 set while the physical button is down
BOOL EnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data);
BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);  // cbSize >= 40
inline BOOL GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info) {
  return GetMonitorInfoA(monitor, info);
}
HMONITOR MonitorFromRect(LPCRECT rc, DWORD flags);
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);

// ---- windows ------------------------------------------------------------------------------------

HINSTANCE GetModuleHandleA(LPCSTR name);  // "user32" / "user32.dll" (any case) or NULL
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
HANDLE GetCurrentProcess();
DWORD GetGuiResources(HANDLE process, DWORD flags);  // GR_GDIOBJECTS: live GDI objects
DWORD GetLastError();
void SetLastError(DWORD error);

UINT RegisterClassA(const WNDCLASSA* wc);  // the class atom, 0 on failure
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, void* menu, HINSTANCE instance,
                     LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LONG GetWindowLongA(HWND hwnd, int index);
LONG SetWindowLongA(HWND hwnd, int index, LONG value);                    // previous value
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // synchronous
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);
BOOL RedrawWindow(HWND hwnd, const RECT* update, HRGN rgn, UINT flags);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetWindowRect(HWND hwnd, LPRECT rc);  // screen coordinates of the native window's frame
// The dots per inch of the display a window is on (Windows 10 1607 and later: look it up with
// GetProcAddress). Here the desktop has one: its X resource database's Xft.dpi (what desktop
// programs follow), 96 where that is unset or not a number; 0 for a handle that is no window.
UINT GetDpiForWindow(HWND hwnd);
constexpr UINT USER_DEFAULT_SCREEN_DPI = 96;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

#endif  // _WIN32
