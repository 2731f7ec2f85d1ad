// Run-time binding of the multi-monitor calls to the user32 entry points, and the answers of
// a system that lacks them: one monitor covering the primary screen, with the handle value
// the classic multi-monitor stubs use.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "platform/DisplayState.h"
#include "platform/Rects.h"
#include "platform/TestHooks.h"

namespace platform {

namespace {

// Each public call at the end takes the binding, which looks up five entry points by name on first
// use, and then goes to the bound implementation or to a stub that knows one monitor. One missing
// entry point moves all five calls to the stubs together, so a handle from one is understood by
// the others. The lookup runs through the GetProcAddress defined here, which is how a name hidden
// for a test takes effect.
const HINSTANCE kUser32 = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x75A30000));
const HMONITOR kStubMonitor = reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(0x12340042));

using GetSystemMetricsFn = int (*)(int);
using EnumDisplayMonitorsFn = BOOL (*)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);
using GetMonitorInfoFn = BOOL (*)(HMONITOR, LPMONITORINFO);
using MonitorFromRectFn = HMONITOR (*)(LPCRECT, DWORD);
using MonitorFromPointFn = HMONITOR (*)(POINT, DWORD);

struct EntryPoint {
  const char* name;
  FARPROC proc;
};

// The first five rows point at the detail implementations, not at the public calls below: a public
// call forwards to its bound pointer, so its own address here would make it call itself without
// end. The casts hide a mismatch, so each function must keep the signature of its Fn alias. The
// last two rows take no part in the binding.
const EntryPoint kEntryPoints[] = {
    {"GetSystemMetrics", reinterpret_cast<FARPROC>(&detail::implGetSystemMetrics)},
    {"EnumDisplayMonitors", reinterpret_cast<FARPROC>(&detail::implEnumDisplayMonitors)},
    {"GetMonitorInfoA", reinterpret_cast<FARPROC>(&detail::implGetMonitorInfoA)},
    {"MonitorFromRect", reinterpret_cast<FARPROC>(&detail::implMonitorFromRect)},
    {"MonitorFromPoint", reinterpret_cast<FARPROC>(&detail::implMonitorFromPoint)},
    {"SetLayeredWindowAttributes", reinterpret_cast<FARPROC>(&::SetLayeredWindowAttributes)},
    {"GetDpiForWindow", reinterpret_cast<FARPROC>(&::GetDpiForWindow)},
};

struct Binding {
  bool bound = false;
  bool stubs = false;  // some multi-monitor entry point is missing: answer as one monitor
  GetSystemMetricsFn getSystemMetrics = nullptr;
  EnumDisplayMonitorsFn enumDisplayMonitors = nullptr;
  GetMonitorInfoFn getMonitorInfo = nullptr;
  MonitorFromRectFn monitorFromRect = nullptr;
  MonitorFromPointFn monitorFromPoint = nullptr;
};

std::set<std::string>& hidden() {
  static auto* h = new std::set<std::string>;
  return *h;
}

Binding& binding() {
  static Binding b;
  if (b.bound) return b;
  HMODULE user32 = GetModuleHandleA("user32");
  b.getSystemMetrics =
      reinterpret_cast<GetSystemMetricsFn>(GetProcAddress(user32, "GetSystemMetrics"));
  b.enumDisplayMonitors =
      reinterpret_cast<EnumDisplayMonitorsFn>(GetProcAddress(user32, "EnumDisplayMonitors"));
  b.getMonitorInfo = reinterpret_cast<GetMonitorInfoFn>(GetProcAddress(user32, "GetMonitorInfoA"));
  b.monitorFromRect =
      reinterpret_cast<MonitorFromRectFn>(GetProcAddress(user32, "MonitorFromRect"));
  b.monitorFromPoint =
      reinterpret_cast<MonitorFromPointFn>(GetProcAddress(user32, "MonitorFromPoint"));
  b.stubs = !b.getSystemMetrics || !b.enumDisplayMonitors || !b.getMonitorInfo ||
            !b.monitorFromRect || !b.monitorFromPoint;
  // Set even when a lookup failed, so a missing entry point is remembered and not looked up again
  // until unbind().
  b.bound = true;
  return b;
}

void unbind() { binding() = Binding{}; }

