// Reads the running magnifier's windows from inside Wine, for the end-to-end tests on the
// Linux side: the font the layout's font is drawn with in this prefix, the form's layered state
// and opacity, its caption, and each control's text,
// check state and whether the layout's font ("ＭＳ Ｐゴシック", in this prefix) has a glyph
// for every character of that text. UTF-8 lines:
//   font face=IPAPGothic Version 003.03
//   form hwnd=0002004a layered=0 alpha=255 flags=2 client=300,200,224,249 dpi=96 caption=2倍
//   control class=Button check=0 glyphs=all rect=8,164,129,17 ideal=120,16 thumb=-1
//     text=センター
// (rect in the form's client coordinates; ideal: what the system's button says its text (in
// its font, which another process cannot read) and glyph need, -1,-1 for other controls; thumb: a
// slider's thumb length, else -1), and a line for each message box (dialog title=… text=…). `probe
// read-clipboard FILE` writes the clipboard's picture (CF_DIB) to FILE as a BMP file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/windows.h"
// After <windows.h>.
#include <commctrl.h>
#include <shellapi.h>

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::wstring textOf(HWND h) {
  wchar_t buf[256]{};
  GetWindowTextW(h, buf, 256);
  return buf;
}

// The layout's font as this prefix gives it (the program's own font handles are of no use in
// another process): made as the program makes it.
int g_fontHeight = -12;  // the height the layout's font is made at (the probe's argument)

HFONT layoutFont() {
  return CreateFontW(g_fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");
}

// Whether that font has a glyph for every character of text.
bool layoutFontHasGlyphs(const std::wstring& text) {
  if (text.empty()) return false;
  HFONT font = layoutFont();
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  std::wstring glyphs(text.size(), L'\0');
  DWORD n = GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()),
                             reinterpret_cast<WORD*>(glyphs.data()), GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  if (n == GDI_ERROR) return false;
  for (wchar_t g : glyphs)
    if (g == 0xFFFF) return false;
  return true;
}

// The full name of the font file that font is drawn with.
std::wstring layoutFontFace() {
  HFONT font = layoutFont();
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  std::wstring name;
  if (UINT size = GetOutlineTextMetricsW(dc, 0, nullptr)) {
    std::string buffer(size, '\0');
    auto* otm = reinterpret_cast<OUTLINETEXTMETRICW*>(buffer.data());
    if (GetOutlineTextMetricsW(dc, size, otm))
      name = reinterpret_cast<const wchar_t*>(buffer.data() +
                                              reinterpret_cast<std::uintptr_t>(otm->otmpFullName));
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  return name;
}

BOOL CALLBACK printControl(HWND h, LPARAM formHandle) {
  wchar_t cls[64]{};
  GetClassNameW(h, cls, 64);
  std::wstring text = textOf(h);
  bool button = _wcsicmp(cls, L"Button") == 0;
  LRESULT check = button ? SendMessageW(h, BM_GETCHECK, 0, 0) : -1;
  RECT r{};
  GetWindowRect(h, &r);
  MapWindowPoints(nullptr, reinterpret_cast<HWND>(formHandle), reinterpret_cast<POINT*>(&r), 2);
  SIZE extent{0, 0};
  if (!text.empty()) {
    HFONT font = layoutFont();
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
  }
  LRESULT thumb =
      _wcsicmp(cls, TRACKBAR_CLASSW) == 0 ? SendMessageW(h, TBM_GETTHUMBLENGTH, 0, 0) : -1;
  std::printf(
      "control class=%s check=%d glyphs=%s rect=%ld,%ld,%ld,%ld extent=%ld,%ld thumb=%d text=%s\n",
      utf8(cls).c_str(), static_cast<int>(check), layoutFontHasGlyphs(text) ? "all" : "missing",
      r.left, r.top, r.right - r.left, r.bottom - r.top, extent.cx, extent.cy,
      static_cast<int>(thumb), utf8(text).c_str());
  return TRUE;
}

// The clipboard's picture as a BMP file: the DIB the system makes of its bitmap, after a file
// header.
int readClipboardOnce(const wchar_t* file) {
  if (!OpenClipboard(nullptr)) return 1;
  int rc = 1;
  if (HANDLE dib = GetClipboardData(CF_DIB)) {
    const auto* info = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    SIZE_T size = GlobalSize(dib);
    DWORD colours = info->biClrUsed         ? info->biClrUsed
                    : info->biBitCount <= 8 ? (1u << info->biBitCount)
                                            : 0;
    DWORD masks = info->biSize == sizeof(BITMAPINFOHEADER) && info->biCompression == BI_BITFIELDS
                      ? 3 * sizeof(DWORD)
                      : 0;
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfSize = static_cast<DWORD>(sizeof header + size);
    header.bfOffBits =
        static_cast<DWORD>(sizeof header + info->biSize + masks + colours * sizeof(RGBQUAD));
    HANDLE f = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      bool ok = WriteFile(f, &header, sizeof header, &written, nullptr) &&
                WriteFile(f, info, static_cast<DWORD>(size), &written, nullptr);
      CloseHandle(f);
      rc = ok ? 0 : 1;
    }
    GlobalUnlock(dib);
  }
  CloseClipboard();
  return rc;
}

