#include "vcl/SysUtils.h"

#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// iconv's name of a Windows code page; 0 and 65001 are UTF-8 here.
std::string iconvName(int codePage) {
  if (codePage == 0 || codePage == 65001) return "UTF-8";
  if (codePage == 20127) return "ASCII";
  return "CP" + std::to_string(codePage);
}

class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from)
      : m_cd(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

  // False on an invalid or incomplete sequence.
  bool convert(std::string_view in, std::string& out) {
    std::vector<char> src(in.begin(), in.end());
    char* inPtr = src.data();
    size_t inLeft = src.size();
    out.clear();
    char buffer[256];
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      size_t r = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t m_cd;
};

String convertText(std::string_view bytes, const std::string& to, const std::string& from) {
  Iconv cd(to, from);
  if (!cd.ok()) throw EConvertError("No conversion from " + from + " to " + to);
  std::string out;
  if (!cd.convert(bytes, out))
    throw EConvertError("Text is not valid in " + from + " (converting to " + to + ")");
  return out;
}

std::string encodeCodePage(const String& text, int codePage) {
  return convertText(text, iconvName(codePage), "UTF-8");
}

size_t codePoints(const String& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

[[noreturn]] void badFormat(const String& format) {
  throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
}

String formatOne(const String& format, char kind, const TVarRec& arg) {
  if (kind == 'd') {
    if (!arg.IsInt()) badFormat(format);
    return std::to_string(arg.Int());
  }
  if (arg.IsInt()) badFormat(format);
  return arg.Str();
}

String pad(String text, size_t width, bool left) {
  size_t n = codePoints(text);
  if (n >= width) return text;
  String fill(width - n, ' ');
  return left ? text + fill : fill + text;
}

}  // namespace

String DecodeCodePage(std::string_view bytes, int codePage) {
  return convertText(bytes, "UTF-8", iconvName(codePage));
}

AnsiString::operator String() const { return DecodeCodePage(m_bytes, m_codePage); }

String Format(const String& format, std::initializer_list<TVarRec> args) {
  String out;
  auto arg = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i >= format.size()) badFormat(format);
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    bool left = false;
    if (format[i] == '-') {
      left = true;
      ++i;
    }
    size_t width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9')
      width = width * 10 + static_cast<size_t>(format[i++] - '0');
    if (i >= format.size() || (format[i] != 'd' && format[i] != 's')) badFormat(format);
    if (arg == args.end()) badFormat(format);
    out += pad(formatOne(format, format[i], *arg++), width, left);
  }
  return out;
}

AnsiString Format(const AnsiString& format, std::initializer_list<TVarRec> args) {
  String text = Format(static_cast<String>(format), args);
  return AnsiString(encodeCodePage(text, format.CodePage()), format.CodePage());
}

String IntToStr(long long value) { return std::to_string(value); }
