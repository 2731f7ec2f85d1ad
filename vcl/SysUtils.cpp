/*
 * Builds formatted text by scanning the format once, taking arguments in order and padding each
 * result to its width; a bad specifier or argument throws EConvertError. The code-page overload
 * decodes to UTF-8, formats there and encodes back.
 */
#include "vcl/SysUtils.h"

#include <string>

namespace {

size_t codePoints(const String& s) {
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so counting the others counts code
  // points.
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
  // The width is a minimum: longer text is returned whole, not cut.
  if (n >= width) return text;
  String fill(width - n, ' ');
  return left ? text + fill : fill + text;
}

}  // namespace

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
    // For %-5d and 42, left is true, width becomes 5, and pad returns 42 followed by three spaces.
    size_t width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9')
      width = width * 10 + static_cast<size_t>(format[i++] - '0');
    if (i >= format.size() || (format[i] != 'd' && format[i] != 's')) badFormat(format);
    // Too few arguments throw; surplus ones are ignored.
    if (arg == args.end()) badFormat(format);
    out += pad(formatOne(format, format[i], *arg++), width, left);
  }
  return out;
}

AnsiString Format(const AnsiString& format, std::initializer_list<TVarRec> args) {
  String text = Format(static_cast<String>(format), args);
  return AnsiString(EncodeCodePage(text, format.CodePage()), format.CodePage());
}

String IntToStr(long long value) { return std::to_string(value); }
