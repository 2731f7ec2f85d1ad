// A fill of a whole bitmap is recorded and written only when something would see it: what
// every later operation sees must be exactly what an immediate fill would have given.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "platform/GdiCanvas.h"
#include "platform/SimDesktop.h"
#include "platform/windows.h"

namespace {

using gditest::Canvas;

// Pixels are compared as 0x00RRGGBB, while a COLORREF keeps red in the low byte, so the brush for
// this colour is RGB(0x12, 0x34, 0x56).
constexpr std::uint32_t kFill = 0x00123456;
constexpr int kW = 10, kH = 8;

// Each source pixel gets its own value, so a copy shifted by one pixel is noticed. The +1 keeps
// (0, 0) from being black; (9, 7) gives 0x0908, far below kFill.
std::uint32_t sourceColour(int x, int y) { return static_cast<std::uint32_t>(x << 8 | y) + 1; }

struct Case {
  const char* name;
  // Runs on the filled destination; the source canvas holds sourceColour.
  std::function<void(Canvas& dst, Canvas& src, platform::SimDesktop& sim)> operation;
  // What each destination pixel must be afterwards.
  std::function<std::uint32_t(int x, int y)> expected;
};

// The right and bottom edges are exclusive, and r and b are edges, not sizes.
bool inside(int x, int y, int l, int t, int r, int b) { return x >= l && x < r && y >= t && y < b; }

const Case kCases[] = {
    {"read back", [](Canvas&, Canvas&, platform::SimDesktop&) {}, [](int, int) { return kFill; }},
    {"partial copy",
     [](Canvas& d, Canvas& s, platform::SimDesktop&) {
       // The 4x2 block at (2, 3) ends before x = 6 and y = 5. The fill must still appear around
       // it.
       BitBlt(d.dc(), 2, 3, 4, 2, s.dc(), 0, 0, SRCCOPY);
     },
     [](int x, int y) { return inside(x, y, 2, 3, 6, 5) ? sourceColour(x - 2, y - 3) : kFill; }},
    {"whole copy",
     [](Canvas& d, Canvas& s, platform::SimDesktop&) {
       BitBlt(d.dc(), 0, 0, kW, kH, s.dc(), 0, 0, SRCCOPY);
     },
     [](int x, int y) { return sourceColour(x, y); }},
    {"partial enlargement",
     [](Canvas& d, Canvas& s, platform::SimDesktop&) {
       // Doubling maps two destination pixels to one source pixel: (5, 3) shows source (1 + 5 / 2,
       // 1 + 3 / 2) = (3, 2).
       StretchBlt(d.dc(), 0, 0, 6, 4, s.dc(), 1, 1, 3, 2, SRCCOPY);
     },
     [](int x, int y) {
       return inside(x, y, 0, 0, 6, 4) ? sourceColour(1 + x / 2, 1 + y / 2) : kFill;
     }},
    {"whole enlargement beyond the edges",
     [](Canvas& d, Canvas& s, platform::SimDesktop&) {
       // 12x9 overruns the 10x8 bitmap, so the scale must stay 3 despite the clipping: the last
       // pixel (9, 7) shows source (3, 2).
       StretchBlt(d.dc(), 0, 0, 12, 9, s.dc(), 0, 0, 4, 3, SRCCOPY);
     },
     [](int x, int y) { return sourceColour(x / 3, y / 3); }},
    {"capture reaching outside the root",
     [](Canvas& d, Canvas&, platform::SimDesktop&) {
       HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
       // Only 64 - 60 = 4 columns and 48 - 44 = 4 rows exist on the root. The rectangle covers the
       // whole bitmap, yet the fill is still needed outside that 4x4 corner.
       BitBlt(d.dc(), 0, 0, kW, kH, screen, 60, 44, SRCCOPY);  // the root is 64x48
       DeleteDC(screen);
     },
     [](int x, int y) { return x < 4 && y < 4 ? platform::patternPixel(60 + x, 44 + y) : kFill; }},
    {"whole capture",
     [](Canvas& d, Canvas&, platform::SimDesktop&) {
       HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
       BitBlt(d.dc(), 0, 0, kW, kH, screen, 5, 6, SRCCOPY);
       DeleteDC(screen);
     },
     [](int x, int y) { return platform::patternPixel(5 + x, 6 + y); }},
    {"failed capture",
     [](Canvas& d, Canvas&, platform::SimDesktop& sim) {
       // The failure stays on while the pixels are checked, so a capture put off until then fails
       // too.
       sim.setCaptureFails(true);
       HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
       BitBlt(d.dc(), 0, 0, kW, kH, screen, 5, 6, SRCCOPY);
       DeleteDC(screen);
     },
     [](int, int) { return kFill; }},
    {"a second whole fill, then a part",
     [](Canvas& d, Canvas&, platform::SimDesktop&) {
       d.fill(0x00ABCDEF);
       HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
       RECT rc{1, 1, 3, 2};
       FillRect(d.dc(), &rc, brush);
       // The brush is gone before any pixel is checked, so the result must not depend on its
       // handle.
       DeleteObject(brush);
     },
     [](int x, int y) { return inside(x, y, 1, 1, 3, 2) ? 0x00010203u : 0x00ABCDEFu; }},
    {"enlargement of itself",
     [](Canvas& d, Canvas&, platform::SimDesktop&) {
       // The bitmap is its own source here, so the fill must be visible to the read as well as
       // around the 4x4 result.
       StretchBlt(d.dc(), 0, 0, 4, 4, d.dc(), 0, 0, 2, 2, SRCCOPY);
     },
     [](int, int) { return kFill; }},
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DeferredFill : public ::testing::TestWithParam<Case> {};

TEST_P(DeferredFill, LooksLikeAnImmediateFill) {
  platform::SimDesktop& sim = platform::installSimDesktop(64, 48);
  sim.fillPattern();
  Canvas src(kW, kH);
  src.paint(sourceColour);
  Canvas dst(kW, kH);
  dst.fill(kFill);
  // Nothing may read dst between the fill and this call, or the fill would already be written out
  // and the case would test nothing deferred.
  GetParam().operation(dst, src, sim);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(GetParam().expected(x, y), dst.pixel(x, y))
          << GetParam().name << " at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Operations, DeferredFill, ::testing::ValuesIn(kCases), [](const auto& p) {
  std::string n = p.param.name;
  // GoogleTest accepts only letters, digits and underscores here, and names must be unique: "read
  // back" becomes "read_back", so two cases must not differ in punctuation alone.
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST(DeferredFillBits, DibBitsShowTheFillAfterGdiFlush) {
  platform::installSimDesktop(64, 48);
  void* bits = nullptr;
  HBITMAP bitmap = gditest::createBitmap(kW, kH, gditest::BitmapKind::TopDownDib, &bits);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  RECT rc{0, 0, kW, kH};
  FillRect(dc, &rc, brush);
  // Reading through the pointer is not a GDI call and cannot trigger the pending write, so the
  // flush has to come first.
  GdiFlush();
  auto* pixels = static_cast<std::uint32_t*>(bits);
  // The top byte of a 32-bit DIB pixel carries no colour, so it is masked off.
  for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(kFill, pixels[i] & 0xFFFFFF) << i;
  DeleteObject(brush);
  // The bitmap must leave the DC before it is deleted, and its bits must not be read after that.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
