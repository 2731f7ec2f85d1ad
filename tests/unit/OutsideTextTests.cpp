// Outside text as a message shows it: control bytes and what is no UTF-8 escaped, the rest
// kept, and cut at a whole character past the limit.
#include <gtest/gtest.h>

#include <string>

#include "platform/OutsideText.h"

namespace {

using namespace std::string_literals;  // "...\0..."s keeps the NUL

struct Case {
  const char* what;
  std::string in;
  std::string shown;
};

TEST(OutsideText, EscapesControlBytesAndWhatIsNoUtf8) {
  const Case cases[] = {
      {"a display name", ":0.0", ":0.0"},
      {"Japanese, kept", "画面の記録.png", "画面の記録.png"},
      {"an escape sequence", "\x1b]0;title\x07\x1b[31mred", "\\x1b]0;title\\x07\\x1b[31mred"},
      {"line breaks and tabs", "one\ntwo\r\tthree", "one\\x0atwo\\x0d\\x09three"},
      {"a NUL", "a\0b"s, "a\\x00b"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"C1 control CSI (U+009B)",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"no-break space (U+00A0), kept",
       "a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},
      {"a stray byte",
       "a\xff"
       "b",
       "a\\xffb"},
      {"a raw C1 byte",
       "\x9b"
       "2J",
       "\\x9b2J"},
      {"a cut sequence", "\xe3\x81", "\\xe3\\x81"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"a four-byte character, kept", "\xf0\x9f\x94\x8d", "\xf0\x9f\x94\x8d"},
      {"a backslash", "C:\\x1b", "C:\\\\x1b"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::outsideText(c.in), c.shown) << c.what;
}

TEST(OutsideText, IsCutAtAWholeCharacterPastTheLimit) {
  const std::size_t limit = platform::kOutsideTextLimit;
  const Case cases[] = {
      {"at the limit", std::string(limit, 'x'), std::string(limit, 'x')},
      {"100 KB", std::string(100 * 1024, 'x'), std::string(limit, 'x') + "…"},
      // 3 bytes a character: 85 of them fit in 256 bytes, not a part of the 86th.
      {"Japanese",
       [] {
         std::string s;
         for (int i = 0; i < 100; ++i) s += "あ";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 85; ++i) s += "あ";
         return s + "…";
       }()},
      // Escapes count as shown: 64 of 4 characters each, and no half of the 65th.
      {"escapes", std::string(100, '\x1b'),
       [] {
         std::string s;
         for (int i = 0; i < 64; ++i) s += "\\x1b";
         return s + "…";
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::outsideText(c.in), c.shown) << c.what;
  EXPECT_EQ(platform::outsideText("abcdef", 4), "abcd…");
}

}  // namespace
