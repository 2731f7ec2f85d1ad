// An enlargement by whole factors between bitmaps is recorded and written only where something
// reads the enlarged bitmap; shown in a window, the system enlarges it there. Whatever happens
// to either bitmap afterwards, every pixel must be what an enlargement written at once gives.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "platform/GdiCanvas.h"
#include "platform/SimDesktop.h"
#include "platform/windows.h"

namespace {

using gditest::Canvas;

constexpr std::uint32_t kFill = 0x00123456;
constexpr std::uint32_t kOther = 0x00FEDCBA;
constexpr std::uint32_t kPaint = 0x00ABCDEF;
constexpr int kSW = 9, kSH = 7;  // the source
constexpr int kW = 14, kH = 11;  // the enlarged bitmap
// The enlargement: the source block (2, 1, 4, 3) three times into (1, 1, 12, 9) of the
// enlarged bitmap, so that a frame of the fill stays around it.
constexpr int kZ = 3, kBX = 2, kBY = 1, kBW = 4, kBH = 3, kDX = 1, kDY = 1;

std::uint32_t source(int x, int y) { return static_cast<std::uint32_t>(x * 0x1F0B00 + y * 0x31); }

std::uint32_t enlargedFrom(const std::function<std::uint32_t(int, int)>& src, int x, int y) {
  bool in = x >= kDX && y >= kDY && x < kDX + kBW * kZ && y < kDY + kBH * kZ;
  return in ? src(kBX + (x - kDX) / kZ, kBY + (y - kDY) / kZ) : kFill;
}
std::uint32_t enlarged(int x, int y) { return enlargedFrom(source, x, y); }

struct Bitmaps {
  std::unique_ptr<Canvas> src;  // the backend's memory (compatible with the screen)
  HBITMAP big = nullptr;        // the enlarged bitmap, a top-down DIB
  HDC bigDc = nullptr;
  std::uint32_t* bigBits = nullptr;
  Canvas other{kW, kH};  // another bitmap, filled with kOther
};

void enlarge(Bitmaps& b) {
  StretchBlt(b.bigDc, kDX, kDY, kBW * kZ, kBH * kZ, b.src->dc(), kBX, kBY, kBW, kBH, SRCCOPY);
}

std::uint32_t bigPixel(const Bitmaps& b, int x, int y) {
  return gditest::fromColorRef(GetPixel(b.bigDc, x, y));
}

void fillDc(HDC dc, RECT rc, std::uint32_t pixel) {
  HBRUSH brush = CreateSolidBrush(gditest::toColorRef(pixel));
  FillRect(dc, &rc, brush);
  DeleteObject(brush);
}

struct Case {
  const char* name;
  std::function<void(Bitmaps&)> operation;
  // What the enlarged bitmap, the source (unless the operation deleted it) and the other
  // bitmap hold afterwards.
  std::function<std::uint32_t(int, int)> big;
  std::function<std::uint32_t(int, int)> src;
  std::function<std::uint32_t(int, int)> other;
};

std::uint32_t otherUntouched(int, int) { return kOther; }
std::uint32_t srcFilled(int, int) { return kPaint; }

const Case kCases[] = {
    {"read back", [](Bitmaps&) {}, enlarged, source, otherUntouched},
    {"source filled", [](Bitmaps& b) { b.src->fill(kPaint); }, enlarged, srcFilled, otherUntouched},
    {"part of the source filled",
     [](Bitmaps& b) {
       fillDc(b.src->dc(), {3, 1, 5, 3}, kPaint);
     },
     enlarged,
     [](int x, int y) { return x >= 3 && x < 5 && y >= 1 && y < 3 ? kPaint : source(x, y); },
     otherUntouched},
    {"a pixel of the source set",
     [](Bitmaps& b) { SetPixel(b.src->dc(), 3, 2, gditest::toColorRef(kPaint)); }, enlarged,
     [](int x, int y) { return x == 3 && y == 2 ? kPaint : source(x, y); }, otherUntouched},
    {"copied over the source",
     [](Bitmaps& b) { BitBlt(b.src->dc(), 0, 0, kSW, kSH, b.other.dc(), 0, 0, SRCCOPY); }, enlarged,
     [](int, int) { return kOther; }, otherUntouched},
    {"the source captured into",
     [](Bitmaps& b) {
       HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
       BitBlt(b.src->dc(), 0, 0, kSW, kSH, screen, 5, 6, SRCCOPY);
       DeleteDC(screen);
     },
     enlarged, [](int x, int y) { return platform::patternPixel(5 + x, 6 + y); }, otherUntouched},
    {"the source deleted", [](Bitmaps& b) { b.src.reset(); }, enlarged, nullptr, otherUntouched},
    {"the source enlarged into another bitmap too",
     [](Bitmaps& b) {
       StretchBlt(b.other.dc(), 0, 0, kW, kH - 1, b.src->dc(), 0, 0, 7, 5, SRCCOPY);
       b.src->fill(kPaint);
     },
     enlarged, srcFilled, [](int x, int y) { return y < kH - 1 ? source(x / 2, y / 2) : kOther; }},
    {"the enlarged bitmap filled, then the source",
     [](Bitmaps& b) {
       fillDc(b.bigDc, {0, 0, kW, kH}, kOther);
       b.src->fill(kPaint);
     },
     [](int, int) { return kOther; }, srcFilled, otherUntouched},
    {"part of the enlarged bitmap filled",
     [](Bitmaps& b) {
       fillDc(b.bigDc, {2, 3, 6, 5}, kOther);
     },
     [](int x, int y) { return x >= 2 && x < 6 && y >= 3 && y < 5 ? kOther : enlarged(x, y); },
     source, otherUntouched},
    {"the enlarged bitmap enlarged into again",
     [](Bitmaps& b) {
       enlarge(b);
       StretchBlt(b.bigDc, 0, 0, 4, 4, b.src->dc(), 0, 0, 2, 2, SRCCOPY);
     },
     [](int x, int y) { return x < 4 && y < 4 ? source(x / 2, y / 2) : enlarged(x, y); }, source,
     otherUntouched},
    {"the enlarged bitmap copied",
     [](Bitmaps& b) { BitBlt(b.other.dc(), 0, 0, kW, kH, b.bigDc, 0, 0, SRCCOPY); }, enlarged,
     source, enlarged},
    {"the enlarged bitmap enlarged",
     [](Bitmaps& b) {
       StretchBlt(b.other.dc(), 0, 0, kW, kH - 1, b.bigDc, 0, 0, 7, 5, SRCCOPY);
       b.src->fill(kPaint);
     },
     enlarged, srcFilled,
     [](int x, int y) { return y < kH - 1 ? enlarged(x / 2, y / 2) : kOther; }},
    {"flushed, then the source filled",
     [](Bitmaps& b) {
       GdiFlush();
       b.src->fill(kPaint);
     },
     enlarged, srcFilled, otherUntouched},
    {"the backend replaced",
     [](Bitmaps& b) {
       platform::SimDesktop& sim = platform::installSimDesktop(64, 48);
       sim.fillPattern();
       b.src->fill(kPaint);
     },
     enlarged, srcFilled, otherUntouched},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DeferredStretch : public ::testing::TestWithParam<Case> {};

TEST_P(DeferredStretch, LooksLikeAnEnlargementAtOnce) {
  const Case& c = GetParam();
  platform::SimDesktop& sim = platform::installSimDesktop(64, 48);
  sim.fillPattern();
  Bitmaps b;
  b.other.fill(kOther);
  b.src = std::make_unique<Canvas>(kSW, kSH, gditest::BitmapKind::Compatible);
  b.src->paint(source);
  void* bits = nullptr;
  b.big = gditest::createBitmap(kW, kH, gditest::BitmapKind::TopDownDib, &bits);
  ASSERT_NE(b.big, nullptr);
  b.bigBits = static_cast<std::uint32_t*>(bits);
  b.bigDc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(b.bigDc, b.big);
  fillDc(b.bigDc, {0, 0, kW, kH}, kFill);
  enlarge(b);
  // Recorded, not written: the memory under the enlargement is as allocated (the frame of
  // the fill around it is written, it is no one's to show).
  EXPECT_EQ(b.bigBits[(kDY + 1) * kW + kDX + 1], 0u);
  c.operation(b);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      ASSERT_EQ(c.big(x, y), bigPixel(b, x, y)) << c.name << ": enlarged at " << x << "," << y;
      ASSERT_EQ(c.other(x, y), b.other.pixel(x, y)) << c.name << ": other at " << x << "," << y;
    }
  if (b.src && c.src) {
    for (int y = 0; y < kSH; ++y)
      for (int x = 0; x < kSW; ++x)
        ASSERT_EQ(c.src(x, y), b.src->pixel(x, y)) << c.name << ": source at " << x << "," << y;
  }
  // The DIB's own memory after a flush holds what GetPixel read (asked anew: a new backend
  // moves the pixels).
  GdiFlush();
  BITMAP bm{};
  ASSERT_NE(GetObjectA(b.big, sizeof bm, &bm), 0);
  EXPECT_EQ(static_cast<std::uint32_t*>(bm.bmBits)[(kDY + 1) * kW + kDX + 1],
            c.big(kDX + 1, kDY + 1));
  SelectObject(b.bigDc, old);
  DeleteObject(b.big);
  DeleteDC(b.bigDc);
}

INSTANTIATE_TEST_SUITE_P(Operations, DeferredStretch, ::testing::ValuesIn(kCases),
                         [](const auto& p) {
                           std::string n = p.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// The enlarged bitmap deleted while its enlargement is recorded: nothing of it is read later.
TEST(DeferredStretchLifetime, TheEnlargedBitmapDeletedBeforeItsSource) {
  platform::installSimDesktop(64, 48);
  Canvas src(kSW, kSH, gditest::BitmapKind::Compatible);
  src.paint(source);
  {
    Canvas big(kW, kH);
    StretchBlt(big.dc(), 0, 0, kW - 2, kH - 2, src.dc(), 0, 0, (kW - 2) / 2, (kH - 2) / 2, SRCCOPY);
  }
  src.fill(kPaint);  // would write the deleted bitmap's enlargement if it were still recorded
  EXPECT_EQ(src.pixel(1, 1), kPaint);
  Canvas again(kW, kH);
  StretchBlt(again.dc(), 0, 0, 4, 4, src.dc(), 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(again.pixel(3, 3), kPaint);
}

// A capture carried out at once into the enlarged bitmap (captures are not deferred at the
// first one with a backend, nor after one failed): the enlargement recorded before it must
// be written under it, not over it later.
enum class AtOnce { FirstCapture, AfterAFailure };
void PrintTo(AtOnce a, std::ostream* os) {
  *os << (a == AtOnce::FirstCapture ? "first capture" : "after a failure");
}

struct CaptureCase {
  const char* name;
  RECT block;  // the bitmap's block captured, from the root at (sx, sy)
  int sx, sy;
  bool fails;
};

const CaptureCase kCaptures[] = {
    {"whole", {0, 0, kW, kH}, 5, 6, false},
    {"inside the enlargement", {3, 2, 8, 6}, 20, 10, false},
    {"over the enlargement and its frame", {0, 0, 6, 5}, 30, 20, false},
    {"whole, reaching outside the root", {0, 0, kW, kH}, 60, 44, false},  // the root is 64x48
    {"whole, failing", {0, 0, kW, kH}, 5, 6, true},
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

std::uint32_t afterCapture(const CaptureCase& c, int x, int y) {
  const RECT& r = c.block;
  int rx = c.sx + x - r.left, ry = c.sy + y - r.top;
  bool written =
      !c.fails && x >= r.left && y >= r.top && x < r.right && y < r.bottom && rx < 64 && ry < 48;
  return written ? platform::patternPixel(rx, ry) : enlarged(x, y);
}

class EnlargedThenCapturedAtOnce
    : public ::testing::TestWithParam<std::tuple<AtOnce, CaptureCase>> {};

TEST_P(EnlargedThenCapturedAtOnce, TheCaptureLiesOverTheEnlargement) {
  const auto& [atOnce, c] = GetParam();
  platform::SimDesktop& sim = platform::installSimDesktop(64, 48);
  sim.fillPattern();
  Canvas src(kSW, kSH, gditest::BitmapKind::Compatible);
  src.paint(source);
  void* bits = nullptr;
  HBITMAP big = gditest::createBitmap(kW, kH, gditest::BitmapKind::TopDownDib, &bits);
  ASSERT_NE(big, nullptr);
  auto* bigBits = static_cast<std::uint32_t*>(bits);
  HDC bigDc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(bigDc, big);
  fillDc(bigDc, {0, 0, kW, kH}, kFill);
  StretchBlt(bigDc, kDX, kDY, kBW * kZ, kBH * kZ, src.dc(), kBX, kBY, kBW, kBH, SRCCOPY);
  ASSERT_EQ(bigBits[(kDY + 1) * kW + kDX + 1], 0u) << "the enlargement was written at once";

  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (atOnce == AtOnce::AfterAFailure) {
    Canvas other(4, 4);
    ASSERT_TRUE(BitBlt(other.dc(), 0, 0, 4, 4, screen, 0, 0, SRCCOPY));  // from now on deferred
    ASSERT_TRUE(BitBlt(other.dc(), 0, 0, 4, 4, screen, 1, 1, SRCCOPY));
    sim.setCaptureFails(true);
    other.pixel(0, 0);  // the recorded capture fails where it is read
    sim.setCaptureFails(false);
  }
  sim.setCaptureFails(c.fails);
  const int captures = sim.captureCount();
  const RECT& r = c.block;
  BOOL ok =
      BitBlt(bigDc, r.left, r.top, r.right - r.left, r.bottom - r.top, screen, c.sx, c.sy, SRCCOPY);
  sim.setCaptureFails(false);
  DeleteDC(screen);
  ASSERT_EQ(captures + 1, sim.captureCount()) << "the capture was not carried out at once";
  EXPECT_EQ(!c.fails, ok != FALSE);

  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(afterCapture(c, x, y), gditest::fromColorRef(GetPixel(bigDc, x, y)))
          << c.name << " at " << x << "," << y;
  // The DIB's own memory after a flush holds the same.
  GdiFlush();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(afterCapture(c, x, y), bigBits[y * kW + x] & 0xFFFFFF)
          << c.name << ": memory at " << x << "," << y;
  SelectObject(bigDc, old);
  DeleteObject(big);
  DeleteDC(bigDc);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, EnlargedThenCapturedAtOnce,
    ::testing::Combine(::testing::Values(AtOnce::FirstCapture, AtOnce::AfterAFailure),
                       ::testing::ValuesIn(kCaptures)),
    [](const auto& p) {
      std::string n = std::get<0>(p.param) == AtOnce::FirstCapture ? "first_" : "after_failure_";
      n += std::get<1>(p.param).name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace
