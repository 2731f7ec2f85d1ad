// Exceptions, formatting and text conversion of the run-time library.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vcl/Classes.h"

class Exception : public std::exception {
 public:
  explicit Exception(String message) : m_message(std::move(message)) {}
  const String& Message() const { return m_message; }
  const char* what() const noexcept override { return m_message.c_str(); }
  virtual String ClassName() const { return "Exception"; }

 private:
  String m_message;
};

#define MP_EXCEPTION_CLASS(name, base, text)                          \
  class name : public base {                                          \
   public:                                                            \
    name() : base(text) {}                                            \
    explicit name(String message) : base(std::move(message)) {}       \
    String ClassName() const override { return #name; }               \
  }

MP_EXCEPTION_CLASS(EExternal, Exception, "External exception");
MP_EXCEPTION_CLASS(EIntError, EExternal, "Integer error");
MP_EXCEPTION_CLASS(EIntOverflow, EIntError, "Integer overflow");
MP_EXCEPTION_CLASS(ERangeError, EIntError, "Range check error");
MP_EXCEPTION_CLASS(EConvertError, Exception, "Conversion error");
MP_EXCEPTION_CLASS(EOutOfResources, Exception, "Out of system resources");
MP_EXCEPTION_CLASS(EClipboardException, Exception, "Clipboard error");
MP_EXCEPTION_CLASS(EInvalidOperation, Exception, "Invalid operation");
#undef MP_EXCEPTION_CLASS

// Text in a code page (932 is Shift_JIS, the Japanese ANSI code page), as the library's
// AnsiString carries it. Converts to String (UTF-8) on demand.
class AnsiString {
 public:
  AnsiString() = default;
  AnsiString(std::string bytes, int codePage) : m_bytes(std::move(bytes)), m_codePage(codePage) {}
  const std::string& Bytes() const { return m_bytes; }
  int CodePage() const { return m_codePage; }
  operator String() const;  // NOLINT: decoded to UTF-8; raises EConvertError on bad bytes

 private:
  std::string m_bytes;
  int m_codePage = 0;
};

// Decodes bytes of a code page into UTF-8 (raises EConvertError if they are not valid).
String DecodeCodePage(std::string_view bytes, int codePage);
// Encodes UTF-8 text into a code page (raises EConvertError where it has no such character).
std::string EncodeCodePage(const String& text, int codePage);

// One argument of Format: an integer or a string.
class TVarRec {
 public:
  template <class T>
    requires std::is_convertible_v<T, long long> && (!std::is_convertible_v<T, String>)
  TVarRec(const T& v) : m_int(static_cast<long long>(v)), m_isInt(true) {}  // NOLINT
  TVarRec(const String& s) : m_str(s) {}                                    // NOLINT
  TVarRec(const char* s) : m_str(s) {}                                      // NOLINT
  bool IsInt() const { return m_isInt; }
  long long Int() const { return m_int; }
  const String& Str() const { return m_str; }

 private:
  long long m_int = 0;
  String m_str;
  bool m_isInt = false;
};

// The library's Format: %d, %s, %% (with width and '-' flag). Bad format or argument:
// EConvertError.
String Format(const String& format, std::initializer_list<TVarRec> args);
// Formats in the string's code page: the format's bytes are kept, the arguments are ASCII
// digits or text encoded into that page.
AnsiString Format(const AnsiString& format, std::initializer_list<TVarRec> args);

String IntToStr(long long value);
