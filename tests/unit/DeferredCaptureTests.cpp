// A blit from the display into a bitmap is recorded and carried out where the bitmap is read,
// limited to what the read needs: every operation after it must see exactly what a capture
// carried out at once would have given, and read no more of the screen than it needs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/GdiCanvas.h"
#include "platform/SimDesktop.h"
#include "platform/windows.h"

namespace {

using gditest::Canvas;

// Checks deferred screen captures against a simulated desktop whose pixels are known. Each table
// entry pairs an operation with the number of screen pixels it may read and with functions giving
// the expected colours of two bitmaps. One parameterised test makes a first capture to switch
// deferring on, records the entry's capture, runs the operation, and compares the read count
// before it looks at pixels, since looking at the captured bitmap is itself a read. A separate
// test looks at DIB memory directly and follows a failure to the call that reports it.
constexpr std::uint32_t kFill = 0x00123456;
constexpr std::uint32_t kOut = 0x00FEDCBA;
constexpr std::uint32_t kPointer = 0x0000FF00;
constexpr int kW = 10, kH = 8;
constexpr long long kAll = kW * kH;  // every pixel of the bitmap
constexpr int kRootW = 64, kRootH = 48;

// The capture every case starts from: the bitmap's block (x, y, w, h) from the root at
// (sx, sy), over a fill of the whole bitmap.
struct Capture {
  int x = 0, y = 0, w = kW, h = kH, sx = 5, sy = 6;
};

// The model for every expectation: a bitmap pixel is shifted by the capture's offset to a root
// pixel, and keeps the fill where the capture or the root does not reach. With the capture (0, 0,
// 10, 8) from (60, 44), pixel (3, 3) shows root (63, 47), but (4, 3) would need column 64 and
// stays kFill. Only the right and bottom root edges are tested, so sx and sy must not be negative.
std::uint32_t captured(const Capture& c, int x, int y) {
  int rx = c.sx + x - c.x, ry = c.sy + y - c.y;
  bool inArea = x >= c.x && y >= c.y && x < c.x + c.w && y < c.y + c.h;
  bool onRoot = rx < kRootW && ry < kRootH;
  return inArea && onRoot ? platform::patternPixel(rx, ry) : kFill;
}

bool inside(int x, int y, int l, int t, int r, int b) { return x >= l && x < r && y >= t && y < b; }

// The screen DC is gone before a deferred capture is carried out, so the recording must not depend
// on it.
void capture(Canvas& dst, int x, int y, int w, int h, int sx, int sy) {
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  BitBlt(dst.dc(), x, y, w, h, screen, sx, sy, SRCCOPY);
  DeleteDC(screen);
}

void drawPointer(Canvas& dst, int x, int y) {
  CURSORINFO info{};
  info.cbSize = sizeof info;
  GetCursorInfo(&info);
  // Zero width and height without DI_DEFAULTSIZE draw the cursor at its own size, here the 2 x 2
  // set up by the test.
  DrawIconEx(dst.dc(), x, y, info.hCursor, 0, 0, 0, nullptr, DI_NORMAL);
}

struct Case {
  const char* name;
  Capture capture;
  // Runs after the capture; `out` is a kW x kH bitmap filled with kOut.
  std::function<void(Canvas& dst, Canvas& out, platform::SimDesktop& sim)> operation;
  long long pixelsRead;  // what the operation reads of the screen; -1: not counted
  // What each pixel of the captured bitmap and of `out` must be afterwards.
  std::function<std::uint32_t(const Capture& c, int x, int y)> dst;
  std::function<std::uint32_t(const Capture& c, int x, int y)> out;
};

std::uint32_t asCaptured(const Capture& c, int x, int y) { return captured(c, x, y); }
std::uint32_t untouched(const Capture&, int, int) { return kOut; }

void enlargeBlock(Canvas& out, Canvas& dst, int x, int y, int w, int h) {
  StretchBlt(out.dc(), 0, 0, w * 2, h * 2, dst.dc(), x, y, w, h, SRCCOPY);
}
// Integer division gives each source pixel a 2 x 2 square: with bx = 2, columns 4 and 5 of `out`
// both show bitmap column 4.
std::uint32_t enlarged(const Capture& c, int x, int y, int bx, int by, int w, int h) {
  return x < w * 2 && y < h * 2 ? captured(c, bx + x / 2, by + y / 2) : kOut;
}

const Case kCases[] = {
    {"read back", {}, [](Canvas&, Canvas&, platform::SimDesktop&) {}, 0, asCaptured, untouched},
    {"enlarge a block",
     {},
     [](Canvas& d, Canvas& o, platform::SimDesktop&) { enlargeBlock(o, d, 2, 1, 3, 2); },
     6,
     asCaptured,
     [](const Capture& c, int x, int y) { return enlarged(c, x, y, 2, 1, 3, 2); }},
    {"enlarge a block, then one over it",
     {},
     [](Canvas& d, Canvas& o, platform::SimDesktop&) {
       enlargeBlock(o, d, 2, 1, 3, 2);
       enlargeBlock(o, d, 3, 2, 4, 3);
     },
     6 + 12 - 2,
     asCaptured,
     [](const Capture& c, int x, int y) { return enlarged(c, x, y, 3, 2, 4, 3); }},
    {"enlarge the whole width",
     {},
     [](Canvas& d, Canvas& o, platform::SimDesktop&) {
       StretchBlt(o.dc(), 0, 0, kW, 6, d.dc(), 0, 2, kW, 3, SRCCOPY);
     },
     kW * 3,
     asCaptured,
     [](const Capture& c, int x, int y) { return y < 6 ? captured(c, x, 2 + y / 2) : kOut; }},
    {"enlarge a block reaching beyond a partial capture",
     {2, 2, 6, 4, 5, 6},
     [](Canvas& d, Canvas& o, platform::SimDesktop&) { enlargeBlock(o, d, 0, 0, 5, 4); },
     3 * 2,
     asCaptured,
     [](const Capture& c, int x, int y) {
       return x < 10 && y < 8 ? enlarged(c, x, y, 0, 0, 5, 4) : kOut;
     }},
    {"enlarge a block reaching outside the root",
     {0, 0, kW, kH, 60, 44},
     [](Canvas& d, Canvas& o, platform::SimDesktop&) { enlargeBlock(o, d, 2, 2, 3, 3); },
     2 * 2,
     asCaptured,
     [](const Capture& c, int x, int y) { return enlarged(c, x, y, 2, 2, 3, 3); }},
    {"copy a block to another bitmap",
     {},
     [](Canvas& d, Canvas& o, platform::SimDesktop&) {
       BitBlt(o.dc(), 1, 1, 4, 3, d.dc(), 5, 4, SRCCOPY);
     },
     12,
     asCaptured,
     [](const Capture& c, int x, int y) {
       return inside(x, y, 1, 1, 5, 4) ? captured(c, x + 4, y + 3) : kOut;
     }},
    {"many small copies",  // after sixteen parts the rest is read at once
     {},
     [](Canvas& d, Canvas& o, platform::SimDesktop&) {
       for (int i = 0; i < 20; ++i)
         BitBlt(o.dc(), i % kW, i / kW, 1, 1, d.dc(), i % kW, i / kW, SRCCOPY);
     },
     kAll,
     asCaptured,
     [](const Capture& c, int x, int y) { return y < 2 ? captured(c, x, y) : kOut; }},
    {"copy within the bitmap",
     {},
     [](Canvas& d, Canvas&, platform::SimDesktop&) {
       BitBlt(d.dc(), 0, 0, 3, 3, d.dc(), 6, 4, SRCCOPY);
     },
     kAll,
     [](const Capture& c, int x, int y) {
       return inside(x, y, 0, 0, 3, 3) ? captured(c, x + 6, y + 4) : captured(c, x, y);
     },
     untouched},
    {"fill over all of it",
     {},
     [](Canvas& d, Canvas&, platform::SimDesktop&) { d.fill(0x00ABCDEF); },
     0,
     [](const Capture&, int, int) { return 0x00ABCDEFu; },
     untouched},
    {"fill a part of it",
     {},
     [](Canvas& d, Canvas&, platform::SimDesktop&) {
       HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
       RECT rc{1, 1, 3, 2};
       FillRect(d.dc(), &rc, brush);
       DeleteObject(brush);
     },
     kAll,
     [](const Capture& c, int x, int y) {
       return inside(x, y, 1, 1, 3, 2) ? 0x00010203u : captured(c, x, y);
     },
     untouched},
    {"a second capture over a part",
     {},
     [](Canvas& d, Canvas&, platform::SimDesktop&) { capture(d, 4, 4, 3, 3, 40, 30); },
     kAll,
     [](const Capture& c, int x, int y) {
       return inside(x, y, 4, 4, 7, 7) ? platform::patternPixel(36 + x, 26 + y) : captured(c, x, y);
     },
     untouched},
    {"a second capture over a part, at once after another one failed",
     {},
     [](Canvas& d, Canvas&, platform::SimDesktop& sim) {
       Canvas other(2, 2);
       capture(other, 0, 0, 2, 2, 0, 0);
       sim.setCaptureFails(true);
       other.pixel(0, 0);  // fails: the next capture is carried out at once
       sim.setCaptureFails(false);
       capture(d, 4, 4, 3, 3, 40, 30);
     },
     kAll + 9,  // the first capture all read before the second writes its part
     [](const Capture& c, int x, int y) {
       return inside(x, y, 4, 4, 7, 7) ? platform::patternPixel(36 + x, 26 + y) : captured(c, x, y);
     },
     untouched},
    {"a pointer drawn into it, then a block enlarged",
     {},
     [](Canvas& d, Canvas& o, platform::SimDesktop&) {
       drawPointer(d, 3, 2);  // its hot spot (1, 1) is not used: the image starts there
       enlargeBlock(o, d, 2, 1, 3, 2);
     },
     6 + 4 - 2,
     [](const Capture& c, int x, int y) {
       return inside(x, y, 3, 2, 5, 4) ? kPointer : captured(c, x, y);
     },
     [](const Capture& c, int x, int y) {
       if (x >= 6 || y >= 4) return kOut;
       int sx = 2 + x / 2, sy = 1 + y / 2;
       return inside(sx, sy, 3, 2, 5, 4) ? kPointer : captured(c, sx, sy);
     }},
    {"a pointer drawn inside a block, then the block enlarged",
     {},
     [](Canvas& d, Canvas& o, platform::SimDesktop&) {
       drawPointer(d, 3, 1);
       enlargeBlock(o, d, 2, 1, 3, 2);
     },
     4 + 6,  // the block with one request, the pointer's part kept
     [](const Capture& c, int x, int y) {
       return inside(x, y, 3, 1, 5, 3) ? kPointer : captured(c, x, y);
     },
     [](const Capture& c, int x, int y) {
       if (x >= 6 || y >= 4) return kOut;
       int sx = 2 + x / 2, sy = 1 + y / 2;
       return inside(sx, sy, 3, 1, 5, 3) ? kPointer : captured(c, sx, sy);
     }},
    {"enlargement of itself",
     {},
     [](Canvas& d, Canvas&, platform::SimDesktop&) {
       StretchBlt(d.dc(), 0, 0, 4, 4, d.dc(), 0, 0, 2, 2, SRCCOPY);
     },
     kAll,
     [](const Capture& c, int x, int y) {
       return x < 4 && y < 4 ? captured(c, x / 2, y / 2) : captured(c, x, y);
     },
     untouched},
    {"failed capture at the read",
     {},
     [](Canvas& d, Canvas& o, platform::SimDesktop& sim) {
       sim.setCaptureFails(true);
       enlargeBlock(o, d, 2, 1, 3, 2);
       sim.setCaptureFails(false);
     },
     0,
     [](const Capture&, int, int) { return kFill; },
     [](const Capture&, int x, int y) { return x < 6 && y < 4 ? kFill : kOut; }},
    {"a new backend",
     {},
     [](Canvas&, Canvas&, platform::SimDesktop&) { platform::installSimDesktop(kRootW, kRootH); },
     -1,  // read from the old one before it goes
     asCaptured,
     untouched},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failing parameter is printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DeferredCapture : public ::testing::TestWithParam<Case> {};

TEST_P(DeferredCapture, LooksLikeACaptureAtOnce) {
  const Case& c = GetParam();
  platform::SimDesktop& sim = platform::installSimDesktop(kRootW, kRootH);
  sim.fillPattern();
  sim.setCursorShape(2, 2, 1, 1, std::vector<std::uint32_t>(4, 0xFF000000u | kPointer));
  {
    Canvas first(2, 2);  // a capture that succeeds: from now on captures are deferred
    capture(first, 0, 0, 2, 2, 0, 0);
  }
  Canvas out(kW, kH);
  out.fill(kOut);
  Canvas dst(kW, kH);
  dst.fill(kFill);
  // Taken after the first capture, so that the check below sees only the case's own.
  const int captures = sim.captureCount();
  capture(dst, c.capture.x, c.capture.y, c.capture.w, c.capture.h, c.capture.sx, c.capture.sy);
  ASSERT_EQ(captures, sim.captureCount()) << "the capture was carried out at once";
  const long long read = sim.capturedPixelCount();
  c.operation(dst, out, sim);
  // Must come before the loops: dst.pixel would have the rest of the capture read and spoil the
  // count. A negative value skips the check where the operation replaces the backend that `sim`
  // refers to.
  if (c.pixelsRead >= 0) {
    EXPECT_EQ(c.pixelsRead, sim.capturedPixelCount() - read) << c.name;
  }
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      ASSERT_EQ(c.out(c.capture, x, y), out.pixel(x, y)) << c.name << ": out at " << x << "," << y;
      ASSERT_EQ(c.dst(c.capture, x, y), dst.pixel(x, y)) << c.name << ": at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, DeferredCapture, ::testing::ValuesIn(kCases),
                         [](const auto& p) {
                           std::string n = p.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// DIB bits read directly show the capture after GdiFlush, and a failing capture is reported
// by the next BitBlt, which then captures at once.
TEST(DeferredCaptureBits, DibBitsAfterGdiFlushAndFailuresAfterARead) {
  platform::SimDesktop& sim = platform::installSimDesktop(kRootW, kRootH);
  sim.fillPattern();
  void* bits = nullptr;
  HBITMAP bitmap = gditest::createBitmap(kW, kH, gditest::BitmapKind::TopDownDib, &bits);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_TRUE(BitBlt(dc, 0, 0, kW, kH, screen, 0, 0, SRCCOPY));  // at once: the first one
  const int captures = sim.captureCount();
  ASSERT_TRUE(BitBlt(dc, 0, 0, kW, kH, screen, 7, 9, SRCCOPY));
  EXPECT_EQ(captures, sim.captureCount());
  GdiFlush();
  auto* pixels = static_cast<std::uint32_t*>(bits);
  // The rows lie top-down without padding, so i = 13 is pixel (3, 1) and shows root (10, 10). The
  // mask drops the top byte, which is not part of the colour.
  for (int i = 0; i < kW * kH; ++i)
    ASSERT_EQ(platform::patternPixel(7 + i % kW, 9 + i / kW), pixels[i] & 0xFFFFFF) << i;

  ASSERT_TRUE(BitBlt(dc, 0, 0, kW, kH, screen, 1, 1, SRCCOPY));
  sim.setCaptureFails(true);
  // The BitBlt above has already returned success, and the capture fails only here, where no
  // result is looked at; the next BitBlt has to return the failure.
  GdiFlush();
  EXPECT_FALSE(BitBlt(dc, 0, 0, kW, kH, screen, 2, 2, SRCCOPY));
  sim.setCaptureFails(false);
  EXPECT_TRUE(BitBlt(dc, 0, 0, kW, kH, screen, 3, 3, SRCCOPY));
  EXPECT_EQ(platform::patternPixel(3, 3), pixels[0] & 0xFFFFFF);  // at once: no flush needed
  DeleteDC(screen);
  // The bitmap must leave the DC before it is deleted, and `bits` is invalid once it is.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
