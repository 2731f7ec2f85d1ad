// BitBlt and StretchBlt between memory DCs against a pixel-by-pixel reference, for clipped,
// shifted, mirrored, empty and far-away blocks, and replication at every zoom of the view.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/GdiCanvas.h"
#include "platform/SimDesktop.h"
#include "platform/windows.h"

namespace {

using gditest::BitmapKind;
using gditest::Canvas;
using i64 = long long;

// Lies far above the colours painted into the sources: the largest, for pixel (36, 22) of a 37x23
// bitmap, is 36887. An untouched pixel therefore can't pass for a copied one.
constexpr std::uint32_t kSentinel = 0x00EEDDCC;
constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

// Puts x above ten bits of y, so colours are unique while y stays below 1024. Pixel (2, 3) gives 2
// * 1024 + 3 + 1 = 2052; the added 1 keeps pixel (0, 0) from being black.
std::uint32_t sourceColour(int x, int y) { return static_cast<std::uint32_t>(x << 10 | y) + 1; }

// One axis of a blit: destination pixel d takes source (src + floor((d - dst) / z)) while d
// lies in [dst, dst + len).
struct Axis {
  // 64 bits wide so that sums such as kMax - 5 + 100 don't overflow for the extreme cases.
  i64 dst, len, src, z;
  bool maps(i64 d, i64 limit, i64& s) const {
    if (d < dst || d >= dst + len) return false;
    // d is at least dst here, so the truncating division equals floor. With dst 3, src 2 and z 4,
    // destination 10 takes source 2 + 7 / 4 = 3.
    s = src + (d - dst) / z;
    return s >= 0 && s < limit;
  }
};

// What the destination must hold afterwards; `clip` in destination device coordinates.
std::uint32_t reference(const Canvas& before, const Canvas& src, const Axis& ax, const Axis& ay,
                        int x, int y, const RECT* clip) {
  i64 sx, sy;
  bool inClip = !clip || (x >= clip->left && x < clip->right && y >= clip->top && y < clip->bottom);
  // A pixel changes if it lies in the clip and both axes map it into the source. The colour comes
  // from the formula rather than from the source canvas, whose size alone is used, so a source
  // painted wrongly would also show up.
  if (inClip && ax.maps(x, src.width(), sx) && ay.maps(y, src.height(), sy)) {
    return sourceColour(static_cast<int>(sx), static_cast<int>(sy));
  }
  return before.pixel(x, y);
}

void expectMatches(const Canvas& dst, const Canvas& src, const Axis& ax, const Axis& ay,
                   const RECT* clip, const std::string& what) {
  // Rebuilds the state before the blit, so callers must have filled dst with kSentinel and drawn
  // nothing else on it.
  Canvas blank(dst.width(), dst.height());
  blank.fill(kSentinel);
  int wrong = 0;
  for (int y = 0; y < dst.height(); ++y) {
    for (int x = 0; x < dst.width(); ++x) {
      std::uint32_t want = reference(blank, src, ax, ay, x, y, clip);
      // wrong is raised for mismatches alone, because && stops at a match. The first three are
      // printed, and the total is checked after the loops.
      if (dst.pixel(x, y) != want && ++wrong <= 3) {
        ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex
                      << dst.pixel(x, y) << ", wanted " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << what;
}

class BlitTest : public testing::Test {
 protected:
  void SetUp() override { m_sim = &platform::installSimDesktop(800, 600); }
  platform::SimDesktop* m_sim = nullptr;
};

// The members follow BitBlt's argument order: destination corner, size, then source corner.
struct BitBltCase {
  const char* name;
  int x, y, cx, cy, x1, y1;
};

// The blocks meet a 29x31 destination and a 37x23 source. In "negative destination", pixel (0, 0)
// shows source (5, 7). In "source out on the right", 37 - 30 = 7 columns and 23 - 15 = 8 rows are
// copied.
const BitBltCase kBitBlts[] = {
    {"whole", 0, 0, 29, 31, 0, 0},
    {"shifted source", 3, 4, 20, 10, 5, 6},
    {"beyond the destination", 20, 25, 50, 50, 0, 0},
    {"negative destination", -5, -7, 20, 20, 0, 0},
    {"source out on the left", 0, 0, 20, 20, -8, -3},
    {"source out on the right", 0, 0, 29, 31, 30, 15},
    {"zero width", 0, 0, 0, 10, 0, 0},
    {"zero height", 0, 0, 10, 0, 0, 0},
    {"huge size", 0, 0, kMax, kMax, 0, 0},
    {"huge destination", kMax - 5, kMax - 5, 100, 100, 0, 0},
    {"far negative destination", kMin, kMin, kMax, kMax, 0, 0},
    {"far source", 0, 0, 10, 10, kMax - 3, kMin},
};

TEST_F(BlitTest, BitBltCopiesExactlyWhatLiesInBothBitmaps) {
  // Wider but shorter than the destination, so the destination limits the columns and the source
  // limits the rows.
  Canvas src(37, 23, BitmapKind::Compatible);
  src.paint(sourceColour);
  for (BitmapKind kind : {BitmapKind::TopDownDib, BitmapKind::BottomUpDib}) {
    for (const BitBltCase& c : kBitBlts) {
      std::string what = std::string(c.name) + " " + gditest::kindName(kind);
      Canvas dst(29, 31, kind);
      dst.fill(kSentinel);
      // Success is expected even when the block is empty or lies wholly outside; the call then
      // simply copies nothing.
      EXPECT_TRUE(BitBlt(dst.dc(), c.x, c.y, c.cx, c.cy, src.dc(), c.x1, c.y1, SRCCOPY)) << what;
      expectMatches(dst, src, {c.x, c.cx, c.x1, 1}, {c.y, c.cy, c.y1, 1}, nullptr, what);
    }
  }
}

TEST_F(BlitTest, NegativeSizesAreRefusedAndChangeNothing) {
  Canvas src(8, 8);
  src.paint(sourceColour);
  Canvas dst(8, 8);
  dst.fill(kSentinel);
  // Starting at 8 with a width of -8, a mirrored copy would land on columns 0 to 7, so a call that
  // drew despite returning FALSE would show in the pixel check below. The later calls vary the
  // source size and the raster operation.
  EXPECT_FALSE(BitBlt(dst.dc(), 8, 0, -8, 8, src.dc(), 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(dst.dc(), 0, 8, 8, -8, src.dc(), 0, 0, SRCCOPY));
  EXPECT_FALSE(StretchBlt(dst.dc(), 8, 0, -8, 8, src.dc(), 0, 0, 4, 4, SRCCOPY));
  EXPECT_FALSE(StretchBlt(dst.dc(), 0, 0, 8, 8, src.dc(), 4, 0, -4, 4, SRCCOPY));
  EXPECT_FALSE(StretchBlt(dst.dc(), 0, 0, 8, 8, src.dc(), 0, 0, 0, 4, SRCCOPY));
  EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 8, 8, src.dc(), 0, 0, 0x00EE0086));  // SRCPAINT
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.pixel(x, y), kSentinel);
  }
}

TEST_F(BlitTest, ViewportOriginsShiftBothSides) {
  Canvas src(20, 20);
  src.paint(sourceColour);
  Canvas dst(20, 20);
  dst.fill(kSentinel);
  SetViewportOrgEx(src.dc(), 3, 2, nullptr);
  SetViewportOrgEx(dst.dc(), -4, 5, nullptr);
  BitBlt(dst.dc(), 6, 1, 10, 8, src.dc(), 1, 1, SRCCOPY);
  SetViewportOrgEx(src.dc(), 0, 0, nullptr);
  SetViewportOrgEx(dst.dc(), 0, 0, nullptr);
  // Origins add to the logical coordinates: the destination starts at 6 - 4 = 2 and 1 + 5 = 6, the
  // source at 1 + 3 = 4 and 1 + 2 = 3.
  expectMatches(dst, src, {2, 10, 4, 1}, {6, 8, 3, 1}, nullptr, "viewports");
}

TEST_F(BlitTest, BitBltWithinOneBitmapMovesTheBlockIntact) {
  // The shifts are smaller than the 10x7 block, so source and destination overlap and a copy in
  // the wrong direction would read pixels it has already overwritten. With dy = -3 the block's top
  // row falls at -1 and is cut off.
  for (int dy : {-3, 0, 3}) {
    for (int dx : {-2, 2}) {
      Canvas c(16, 12);
      c.paint(sourceColour);
      BitBlt(c.dc(), 2 + dx, 2 + dy, 10, 7, c.dc(), 2, 2, SRCCOPY);
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
          bool moved = x >= 2 + dx && x < 12 + dx && y >= 2 + dy && y < 9 + dy;
          std::uint32_t want = moved ? sourceColour(x - dx, y - dy) : sourceColour(x, y);
          ASSERT_EQ(c.pixel(x, y), want) << dx << "," << dy << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(BlitTest, FillRopsPaintBlackAndWhite) {
  Canvas c(6, 6);
  c.fill(kSentinel);
  // These two operations take nothing from a source, so a null source DC must be accepted.
  HDC nobody = nullptr;
  EXPECT_TRUE(BitBlt(c.dc(), 0, 0, 3, 6, nobody, 0, 0, BLACKNESS));
  EXPECT_TRUE(BitBlt(c.dc(), 3, 0, 3, 6, nobody, 0, 0, WHITENESS));
  // The two pixels sit on either side of the border at column 3, which catches a fill that is one
  // column off.
  EXPECT_EQ(c.pixel(2, 5), 0u);
  EXPECT_EQ(c.pixel(3, 0), 0xFFFFFFu);
}

// Replication at each zoom of the view, with odd sizes, the block cut on every side and a
// clip box.
TEST_F(BlitTest, StretchBltReplicatesExactlyAtEveryWholeFactor) {
  Canvas src(23, 17, BitmapKind::BottomUpDib);
  src.paint(sourceColour);
  struct Place {
    const char* name;
    // ws and hs count source pixels; the destination size is this times the zoom.
    int xd, yd, xs, ys, ws, hs;
    bool clip;
  };
  const Place places[] = {
      {"inside", 0, 0, 0, 0, 9, 7, false},
      {"odd offsets", 3, 5, 2, 1, 11, 13, false},
      {"cut by the destination", -7, -4, 1, 2, 21, 15, false},
      {"source beyond its bitmap", 5, 2, -3, -2, 30, 25, false},
      {"clipped", 1, 1, 0, 0, 23, 17, true},
  };
  // The destination stays 61x47 while the block grows, so from zoom 7 even "inside" is cut: 7 * 9
  // = 63 columns. For "source beyond its bitmap" at zoom 4, the first painted column is 5 + 3 * 4
  // = 17.
  for (int z = 1; z <= 10; ++z) {
    for (const Place& p : places) {
      std::string what = std::string(p.name) + " at zoom " + std::to_string(z);
      Canvas dst(61, 47);
      dst.fill(kSentinel);
      RECT clip{7, 3, 40, 30};
      if (p.clip) {
        HRGN r = CreateRectRgnIndirect(&clip);
        SelectClipRgn(dst.dc(), r);
        // SelectClipRgn works on a copy of the region under the Win32 contract, so the handle can
        // be deleted before the blit.
        DeleteObject(r);
      }
      EXPECT_TRUE(StretchBlt(dst.dc(), p.xd, p.yd, z * p.ws, z * p.hs, src.dc(), p.xs, p.ys, p.ws,
                             p.hs, SRCCOPY))
          << what;
      SelectClipRgn(dst.dc(), nullptr);
      expectMatches(dst, src, {p.xd, z * p.ws, p.xs, z}, {p.yd, z * p.hs, p.ys, z},
                    p.clip ? &clip : nullptr, what);
    }
  }
}

TEST_F(BlitTest, StretchBltWithDifferentFactorsPerAxis) {
  Canvas src(7, 5);
  src.paint(sourceColour);
  Canvas dst(40, 40);
  dst.fill(kSentinel);
  StretchBlt(dst.dc(), 1, 2, 21, 10, src.dc(), 0, 0, 7, 5, SRCCOPY);
  // The factors are 21 / 7 = 3 and 10 / 5 = 2. The last destination pixel, (21, 11), takes source
  // (20 / 3, 9 / 2) = (6, 4), the far corner.
  expectMatches(dst, src, {1, 21, 0, 3}, {2, 10, 0, 2}, nullptr, "3 by 2");
}

TEST_F(BlitTest, OtherRatiosTakeTheNearestSourcePixel) {
  Canvas src(10, 10);
  src.paint(sourceColour);
  Canvas dst(25, 7);
  dst.fill(kSentinel);
  ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 25, 7, src.dc(), 0, 0, 10, 10, SRCCOPY));
  // Each destination pixel shows the source pixel under its centre.
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 25; ++x) {
      // The centre x + 1/2 scaled by 10 / 25, written in whole numbers: x = 12 gives 25 * 10 / 50
      // = 5. Vertically the block shrinks, so rows are skipped: y = 0, 1, 2 take source rows 0, 2,
      // 3.
      int sx = (2 * x + 1) * 10 / 50, sy = (2 * y + 1) * 10 / 14;
      EXPECT_EQ(dst.pixel(x, y), sourceColour(sx, sy)) << x << "," << y;
    }
  }
  // Fixed corners, independent of the formula above.
  EXPECT_EQ(dst.pixel(0, 0), sourceColour(0, 0));
  EXPECT_EQ(dst.pixel(24, 6), sourceColour(9, 9));
}

