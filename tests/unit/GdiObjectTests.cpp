// The GDI object table: handles that are NULL, deleted or of the wrong kind, selection rules,
// the live count, and the drawing state of a DC (viewport origin, clip box, stretch mode).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/GdiCanvas.h"
#include "platform/SimDesktop.h"
#include "platform/windows.h"

namespace {

using gditest::BitmapKind;
using gditest::Canvas;

// Exercises GDI calls against a simulated 640x480 desktop that the fixture installs before each
// test. The tests create DCs, bitmaps, brushes and regions, then judge the calls by their return
// values and by the pixels read back. Order matters: a bitmap goes into a DC, the previous one is
// selected back or the DC is deleted, and only then can the bitmap be deleted. The live count
// covers the whole process, so it is compared with a starting value and not with a fixed number.
int liveObjects() { return static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)); }

class GdiObjectTest : public testing::Test {
 protected:
  void SetUp() override { platform::installSimDesktop(640, 480); }
};

TEST_F(GdiObjectTest, StaleAndWrongKindHandlesGetTheFailureAnswer) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 4, 4);
  HDC deadDc = CreateCompatibleDC(nullptr);
  HBITMAP deadBmp = CreateCompatibleBitmap(nullptr, 4, 4);
  ASSERT_TRUE(DeleteDC(deadDc));
  ASSERT_TRUE(DeleteObject(deadBmp));
  // Created after the two deletes, so if the table hands out a freed slot again, the dead handles
  // must still fail below.
  HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
  RECT rc{0, 0, 4, 4};

  // The four kinds of bad DC are null, deleted, a live object of another type and a number no call
  // returned. The other arguments are valid, so a failure can only come from the DC.
  for (HDC bad : {static_cast<HDC>(nullptr), deadDc, reinterpret_cast<HDC>(bmp),
                  reinterpret_cast<HDC>(std::uintptr_t{0x12345678})}) {
    EXPECT_EQ(SelectObject(bad, bmp), nullptr);
    EXPECT_FALSE(DeleteDC(bad));
    EXPECT_EQ(FillRect(bad, &rc, brush), 0);
    EXPECT_EQ(GetPixel(bad, 0, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(bad, 0, 0, 0), CLR_INVALID);
    EXPECT_FALSE(BitBlt(bad, 0, 0, 4, 4, dc, 0, 0, SRCCOPY));
    // The destination is live here and the source is bad, the reverse of the call before.
    EXPECT_FALSE(BitBlt(dc, 0, 0, 4, 4, bad, 0, 0, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dc, 0, 0, 8, 8, bad, 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(GetStretchBltMode(bad), 0);
    EXPECT_EQ(SetStretchBltMode(bad, COLORONCOLOR), 0);
    EXPECT_FALSE(SetViewportOrgEx(bad, 1, 1, nullptr));
    EXPECT_EQ(SelectClipRgn(bad, nullptr), RGN_ERROR);
    EXPECT_EQ(GetDeviceCaps(bad, BITSPIXEL), 0);
  }
  EXPECT_EQ(CreateCompatibleBitmap(deadDc, 2, 2), nullptr);
  EXPECT_EQ(CreateCompatibleDC(deadDc), nullptr);
  for (HGDIOBJ bad : {static_cast<HGDIOBJ>(nullptr), static_cast<HGDIOBJ>(deadBmp)}) {
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(bad, sizeof bm, &bm), 0);
    EXPECT_EQ(GetObjectType(bad), 0u);
    EXPECT_FALSE(DeleteObject(bad));
    // The DC is live, so the null answer is about the object and not the DC.
    EXPECT_EQ(SelectObject(dc, bad), nullptr);
  }
  EXPECT_EQ(FillRect(dc, &rc, reinterpret_cast<HBRUSH>(bmp)), 0);
  EXPECT_FALSE(DeleteObject(dc));  // a DC is deleted with DeleteDC
  DeleteObject(brush);
  DeleteObject(bmp);
  DeleteDC(dc);
}

TEST_F(GdiObjectTest, ObjectTypesAndTheLiveCount) {
  // Taken before anything is created, so the checks below measure only this test's own objects.
  const int start = liveObjects();
  HDC display = CreateDCA("display", nullptr, nullptr, nullptr);
  HDC mem = CreateCompatibleDC(display);
  HBITMAP bmp = CreateCompatibleBitmap(display, 0, 0);
  HBRUSH brush = CreateSolidBrush(0);
  HRGN rgn = CreateRectRgn(0, 0, 1, 1);
  // Two DCs, a bitmap, a brush and a region make five. The default bitmap inside the memory DC
  // adds nothing to the count.
  EXPECT_EQ(liveObjects(), start + 5);
  EXPECT_EQ(GetObjectType(display), OBJ_DC);
  EXPECT_EQ(GetObjectType(mem), OBJ_MEMDC);
  EXPECT_EQ(GetObjectType(bmp), OBJ_BITMAP);
  EXPECT_EQ(GetObjectType(brush), OBJ_BRUSH);
  EXPECT_EQ(GetObjectType(rgn), OBJ_REGION);
  EXPECT_EQ(CreateDCA("PRINTER", nullptr, nullptr, nullptr), nullptr);
  // Stock objects are not the process's own and never go away.
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  EXPECT_EQ(GetObjectType(white), OBJ_BRUSH);
  // Deleting a stock object reports success but does nothing: the type below is still a brush and
  // the count stays at start + 5.
  EXPECT_TRUE(DeleteObject(white));
  EXPECT_EQ(GetObjectType(white), OBJ_BRUSH);
  EXPECT_EQ(GetStockObject(1234), nullptr);
  EXPECT_EQ(liveObjects(), start + 5);
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 1);  // 0x0 gives 1x1
  EXPECT_EQ(bm.bmHeight, 1);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  // A compatible bitmap gives no pointer to its pixels, unlike the DIB sections tested further
  // down.
  EXPECT_EQ(bm.bmBits, nullptr);
  for (HGDIOBJ o :
       {static_cast<HGDIOBJ>(bmp), static_cast<HGDIOBJ>(brush), static_cast<HGDIOBJ>(rgn)}) {
    EXPECT_TRUE(DeleteObject(o));
  }
  EXPECT_TRUE(DeleteDC(mem));
  EXPECT_TRUE(DeleteDC(display));
  EXPECT_EQ(liveObjects(), start);
}

