// Window records (HWND): class, window procedure, styles, parent and the toolkit window bound
// to them. There is no native window here; what only the toolkit can do goes to the bound
// WindowHost.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Desktop.h"
#include "platform/DisplayState.h"
#include "platform/ScreenCoords.h"
#include "platform/WindowHost.h"

namespace {

// Window handles: this tag in bits 24..31, a serial number below (never reused in a run).
constexpr std::uintptr_t kWindowTag = 0x57000000;
// A serial therefore has 24 bits: serial 5 becomes handle 0x57000005, and CreateWindowExA refuses
// to go past 0x00FFFFFF, where the serial would run into the tag.
constexpr std::uintptr_t kWindowSerialMask = 0x00FFFFFF;

struct WindowClass {
  UINT atom = 0;
  WNDPROC proc = nullptr;
};

struct Layered {
  // Stays false for a window that merely has WS_EX_LAYERED; until it is true, nothing layered is
  // passed to the native window and GetLayeredWindowAttributes fails.
  bool set = false;  // SetLayeredWindowAttributes was called
  COLORREF key = 0;
  BYTE alpha = 255;
  DWORD flags = 0;
};

struct Window {
  std::string className;
  WNDPROC proc = nullptr;
  LONG style = 0;
  LONG exStyle = 0;
  // Null for a top-level window; otherwise a window that was alive at creation. DestroyWindow
  // takes children along, so a record does not outlive its parent.
  HWND parent = nullptr;
  Layered layered;
  // Not owned: erasing the record leaves the host alone. Null until bindWindowHost is called.
  platform::WindowHost* host = nullptr;
};

struct Registry {
  std::map<std::string, WindowClass> classes;
  // Map nodes do not move, so a Window* survives the creation or destruction of other windows, but
  // not of its own.
  std::map<std::uintptr_t, Window> windows;  // by serial, i.e. in creation order
  UINT nextAtom = 0xC000;                    // where Windows' registered class atoms start
  std::uintptr_t nextSerial = 1;
};

// Allocated once and not deleted, so that the records can still be used while static objects are
// being destroyed at exit.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// Comparing all the bits above the serial rejects null and foreign handles before the lookup. The
// pointer is good only until that window is destroyed, so look it up again after calling a window
// procedure.
Window* find(HWND hwnd) {
  auto v = reinterpret_cast<std::uintptr_t>(hwnd);
  if ((v & ~kWindowSerialMask) != kWindowTag) return nullptr;
  auto it = registry().windows.find(v & kWindowSerialMask);
  return it == registry().windows.end() ? nullptr : &it->second;
}

HWND handleOf(std::uintptr_t serial) { return reinterpret_cast<HWND>(kWindowTag | serial); }

// Returns handles rather than pointers, so that a caller's loop can outlast windows destroyed
// along the way; each handle must go through a fresh lookup.
std::vector<HWND> allWindows() {
  std::vector<HWND> out;
  for (const auto& [serial, w] : registry().windows) out.push_back(handleOf(serial));
  return out;
}

// Does nothing while there is no host or its native window id is 0; the state then waits in the
// record until a host is bound.
void setNativeLayered(const Window& w, bool layered) {
  if (!w.host) return;
  std::uintptr_t id = w.host->nativeWindowId();
  if (id != 0) platform::platformDesktop().setWindowLayered(id, layered, w.layered.alpha);
}

// Called when a host is bound, to carry the layered state over to its native window.
void applyLayeredState(HWND hwnd) {
  Window* w = find(hwnd);
  if (w && (w->exStyle & WS_EX_LAYERED) && w->layered.set) setNativeLayered(*w, true);
}

}  // namespace

namespace platform {

// May be called with a null host to unbind; the layered state then stays in the record for the
// next host.
void bindWindowHost(HWND hwnd, WindowHost* host) {
  Window* w = find(hwnd);
  if (!w) return;
  w->host = host;
  applyLayeredState(hwnd);
}

WindowHost* windowHost(HWND hwnd) {
  Window* w = find(hwnd);
  return w ? w->host : nullptr;
}

}  // namespace platform

namespace platform::detail {

void broadcastDisplayChange() {
  invalidateMonitorCache();
  SIZE primary = primarySize();
  // Handlers may create or destroy windows: take the list first, check each one before use.
  for (HWND hwnd : allWindows()) {
    Window* w = find(hwnd);
    // A handler called earlier in this loop may have destroyed this window, hence the null test.
    // Only top-level windows are told; 32 is the colour depth in bits per pixel.
    if (w && !w->parent) {
      SendMessageA(hwnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(primary.cx, primary.cy));
    }
  }
}

}  // namespace platform::detail