// ---- from the display ---------------------------------------------------------------------

TEST_F(BlitTest, CaptureWritesStraightIntoTheBitmapsMemory) {
  m_sim->fillPattern();
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  for (BitmapKind kind : {BitmapKind::TopDownDib, BitmapKind::Compatible}) {
    Canvas c(32, 16, kind);
    ASSERT_TRUE(BitBlt(c.dc(), 0, 0, 32, 16, display, 100, 50, SRCCOPY));
    EXPECT_NE(m_sim->lastCaptureToken(), 0u);
    EXPECT_EQ(m_sim->lastCaptureX(), 100);
    EXPECT_EQ(m_sim->lastCaptureLayered(), platform::CaptureLayered::Exclude);
    // The last pixel of the block: 100 + 31 and 50 + 15.
    EXPECT_EQ(c.pixel(31, 15), platform::patternPixel(131, 65));
  }
  Canvas up(8, 8, BitmapKind::BottomUpDib);
  ASSERT_TRUE(BitBlt(up.dc(), 0, 0, 8, 8, display, 10, 20, SRCCOPY | CAPTUREBLT));
  EXPECT_EQ(m_sim->lastCaptureLayered(), platform::CaptureLayered::Include);
  // Two opposite corners, because a bottom-up bitmap stores its last row first: a capture written
  // upside down would put desktop row 27 here instead of row 20.
  EXPECT_EQ(up.pixel(7, 0), platform::patternPixel(17, 20));
  EXPECT_EQ(up.pixel(0, 7), platform::patternPixel(10, 27));
  DeleteDC(display);
}

