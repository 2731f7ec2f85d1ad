// Text in Windows code pages (932 is Shift_JIS) by iconv, to and from the library's UTF-8.
#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

#include "vcl/SysUtils.h"

namespace {

// iconv's name of a Windows code page; 0 and 65001 are UTF-8 here.
std::string iconvName(int codePage) {
  // A default AnsiString has code page 0, so its bytes are read as UTF-8.
  if (codePage == 0 || codePage == 65001) return "UTF-8";
  if (codePage == 20127) return "ASCII";
  return "CP" + std::to_string(codePage);
}

class Iconv {
 public:
  // iconv_open reports failure as (iconv_t)-1, not null; ok() must be checked before convert.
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
    // iconv takes a pointer to non-const input, hence the copy.
    std::vector<char> src(in.begin(), in.end());
    char* inPtr = src.data();
    size_t inLeft = src.size();
    out.clear();
    char buffer[256];
    // Empty input skips the loop and succeeds with empty output.
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      // iconv advances inPtr and lowers inLeft, so the next pass resumes where this one stopped.
      size_t r = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      // E2BIG only means the 256-byte buffer is full: its content is already appended and the loop
      // goes on, so 600 output bytes need at least three passes. Other errors end the conversion.
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t m_cd;
};

// Both an unknown code page and unconvertible text end in EConvertError, so callers get no partial
// result.
String convertText(std::string_view bytes, const std::string& to, const std::string& from) {
  Iconv cd(to, from);
  if (!cd.ok()) throw EConvertError("No conversion from " + from + " to " + to);
  std::string out;
  if (!cd.convert(bytes, out))
    throw EConvertError("Text is not valid in " + from + " (converting to " + to + ")");
  return out;
}

}  // namespace

String DecodeCodePage(std::string_view bytes, int codePage) {
  return convertText(bytes, "UTF-8", iconvName(codePage));
}

std::string EncodeCodePage(const String& text, int codePage) {
  return convertText(text, iconvName(codePage), "UTF-8");
}