RECT primaryScreen() {
  SIZE s = detail::primarySize();
  return {0, 0, s.cx, s.cy};
}

int stubGetSystemMetrics(int index) {
  switch (index) {
    case SM_CMONITORS:
      return 1;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
      return 0;
    // With one monitor the virtual screen is the primary screen. Calling the implementation
    // directly works also when GetSystemMetrics itself is the hidden name.
    case SM_CXVIRTUALSCREEN:
      return detail::implGetSystemMetrics(SM_CXSCREEN);
    case SM_CYVIRTUALSCREEN:
      return detail::implGetSystemMetrics(SM_CYSCREEN);
    default:
      return detail::implGetSystemMetrics(index);
  }
}

HMONITOR stubMonitorFromRect(LPCRECT rc, DWORD flags) {
  if (!rc) return nullptr;
  RECT screen = primaryScreen();
  // An empty rectangle counts as the point at its top-left corner, which MonitorFromPoint relies
  // on. Right and bottom edges lie outside: on a 1920x1080 screen (1919, 0) is on it, while (1920,
  // 0) gets the monitor only through a default flag.
  bool on = detail::isEmpty(*rc) ? rc->left >= screen.left && rc->left < screen.right &&
                                       rc->top >= screen.top && rc->top < screen.bottom
                                 : !detail::isEmpty(detail::intersect(*rc, screen));
  if (on || flags == MONITOR_DEFAULTTOPRIMARY || flags == MONITOR_DEFAULTTONEAREST) {
    return kStubMonitor;
  }
  return nullptr;
}

BOOL stubGetMonitorInfo(HMONITOR monitor, LPMONITORINFO info) {
  // A larger cbSize, such as that of MONITORINFOEX, passes, but only the MONITORINFO fields are
  // written.
  if (monitor != kStubMonitor || !info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  info->rcMonitor = primaryScreen();
  info->rcWork = detail::intersect(detail::primaryWorkArea(), info->rcMonitor);
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}

BOOL stubEnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  RECT rc = primaryScreen();
  // A clip of (100, 100, 3000, 3000) on a 1920x1080 screen hands proc (100, 100, 1920, 1080). A
  // clip that misses the screen skips the callback and still returns TRUE.
  if (clip) rc = detail::intersect(rc, *clip);
  if (!detail::isEmpty(rc)) proc(kStubMonitor, hdc, &rc, data);
  return TRUE;
}

bool sameNameNoCase(const char* a, const char* b) {
  std::string x(a), y(b);
  auto lower = [](std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  return lower(x) == lower(y);
}

}  // namespace

void hideEntryPointForTest(const char* name) {
  if (name) hidden().insert(name);
  unbind();
}

void restoreEntryPointsForTest() {
  hidden().clear();
  unbind();
}

}  // namespace platform

using namespace platform;

HINSTANCE GetModuleHandleA(LPCSTR name) {
  if (name && (sameNameNoCase(name, "user32") || sameNameNoCase(name, "user32.dll"))) {
    return kUser32;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // The null test must precede count(), which builds a std::string from name. A hidden name fails
  // exactly like an unknown one.
  if (module == kUser32 && name && !hidden().count(name)) {
    for (const EntryPoint& e : kEntryPoints) {
      if (std::string(e.name) == name) return e.proc;
    }
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

int GetSystemMetrics(int index) {
  Binding& b = binding();
  return b.stubs ? stubGetSystemMetrics(index) : b.getSystemMetrics(index);
}

BOOL EnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
  Binding& b = binding();
  return b.stubs ? stubEnumDisplayMonitors(hdc, clip, proc, data)
                 : b.enumDisplayMonitors(hdc, clip, proc, data);
}

BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
  Binding& b = binding();
  return b.stubs ? stubGetMonitorInfo(monitor, info) : b.getMonitorInfo(monitor, info);
}

HMONITOR MonitorFromRect(LPCRECT rc, DWORD flags) {
  Binding& b = binding();
  return b.stubs ? stubMonitorFromRect(rc, flags) : b.monitorFromRect(rc, flags);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  Binding& b = binding();
  RECT r{pt.x, pt.y, pt.x, pt.y};
  return b.stubs ? stubMonitorFromRect(&r, flags) : b.monitorFromPoint(pt, flags);
}
