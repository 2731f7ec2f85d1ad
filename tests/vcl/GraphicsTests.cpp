// Colours, brushes, canvases and bitmaps over the platform's GDI objects.
#include <cstdint>

#include "VclTestSupport.h"
#include "vcl/Graphics.h"

namespace {

// Checks the drawing objects by what they leave in memory and in GDI: the tests paint through a
// bitmap's canvas, read the result back from its scan lines, and query raw handles with
// GetObjectA. pixelAt masks off the top byte, so expected pixels read 0xRRGGBB, while a COLORREF
// keeps red in its low byte. Three tests compare the count of live GDI objects around an inner
// block; the second count has to stay outside it, after the destructors have run.
std::uint32_t pixelAt(const TBitmap& b, int x, int y) { return b.ScanLine(y)[x] & 0xFFFFFF; }

// Right and bottom edges are exclusive, so TRect(2, 1, 3, 2) paints the single pixel (2, 1).
void fill(TBitmap& b, TColor color, const TRect& r) {
  b.GetCanvas()->GetBrush()->SetColor(color);
  b.GetCanvas()->FillRect(r);
}

TEST(Colors, SystemColorsMapToTheirRgbAndOthersStay) {
  struct Case {
    TColor color;
    COLORREF rgb;
  };
  const Case cases[] = {{clBtnFace, RGB(240, 240, 240)}, {clWindowText, RGB(0, 0, 0)},
                        {clWindow, RGB(255, 255, 255)},  {clRed, RGB(255, 0, 0)},
                        {clBlue, RGB(0, 0, 255)},        {0x123456, 0x123456}};
  for (const Case& c : cases) EXPECT_EQ(ColorToRGB(c.color), c.rgb) << std::hex << c.color;
}

TEST(Brushes, HandleIsASolidBrushRemadeOnAColourChange) {
  int before = vcltest::liveGdiObjects();
  {
    TBrush brush;
    int changes = 0;
    // Counts real changes only: clRed and clBtnFace give 2, the repeated clRed adds nothing.
    brush.OnChange = [&](TObject*) { ++changes; };
    brush.SetColor(clRed);
    HBRUSH red = brush.GetHandle();
    LOGBRUSH info{};
    ASSERT_EQ(GetObjectA(red, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.lbColor, RGB(255, 0, 0));
    brush.SetColor(clRed);  // unchanged: same handle, no notification
    EXPECT_EQ(brush.GetHandle(), red);
    brush.SetColor(clBtnFace);
    HBRUSH face = brush.GetHandle();
    ASSERT_EQ(GetObjectA(face, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.lbColor, RGB(240, 240, 240));
    EXPECT_EQ(GetObjectType(red), 0u);  // the old brush is gone
    EXPECT_EQ(changes, 2);
  }
  EXPECT_EQ(vcltest::liveGdiObjects(), before);
}

TEST(Bitmaps, ResizingKeepsTheOverlapAndWritingTheSameSizeDoesNothing) {
  int before = vcltest::liveGdiObjects();
  {
    TBitmap b;
    EXPECT_TRUE(b.GetEmpty());
    b.SetSize(4, 3);
    fill(b, clRed, TRect(0, 0, 4, 3));
    fill(b, clBlue, TRect(1, 1, 2, 2));
    // Taken after the drawing, so an equal handle below shows that neither same-size call replaced
    // the pixel store.
    HBITMAP handle = b.GetHandle();
    b.SetSize(4, 3);
    b.SetWidth(4);
    EXPECT_EQ(b.GetHandle(), handle);
    struct Step {
      int w, h;
    };
    // Grows, shrinks, then grows again from 4x3. Pixels (0, 0) and (1, 1) lie inside each of these
    // sizes, so their red and blue must survive all three steps.
    for (Step s : {Step{6, 5}, Step{2, 2}, Step{3, 4}}) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
      b.SetSize(s.w, s.h);
      EXPECT_EQ(b.GetWidth(), s.w);
      EXPECT_EQ(b.GetHeight(), s.h);
      EXPECT_EQ(pixelAt(b, 0, 0), 0xFF0000u);
      EXPECT_EQ(pixelAt(b, 1, 1), 0x0000FFu);
      BITMAP info{};
      ASSERT_NE(GetObjectA(b.GetHandle(), sizeof info, &info), 0);
      EXPECT_EQ(info.bmWidth, s.w);
      EXPECT_EQ(info.bmBitsPixel, 32);
      // The section's memory starts at row 0, so rows are stored top-down.
      EXPECT_EQ(info.bmBits, b.ScanLine(0));
    }
    // (2, 2)..(3, 4) were outside the 2x2 step: what is there now is not the old red.
    EXPECT_EQ(pixelAt(b, 2, 3), 0u);
    // One zero dimension is enough to make the bitmap empty, and ScanLine then gives null.
    b.SetHeight(0);
    EXPECT_TRUE(b.GetEmpty());
    EXPECT_EQ(b.ScanLine(0), nullptr);
  }
  EXPECT_EQ(vcltest::liveGdiObjects(), before);
}

TEST(Bitmaps, CanvasFillsThroughThePlatformAndBlitsReachOtherBitmaps) {
  TBitmap a, b;
  a.SetSize(3, 2);
  b.SetSize(3, 2);
  fill(a, clLime, TRect(0, 0, 3, 2));
  fill(a, clRed, TRect(2, 1, 3, 2));
  // Uses the raw device contexts, so it depends on the fills already having reached the bitmap
  // behind a's handle.
  BitBlt(b.GetCanvas()->GetHandle(), 0, 0, 3, 2, a.GetCanvas()->GetHandle(), 0, 0, SRCCOPY);
  EXPECT_EQ(pixelAt(b, 0, 0), 0x00FF00u);
  EXPECT_EQ(pixelAt(b, 2, 1), 0xFF0000u);
  // Copies a's one red pixel over b's (0, 0), which was lime until now.
  b.GetCanvas()->CopyRect(TRect(0, 0, 1, 1), a.GetCanvas(), TRect(2, 1, 3, 2));
  EXPECT_EQ(pixelAt(b, 0, 0), 0xFF0000u);
}

TEST(Bitmaps, AssignCopiesSizeAndPixelsWithoutLeaking) {
  int before = vcltest::liveGdiObjects();
  {
    TBitmap source, copy;
    source.SetSize(5, 4);
    fill(source, clBlue, TRect(0, 0, 5, 4));
    fill(source, clRed, TRect(4, 3, 5, 4));
    copy.SetSize(2, 2);
    // The first round replaces the 2x2 image and the later ones an image of equal size; a handle
    // lost in any round would show in the final count.
    for (int round = 0; round < 3; ++round) copy.Assign(&source);
    EXPECT_EQ(copy.GetWidth(), 5);
    EXPECT_EQ(copy.GetHeight(), 4);
    EXPECT_EQ(pixelAt(copy, 0, 0), 0x0000FFu);
    EXPECT_EQ(pixelAt(copy, 4, 3), 0xFF0000u);
    EXPECT_NE(copy.ScanLine(0), source.ScanLine(0));  // its own pixels
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.GetEmpty());
    TBrush notABitmap;
    EXPECT_THROW(copy.Assign(&notABitmap), EConvertError);
  }
  EXPECT_EQ(vcltest::liveGdiObjects(), before);
}

}  // namespace
