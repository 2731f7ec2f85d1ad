// Formatting and code-page text.
#include "VclTestSupport.h"
#include "vcl/SysUtils.h"

namespace {

TEST(Formatting, DirectivesWidthsAndErrors) {
  struct Case {
    const char* format;
    std::vector<TVarRec> args;
    const char* expected;
  };
  // Width counts characters, not bytes: 倍 takes three bytes in UTF-8, yet "[%3s]" still pads it
  // with two blanks. "%%" uses up no argument.
  const std::vector<Case> cases = {
      {"%d倍", {2}, "2倍"},      {"%d%%", {50}, "50%"},        {"[%4d]", {-7}, "[  -7]"},
      {"[%-4d]", {7}, "[7   ]"}, {"%s=%d", {"x", 10}, "x=10"}, {"[%3s]", {"倍"}, "[  倍]"},
      {"none", {}, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    String out;
    // An initializer list can't be made from a vector at run time, so each argument count is
    // spelled out; the longest row has two.
    switch (c.args.size()) {
      case 0:
        out = Format(c.format, {});
        break;
      case 1:
        out = Format(c.format, {c.args[0]});
        break;
      default:
        out = Format(c.format, {c.args[0], c.args[1]});
        break;
    }
    EXPECT_EQ(out, c.expected);
  }
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {3}), EConvertError);
  // The second directive finds no argument left, which raises instead of printing a blank.
  EXPECT_THROW(Format("%d %d", {3}), EConvertError);
  EXPECT_THROW(Format("%x", {3}), EConvertError);
  EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
}

TEST(CodePages, ShiftJisFormatsAndDecodes) {
  AnsiString format("\x25\x64\x94\x7B", 932);
  AnsiString caption = Format(format, {2});
  // The two bytes after the directive pass through unchanged and the result keeps the format's
  // code page; they become one character only on conversion to String.
  EXPECT_EQ(caption.Bytes(), "2\x94\x7B");
  EXPECT_EQ(caption.CodePage(), 932);
  EXPECT_EQ(static_cast<String>(caption), "2倍");
  EXPECT_EQ(static_cast<String>(Format(format, {10})), "10倍");
  EXPECT_EQ(DecodeCodePage("\x83\x5A\x83\x93\x83\x5E\x81\x5B", 932), "センター");
  EXPECT_THROW(DecodeCodePage("\x94", 932), EConvertError);  // a lead byte alone
}

}  // namespace
