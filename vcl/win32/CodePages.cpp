// Text in Windows code pages, by the system's own conversion: bytes of a code page (932 for
// the Japanese texts) to UTF-16 and on to the library's UTF-8, and back.
#include <string>

#include "vcl/SysUtils.h"

namespace {

// 0 is the library's UTF-8 here, as on Linux (not the system's ANSI code page, which a
// default Wine prefix has as 1252).
UINT systemCodePage(int codePage) { return codePage == 0 ? CP_UTF8 : static_cast<UINT>(codePage); }

std::wstring toWide(std::string_view bytes, UINT codePage, const char* what) {
  if (bytes.empty()) return {};
  int size = static_cast<int>(bytes.size());
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (n <= 0) throw EConvertError(std::string("Text is not valid in ") + what);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), n);
  return wide;
}

std::string fromWide(const std::wstring& wide, UINT codePage, const char* what) {
  if (wide.empty()) return {};
  int size = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  // Code pages 65000 and 65001 take no default character (and cannot lose any).
  BOOL* lost = codePage == CP_UTF8 || codePage == CP_UTF7 ? nullptr : &lossy;
  int n = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, lost);
  if (n <= 0 || lossy) throw EConvertError(std::string("Text cannot be written in ") + what);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string pageName(int codePage) { return "code page " + std::to_string(codePage); }

}  // namespace

String DecodeCodePage(std::string_view bytes, int codePage) {
  std::string name = pageName(codePage);
  return fromWide(toWide(bytes, systemCodePage(codePage), name.c_str()), CP_UTF8, "UTF-8");
}

std::string EncodeCodePage(const String& text, int codePage) {
  std::string name = pageName(codePage);
  return fromWide(toWide(text, CP_UTF8, "UTF-8"), systemCodePage(codePage), name.c_str());
}