TEST_F(BlitTest, LayeredWindowsAreLeftOutUnlessCaptureBltIsAsked) {
  m_sim->fill(0x111111);
  m_sim->addWindow({0, {10, 10, 20, 20}, 0x222222, {}, false, true});
  // Overlaps the window before it from (15, 15) to (29, 29), so leaving it out must uncover that
  // window and not just the background.
  m_sim->addWindow({0, {15, 15, 20, 20}, 0x333333, {}, true, true});
  std::uintptr_t native = m_sim->addWindow({0, {40, 10, 10, 10}, 0x444444, {}, false, true});
  m_sim->addWindow({0, {0, 0, 5, 5}, 0x555555, {}, false, false});  // not shown
  // This window is added as an ordinary one and made layered afterwards, so both ways of marking a
  // window are covered.
  m_sim->setWindowLayered(native, true, 255);
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  Canvas c(60, 40);
  struct Probe {
    int x, y;
    std::uint32_t without, with;
  };
  // In order: the plain window alone, the overlap, the layered window alone, the window made
  // layered later, and the one not shown, which stays absent with either operation.
  const Probe probes[] = {{12, 12, 0x222222, 0x222222},
                          {20, 20, 0x222222, 0x333333},
                          {33, 33, 0x111111, 0x333333},
                          {45, 15, 0x111111, 0x444444},
                          {2, 2, 0x111111, 0x111111}};
  for (DWORD rop : {SRCCOPY, SRCCOPY | CAPTUREBLT}) {
    BitBlt(c.dc(), 0, 0, 60, 40, display, 0, 0, rop);
    for (const Probe& p : probes) {
      EXPECT_EQ(c.pixel(p.x, p.y), rop & CAPTUREBLT ? p.with : p.without) << p.x << "," << p.y;
    }
  }
  // Once the mark is removed, a plain SRCCOPY has to include the window again.
  m_sim->setWindowLayered(native, false, 255);
  BitBlt(c.dc(), 0, 0, 60, 40, display, 0, 0, SRCCOPY);
  EXPECT_EQ(c.pixel(45, 15), 0x444444u);
  DeleteDC(display);
}