TEST_F(GdiObjectTest, ABitmapLivesInOneDcAndCannotBeDeletedThere) {
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(a, 8, 8);
  HGDIOBJ defaultA = SelectObject(a, bmp);
  ASSERT_NE(defaultA, nullptr);
  EXPECT_EQ(GetObjectType(defaultA), OBJ_BITMAP);  // every memory DC starts with a 1x1 bitmap
  // Selecting the bitmap that is already in the DC succeeds and returns that same bitmap as the
  // previous one.
  EXPECT_EQ(SelectObject(a, bmp), bmp);
  EXPECT_EQ(GetCurrentObject(a, OBJ_BITMAP), bmp);
  // While DC a holds the bitmap, DC b refuses it and DeleteObject fails on it.
  EXPECT_EQ(SelectObject(b, bmp), nullptr);
  EXPECT_FALSE(DeleteObject(bmp));
  // Putting the default bitmap back releases bmp, which is why b accepts it on the next line.
  EXPECT_EQ(SelectObject(a, defaultA), bmp);
  EXPECT_NE(SelectObject(b, bmp), nullptr);
  ASSERT_TRUE(DeleteDC(b));  // deleting the DC lets the bitmap go
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_TRUE(DeleteDC(a));
}

TEST_F(GdiObjectTest, DibSectionsExposeTheirRows) {
  for (BitmapKind kind : {BitmapKind::TopDownDib, BitmapKind::BottomUpDib}) {
    SCOPED_TRACE(gditest::kindName(kind));
    void* bits = nullptr;
    HBITMAP bmp = gditest::createBitmap(5, 3, kind, &bits);
    ASSERT_NE(bmp, nullptr);
    ASSERT_NE(bits, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmBits, bits);
    // Five pixels of 4 bytes make 20 bytes a row.
    EXPECT_EQ(bm.bmWidthBytes, 20);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    SetPixel(dc, 1, 0, RGB(0x12, 0x34, 0x56));  // the top row
    auto* px = static_cast<std::uint32_t*>(bits);
    // A bottom-up DIB stores its top row last. With 3 rows that is memory row 2, so the pixel sits
    // at index 2 * 5 + 1 = 11; top-down it is at index 1.
    int memoryRow = kind == BitmapKind::TopDownDib ? 0 : 2;
    // A COLORREF keeps red in its low byte, while the pixel in memory keeps blue there, so
    // RGB(0x12, 0x34, 0x56) is stored as 0x00123456.
    EXPECT_EQ(px[memoryRow * 5 + 1], 0x00123456u);
    // The bitmap must leave the DC before DeleteObject can succeed on it.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  BITMAPINFO bad{};
  // A 24-bit header is refused.
  bad.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // Starts as a non-null pointer, so the null found afterwards shows that the failed call cleared
  // it.
  void* bits = &bad;
  EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, -1, 5), nullptr);
  // 100000 x 100000 is 10^10 pixels, more than a 32-bit count can hold.
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 100000, 100000), nullptr);
}