UINT RegisterClassA(const WNDCLASSA* wc) {
  // The pointers are tested before the name is read; an empty name is refused as well.
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || !*wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Registry& r = registry();
  if (r.classes.count(wc->lpszClassName)) return 0;  // already registered
  UINT atom = r.nextAtom++;
  r.classes[wc->lpszClassName] = {atom, wc->lpfnWndProc};
  return atom;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR, DWORD style, int, int, int, int,
                     HWND parent, void*, HINSTANCE, LPVOID) {
  Registry& r = registry();
  auto cls = className ? r.classes.find(className) : r.classes.end();
  // The class must be registered and a given parent alive. All checks come before the serial is
  // taken, so a failed call uses none up.
  if (cls == r.classes.end() || (parent && !find(parent)) || r.nextSerial > kWindowSerialMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::uintptr_t serial = r.nextSerial++;
  Window& w = r.windows[serial];
  w.className = className;
  // Copied from the class, so that sending a message needs no class lookup.
  w.proc = cls->second.proc;
  w.style = static_cast<LONG>(style);
  w.exStyle = static_cast<LONG>(exStyle);
  w.parent = parent;
  return handleOf(serial);
}

BOOL DestroyWindow(HWND hwnd) {
  if (!find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Children go with their parent.
  for (HWND child : allWindows()) {
    // A nested call may already have removed this one: with A the parent of B and B of C,
    // destroying A lists B and C, and destroying B takes C along before the loop reaches it.
    Window* c = find(child);
    if (c && c->parent == hwnd) DestroyWindow(child);
  }
  registry().windows.erase(reinterpret_cast<std::uintptr_t>(hwnd) & kWindowSerialMask);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return find(hwnd) ? TRUE : FALSE; }

LONG GetWindowLongA(HWND hwnd, int index) {
  Window* w = find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (index == GWL_STYLE) return w->style;
  if (index == GWL_EXSTYLE) return w->exStyle;
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  Window* w = find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Only the record changes. The previous value is returned, so 0 can mean either a failure or a
  // style that was 0.
  if (index == GWL_STYLE) return std::exchange(w->style, value);
  if (index != GWL_EXSTYLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LONG previous = std::exchange(w->exStyle, value);
  // Only removing the bit acts on the native window; adding it waits for
  // SetLayeredWindowAttributes.
  if ((previous & WS_EX_LAYERED) && !(value & WS_EX_LAYERED)) {
    setNativeLayered(*w, false);
    w->layered = {};  // as on Windows, the attributes must be set again when layered anew
  }
  return previous;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Copied out first, because the procedure may destroy its own window and the record with it.
  WNDPROC proc = w->proc;
  return proc(hwnd, msg, wParam, lParam);
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
  // The system uses the low four bits of wParam for itself, so they are masked off before the
  // comparison with SC_MOVE: 0xF012 becomes 0xF010.
  if (msg == WM_SYSCOMMAND && ((wParam & 0xFFF0) == SC_MOVE || wParam == SC_DRAGMOVE_SIZE9)) {
    if (platform::WindowHost* host = platform::windowHost(hwnd)) host->systemMove();
  }
  return 0;
}

UINT GetDpiForWindow(HWND hwnd) {
  if (!find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The desktop has a single value for all windows; the handle is only checked.
  return static_cast<UINT>(platform::platformDesktop().dotsPerInch());
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  Window* w = find(hwnd);
  if (!w || !(w->exStyle & WS_EX_LAYERED)) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Without LWA_ALPHA the caller's alpha is ignored and 255, fully opaque, is recorded, which is
  // also what GetLayeredWindowAttributes then reports.
  w->layered = {true, key, (flags & LWA_ALPHA) ? alpha : BYTE{255}, flags};
  setNativeLayered(*w, true);
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  Window* w = find(hwnd);
  if (!w || !(w->exStyle & WS_EX_LAYERED) || !w->layered.set) return FALSE;
  if (key) *key = w->layered.key;
  if (alpha) *alpha = w->layered.alpha;
  if (flags) *flags = w->layered.flags;
  return TRUE;
}

// Rectangle, region and flags are ignored: the host redraws everything. A window without a host
// still counts as success.
BOOL RedrawWindow(HWND hwnd, const RECT*, HRGN, UINT) {
  Window* w = find(hwnd);
  if (!w) return FALSE;
  if (w->host) w->host->redrawAll();
  return TRUE;
}

// No record says which window has the capture, so every bound host is asked to let go.
BOOL ReleaseCapture() {
  for (HWND hwnd : allWindows()) {
    if (platform::WindowHost* host = platform::windowHost(hwnd)) host->releaseMouseCapture();
  }
  return TRUE;
}

// The mouse capture belongs to the toolkit; no window holds one of the platform's own.
HWND GetCapture() { return nullptr; }

BOOL GetWindowRect(HWND hwnd, LPRECT rc) {
  platform::WindowHost* host = platform::windowHost(hwnd);
  if (!host || !rc) return FALSE;
  // Filled in a local first, so that the caller's rectangle is untouched on failure.
  RECT r{};
  if (!host->frameRect(r)) return FALSE;
  *rc = r;
  return TRUE;
}