// The program that has just put the picture there may still hold the clipboard open (the
// other side can see the new owner first): tried again for up to 3 s, as a reader would.
int readClipboard(const wchar_t* file) {
  int rc = readClipboardOnce(file);
  for (int i = 0; rc != 0 && i < 30; ++i) {
    Sleep(100);
    rc = readClipboardOnce(file);
  }
  return rc;
}

}  // namespace

// The DPI awareness an executable's manifest declares (Wine treats every window alike, so
// the declaration itself is what can be checked here):
//   manifest dpiAware=true/pm dpiAwareness=PerMonitorV2,PerMonitor
int printManifest(const wchar_t* exe) {
  HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC res = module ? FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) : nullptr;
  HGLOBAL data = res ? LoadResource(module, res) : nullptr;
  if (!data) {
    std::printf("manifest none\n");
    return 1;
  }
  std::string xml(static_cast<const char*>(LockResource(data)), SizeofResource(module, res));
  auto element = [&](const std::string& name) {
    size_t open = xml.find("<" + name);
    size_t start = open == std::string::npos ? open : xml.find('>', open);
    size_t end = start == std::string::npos ? start : xml.find("</" + name, start);
    if (end == std::string::npos) return std::string("none");
    std::string v = xml.substr(start + 1, end - start - 1);
    std::erase(v, ' ');
    return v;
  };
  std::printf("manifest dpiAware=%s dpiAwareness=%s\n", element("dpiAware").c_str(),
              element("dpiAwareness").c_str());
  return 0;
}

// Holds the clipboard open, as another program may, until the file `until` exists; writes
// the file `held` once it holds it:  probe hold-clipboard HELD UNTIL
int holdClipboard(const wchar_t* held, const wchar_t* until) {
  if (!OpenClipboard(nullptr)) return 1;
  HANDLE f = CreateFileW(held, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  for (int i = 0; i < 600 && GetFileAttributesW(until) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  CloseClipboard();
  return 0;
}

// The message boxes on the screen: their title and text.
//   dialog title=magnifier text=クリップボードを開くことができません
BOOL CALLBACK printDialog(HWND h, LPARAM) {
  wchar_t cls[16]{};
  GetClassNameW(h, cls, 16);
  if (std::wstring(cls) != L"#32770" || !IsWindowVisible(h)) return TRUE;
  std::wstring text;
  EnumChildWindows(
      h,
      [](HWND c, LPARAM out) -> BOOL {
        wchar_t ccls[16]{};
        GetClassNameW(c, ccls, 16);
        std::wstring t = textOf(c);
        if (_wcsicmp(ccls, L"Static") == 0 && !t.empty()) *reinterpret_cast<std::wstring*>(out) = t;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  std::printf("dialog title=%s text=%s\n", utf8(textOf(h)).c_str(), utf8(text).c_str());
  return TRUE;
}

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc == 3 && std::wstring(argv[1]) == L"manifest") return printManifest(argv[2]);
  if (argc == 4 && std::wstring(argv[1]) == L"hold-clipboard")
    return holdClipboard(argv[2], argv[3]);
  if (argc == 3 && std::wstring(argv[1]) == L"read-clipboard") return readClipboard(argv[2]);
  // `probe HEIGHT`: the layout's font at that height (the program's own font handles cannot
  // be read from another process).
  if (argc == 2) g_fontHeight = _wtoi(argv[1]);
  EnumWindows(printDialog, 0);
  HWND form = FindWindowW(L"MagnifierForm", nullptr);
  if (!form) {
    std::printf("no form\n");
    return 1;
  }
  BYTE alpha = 0;
  DWORD flags = 0;
  COLORREF key = 0;
  bool layered = (GetWindowLongW(form, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
  if (!layered || !GetLayeredWindowAttributes(form, &key, &alpha, &flags)) alpha = 0;
  POINT origin{0, 0};
  ClientToScreen(form, &origin);
  RECT client{};
  GetClientRect(form, &client);
  std::printf("font face=%s\n", utf8(layoutFontFace()).c_str());
  // The handle as Wine's relay trace writes it: eight hex digits.
  std::printf("form hwnd=%08lx layered=%d alpha=%d flags=%lu client=%ld,%ld,%ld,%ld caption=%s\n",
              static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(form)), layered ? 1 : 0,
              alpha, static_cast<unsigned long>(flags), origin.x, origin.y, client.right,
              client.bottom, utf8(textOf(form)).c_str());
  EnumChildWindows(form, printControl, reinterpret_cast<LPARAM>(form));
  std::fflush(stdout);
  return 0;
}
