// Text from outside the program (a display name, an environment value, a file name, a
// service's error) as a message shows it: cut to a length a line or a dialog can hold, with
// every byte that a terminal would act on, or that is no UTF-8, written as \xNN. Every
// message that carries such text takes it through here. Header only: the screen-cast module,
// which links nothing of the platform, uses it too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Bytes of the shown text before the cut (each escape counts as its four characters).
inline constexpr std::size_t kOutsideTextLimit = 256;

namespace outside_text_detail {

// The length of the UTF-8 sequence that starts at text[i], 0 if none does.
inline std::size_t sequenceLength(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

inline std::string escaped(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

}  // namespace outside_text_detail

// Control characters (C0, DEL and the C1 range U+0080 to U+009F) and bytes that are no part of
// UTF-8 become \xNN, a backslash \\, so that what is shown says which bytes there were; the
// rest of UTF-8 stays as it is. Longer than limit: cut at a whole character, and "…" added.
inline std::string outsideText(std::string_view text, std::size_t limit = kOutsideTextLimit) {
  using namespace outside_text_detail;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : sequenceLength(text, i);
    std::string piece;
    if (length == 0) {
      length = 1;
      piece = escaped(text.substr(i, 1));
    } else if (lead < 0x20 || lead == 0x7F ||
               (lead == 0xC2 && length == 2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
      piece = escaped(text.substr(i, length));
    } else if (lead == '\\') {
      piece = "\\\\";
    } else {
      piece = std::string(text.substr(i, length));
    }
    if (out.size() + piece.size() > limit) return out + "…";
    out += piece;
    i += length;
  }
  return out;
}

}  // namespace platform
