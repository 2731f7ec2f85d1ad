// The Win32 backend's words from the system: FormatMessage's text for an error code, as the
// backend adds it to an error message (one line, nothing for "no error").
#include <gtest/gtest.h>

#include "vcl/win32/Win32System.h"

namespace {

TEST(SystemErrorText, IsOneLineOfTheSystemsWordsAndNothingForNoError) {
  EXPECT_EQ("", vcl::win32::systemErrorText(0));
  // Codes whose texts the system ends with a line break (some span two lines).
  for (DWORD code : {ERROR_INVALID_WINDOW_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_ACCESS_DENIED,
                     ERROR_TLW_WITH_WSCHILD}) {
    SCOPED_TRACE(code);
    String text = vcl::win32::systemErrorText(code);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(String::npos, text.find_first_of("\r\n")) << text;
    EXPECT_NE(' ', text.back()) << text;
  }
  // A code the system has no text for.
  EXPECT_EQ("", vcl::win32::systemErrorText(0x2FFFFFFF));
}

}  // namespace
