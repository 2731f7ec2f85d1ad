// A paint box that paints its picture with one BitBlt, as the zoom view does: for the tests of
// the component layer, offscreen and on an X server.
#pragma once

#include <cstdint>

#include "vcl/ExtCtrls.h"
#include "vcl/Graphics.h"

namespace testsupport {

class BlitBox : public TPaintBox {
 public:
  using Pattern = std::uint32_t (*)(int x, int y);
  BlitBox(TComponent* owner, Pattern pattern) : TPaintBox(owner), m_pattern(pattern) {}
  TBitmap picture;
  int paints = 0;
  void Paint() override {
    ++paints;
    BitBlt(GetCanvas()->GetHandle(), 0, 0, GetWidth(), GetHeight(),
           picture.GetCanvas()->GetHandle(), 0, 0, SRCCOPY);
  }
  // The picture: the pattern at every pixel, xor mask.
  void drawPattern(std::uint32_t mask) {
    picture.SetSize(GetWidth(), GetHeight());
    for (int y = 0; y < GetHeight(); ++y)
      for (int x = 0; x < GetWidth(); ++x) picture.ScanLine(y)[x] = m_pattern(x, y) ^ mask;
  }

 private:
  Pattern m_pattern;
};

}  // namespace testsupport