TEST_F(GdiObjectTest, FillAndPixelsHonourViewportAndClipBox) {
  Canvas c(10, 8);
  c.fill(0x000000);
  POINT old{7, 7};
  // Device position is logical position plus the origin, so from here logical (1, 1) means device
  // (3, 2).
  ASSERT_TRUE(SetViewportOrgEx(c.dc(), 2, 1, &old));
  EXPECT_EQ(old.x, 0);
  HRGN clip = CreateRectRgn(3, 2, 8, 6);  // device coordinates
  EXPECT_EQ(SelectClipRgn(c.dc(), clip), SIMPLEREGION);
  DeleteObject(clip);  // the DC keeps its own copy of the clip
  HBRUSH brush = CreateSolidBrush(RGB(0xAA, 0xBB, 0xCC));
  // Far larger than the canvas on every side, so the clip box alone decides what is painted: 5 x 4
  // pixels.
  RECT all{-100, -100, 100, 100};
  EXPECT_NE(FillRect(c.dc(), &all, brush), 0);
  EXPECT_EQ(SetPixel(c.dc(), -2, -1, RGB(1, 2, 3)), CLR_INVALID);  // device (0, 0): clipped
  EXPECT_EQ(SetPixel(c.dc(), 1, 1, RGB(1, 2, 3)), RGB(1, 2, 3));   // device (3, 2)
  EXPECT_EQ(GetPixel(c.dc(), 1, 1), RGB(1, 2, 3));
  EXPECT_EQ(SelectClipRgn(c.dc(), nullptr), SIMPLEREGION);
  // With the clip and origin reset, the GetPixel calls at the end take device coordinates.
  SetViewportOrgEx(c.dc(), 0, 0, nullptr);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x) {
      bool inClip = x >= 3 && x < 8 && y >= 2 && y < 6;
      // The one pixel set by hand wins over the fill, and everything outside the clip box keeps
      // the black from the start.
      std::uint32_t want = x == 3 && y == 2 ? 0x010203 : inClip ? 0xAABBCC : 0;
      EXPECT_EQ(c.pixel(x, y), want) << x << "," << y;
    }
  }
  // Column 10 is one past the right edge and row -1 is one above the top.
  EXPECT_EQ(GetPixel(c.dc(), 10, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(c.dc(), 0, -1), CLR_INVALID);
  DeleteObject(brush);
}

TEST_F(GdiObjectTest, StretchModeDefaultsToBlackOnWhite) {
  Canvas c(2, 2);
  EXPECT_EQ(GetStretchBltMode(c.dc()), BLACKONWHITE);
  // The setter returns the mode it replaces; an unknown mode such as 99 gives 0.
  EXPECT_EQ(SetStretchBltMode(c.dc(), HALFTONE), BLACKONWHITE);
  EXPECT_EQ(GetStretchBltMode(c.dc()), HALFTONE);
  EXPECT_EQ(SetStretchBltMode(c.dc(), 99), 0);
  EXPECT_EQ(GetDeviceCaps(c.dc(), BITSPIXEL), 32);
  // The width of the desktop installed by SetUp, not of the 2x2 canvas.
  EXPECT_EQ(GetDeviceCaps(c.dc(), HORZRES), 640);
}

TEST_F(GdiObjectTest, BitmapsKeepTheirPixelsWhenTheDesktopIsReplaced) {
  Canvas c(16, 4, BitmapKind::BottomUpDib);
  // With y below 16, x * 16 + y differs for every pixel, so a moved or swapped pixel would show.
  c.paint([](int x, int y) { return static_cast<std::uint32_t>(x * 16 + y); });
  platform::installSimDesktop(320, 200);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 16; ++x) EXPECT_EQ(c.pixel(x, y), static_cast<std::uint32_t>(x * 16 + y));
  }
  platform::installDesktop(nullptr);  // the heap holds them now
  EXPECT_EQ(c.pixel(15, 3), 15u * 16 + 3);
  // Installs a desktop again before the canvas goes out of scope.
  platform::installSimDesktop(320, 200);
}

}  // namespace