TEST_F(BlitTest, FailedOrFarCapturesLeaveTheBitmapAlone) {
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  Canvas c(8, 8);
  c.fill(kSentinel);
  m_sim->setCaptureFails(true);
  EXPECT_FALSE(BitBlt(c.dc(), 0, 0, 8, 8, display, 0, 0, SRCCOPY));
  m_sim->setCaptureFails(false);
  // Taken after the failed capture, so that one is not counted below.
  const int count = m_sim->captureCount();
  // No position shares a pixel with the desktop: from -9, eight pixels end at -2. At kMax - 2,
  // adding the width in int would overflow. Unlike copies between memory DCs, these return FALSE.
  for (POINT far : {POINT{kMin, kMin}, POINT{kMax, kMax}, POINT{kMax - 2, 0}, POINT{-9, -9}}) {
    EXPECT_FALSE(BitBlt(c.dc(), 0, 0, 8, 8, display, far.x, far.y, SRCCOPY));
  }
  // An empty block succeeds, even though the far ones above fail.
  EXPECT_TRUE(BitBlt(c.dc(), 0, 0, 0, 8, display, 0, 0, SRCCOPY));
  // Leaves room for one capture per far position, four in all over the five calls.
  EXPECT_LE(m_sim->captureCount() - count, 4);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(c.pixel(x, y), kSentinel);
  }
  DeleteDC(display);
}

}  // namespace
