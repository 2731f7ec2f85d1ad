// A memory DC with a bitmap selected, for tests of the platform's drawing calls: created and
// released with the object, pixels read and written as 0x00RRGGBB.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "platform/windows.h"
#include "support/XScreen.h"

namespace gditest {

// Lets a test draw with GDI into a bitmap in memory and read the result back. Canvas makes a
// memory DC, gets its bitmap from createBitmap and keeps it selected until destruction, so drawing
// through dc() lands in that bitmap. Its fill, paint, pixel and image methods convert colours with
// toColorRef and fromColorRef, because GDI orders the channels differently from the callers'
// pixels.
enum class BitmapKind { TopDownDib, BottomUpDib, Compatible };

inline const char* kindName(BitmapKind k) {
  switch (k) {
    case BitmapKind::TopDownDib:
      return "TopDownDib";
    case BitmapKind::BottomUpDib:
      return "BottomUpDib";
    default:
      return "Compatible";
  }
}

// For the two DIB kinds, bits receives the address of the pixel memory, which belongs to the
// bitmap; for Compatible it is left untouched.
inline HBITMAP createBitmap(int w, int h, BitmapKind kind, void** bits = nullptr) {
  if (kind == BitmapKind::Compatible) {
    // Compatible with the screen: Windows makes no bitmap for a NULL DC.
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    return bitmap;
  }
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = w;
  // A negative height puts the top row first in memory, a positive one the bottom row.
  bmi.bmiHeader.biHeight = kind == BitmapKind::TopDownDib ? -h : h;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, bits, nullptr, 0);
}

// COLORREF keeps red in the low byte: 0x00C01020 becomes 0x002010C0.
inline COLORREF toColorRef(std::uint32_t p) { return RGB(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF); }
inline std::uint32_t fromColorRef(COLORREF c) {
  return static_cast<std::uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
}

class Canvas {
 public:
  Canvas(int w, int h, BitmapKind kind = BitmapKind::TopDownDib) : m_w(w), m_h(h) {
    m_dc = CreateCompatibleDC(nullptr);
    m_bitmap = createBitmap(w, h, kind);
    if (!m_dc || !m_bitmap) throw std::runtime_error("canvas: no DC or bitmap");
    m_old = SelectObject(m_dc, m_bitmap);
  }
  ~Canvas() {
    // A bitmap must not be deleted while selected into a DC, so the old one goes back first.
    SelectObject(m_dc, m_old);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return m_dc; }
  HBITMAP bitmap() const { return m_bitmap; }
  int width() const { return m_w; }
  int height() const { return m_h; }

  void fill(std::uint32_t pixel) {
    HBRUSH brush = CreateSolidBrush(toColorRef(pixel));
    RECT rc{0, 0, m_w, m_h};
    FillRect(m_dc, &rc, brush);
    DeleteObject(brush);
  }
  void paint(const std::function<std::uint32_t(int, int)>& colour) {
    for (int y = 0; y < m_h; ++y) {
      for (int x = 0; x < m_w; ++x) SetPixel(m_dc, x, y, toColorRef(colour(x, y)));
    }
  }
  // Outside the bitmap GetPixel gives CLR_INVALID, which comes out here as 0x00FFFFFF, the same as
  // white.
  std::uint32_t pixel(int x, int y) const { return fromColorRef(GetPixel(m_dc, x, y)); }
  testsupport::Image image() const {
    testsupport::Image img{m_w, m_h, {}};
    img.pixels.reserve(static_cast<std::size_t>(m_w) * m_h);
    for (int y = 0; y < m_h; ++y) {
      for (int x = 0; x < m_w; ++x) img.pixels.push_back(pixel(x, y));
    }
    return img;
  }

 private:
  int m_w;
  int m_h;
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_old = nullptr;
};

}  // namespace gditest
