// The system's error texts, its version and the window display affinity.
#include "vcl/win32/Win32System.h"

#include "vcl/win32/Win32Window.h"

namespace vcl::win32 {

namespace {

// Windows 10 2004, the first with WDA_EXCLUDEFROMCAPTURE.
constexpr DWORD kBuildWithExclusion = 19041;

using RtlGetVersionProc = LONG(WINAPI*)(OSVERSIONINFOW*);

// The system's real version: GetVersionEx answers what the executable's manifest declares
// it was made for, RtlGetVersion what runs.
OSVERSIONINFOW systemVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto get = ntdll ? reinterpret_cast<RtlGetVersionProc>(
                         reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                   : nullptr;
  if (!get || get(&info) != 0) info = OSVERSIONINFOW{};
  return info;
}

}  // namespace

String systemErrorText(DWORD code) {
  if (code == 0) return {};
  wchar_t* text = nullptr;
  // FORMAT_MESSAGE_MAX_WIDTH_MASK: the line breaks become spaces.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!words.empty() && (words.back() == L' ' || words.back() == L'\r' || words.back() == L'\n'))
    words.pop_back();
  return narrow(words);
}

bool systemHasCaptureExclusion() {
  static const bool has = [] {
    OSVERSIONINFOW v = systemVersion();
    return v.dwMajorVersion > 10 ||
           (v.dwMajorVersion == 10 && v.dwBuildNumber >= kBuildWithExclusion);
  }();
  return has;
}

void setExcludedFromCapture(HWND hwnd, bool excluded) {
  if (!hwnd || !systemHasCaptureExclusion()) return;
  // A refusal (Wine's is a stub that fails) leaves the window as it is: it then shows in
  // captures, and a loupe over it magnifies itself.
  SetWindowDisplayAffinity(hwnd, excluded ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE);
}

}  // namespace vcl::win32
