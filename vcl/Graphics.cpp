/*
 * Implements colour lookup, brushes, fonts, canvases and bitmaps on top of GDI objects. A canvas
 * draws through a device context it does not own, using a brush it does own, and asks for both
 * handles at the moment of drawing. A bitmap owns a memory device context and lends it to its
 * canvas, so drawing on that canvas lands in the bitmap's pixels. Each size change swaps in a new
 * DIB section, which makes earlier bitmap handles and pixel pointers invalid. The order of
 * selecting and deleting matters throughout, because GDI does not delete a bitmap that is still
 * selected.
 */
#include "vcl/Graphics.h"

#include <algorithm>
#include <cstring>

#include "vcl/SysUtils.h"

namespace {

// The system colours of a standard Windows 10 desktop, by COLOR_* index.
constexpr COLORREF kSystemColors[] = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219),
    RGB(240, 240, 240), RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(180, 180, 180), RGB(244, 247, 252),
    RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255), RGB(240, 240, 240),
    RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),
    RGB(255, 255, 225),
};

// A bitmap's pixels as drawn. Asked anew each time: the platform writes what it has deferred
// (a fill) when asked, and moves the pixels when its backend is replaced.
std::uint32_t* bitsOf(HBITMAP bitmap) {
  // For a DIB section, GetObjectA fills bmBits with the address of the pixels. A null bitmap or a
  // failed query gives nullptr, which callers must check.
  BITMAP bm{};
  if (!bitmap || GetObjectA(bitmap, sizeof bm, &bm) == 0) return nullptr;
  return static_cast<std::uint32_t*>(bm.bmBits);
}

}  // namespace

COLORREF ColorToRGB(TColor color) {
  // System colours have 0xFF in the top byte and are therefore negative; the low byte is the table
  // index. clBtnFace, 0xFF00000F, gives index 15 and so RGB(240, 240, 240). An index past the
  // table's end gives black.
  if (color < 0) {
    auto index = static_cast<size_t>(color & 0xFF);
    return index < std::size(kSystemColors) ? kSystemColors[index] : RGB(0, 0, 0);
  }
  return static_cast<COLORREF>(color);
}

// ---- TBrush ---------------------------------------------------------------------------------

TBrush::TBrush() = default;

TBrush::~TBrush() {
  if (m_handle) DeleteObject(m_handle);
}

void TBrush::SetColor(TColor value) {
  if (value == m_color) return;
  m_color = value;
  // Dropping the handle makes the next GetHandle create a brush of the new colour. An HBRUSH
  // obtained earlier is invalid from here on, so callers should fetch it for each use.
  if (m_handle) DeleteObject(m_handle);
  m_handle = nullptr;
  if (OnChange) OnChange(this);
}

HBRUSH TBrush::GetHandle() {
  if (!m_handle) m_handle = CreateSolidBrush(ColorToRGB(m_color));
  return m_handle;
}

void TBrush::Assign(TPersistent* source) {
  if (auto* brush = dynamic_cast<TBrush*>(source)) {
    // Going through SetColor drops the old handle and calls OnChange only if the colour differs.
    // The OnChange handler itself is not copied.
    SetColor(brush->m_color);
    return;
  }
  TPersistent::Assign(source);
}

void TFont::Assign(TPersistent* source) {
  if (auto* font = dynamic_cast<TFont*>(source)) {
    Name = font->Name;
    Height = font->Height;
    Charset = font->Charset;
    Color = font->Color;
    // Called once after all four fields are copied, so the handler sees the complete font; it runs
    // even if nothing differed.
    if (OnChange) OnChange(this);
    return;
  }
  TPersistent::Assign(source);
}

// ---- TCanvas --------------------------------------------------------------------------------

TCanvas::TCanvas() : m_brush(new TBrush) {}

TCanvas::~TCanvas() { delete m_brush; }

HDC TCanvas::GetHandle() {
  // The base CreateHandle does nothing, so a plain canvas without a handle returns null. A derived
  // class is expected to set m_handle there.
  if (!m_handle) CreateHandle();
  return m_handle;
}

// The previous context is not released: whoever supplied it remains its owner, as TBitmap is for
// m_dc.
void TCanvas::SetHandle(HDC dc) { m_handle = dc; }

void TCanvas::FillRect(const TRect& rect) {
  // The platform leaves out the right and bottom edges: a rectangle from 0 to 10 fills pixels 0 to
  // 9.
  RECT r = rect;
  ::FillRect(GetHandle(), &r, m_brush->GetHandle());
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source) {
  if (!canvas) return;
  // Stretches or shrinks when the two rectangles differ in size.
  StretchBlt(GetHandle(), dest.Left, dest.Top, dest.Width(), dest.Height(), canvas->GetHandle(),
             source.Left, source.Top, source.Width(), source.Height(), SRCCOPY);
}

// ---- TBitmap --------------------------------------------------------------------------------

TBitmap::TBitmap() : m_dc(CreateCompatibleDC(nullptr)), m_canvas(new TCanvas) {
  m_canvas->SetHandle(m_dc);
}

TBitmap::~TBitmap() {
  delete m_canvas;
  if (m_bitmap) {
    // The context's original bitmap goes back in first, as ours can be deleted only when it is no
    // longer selected, and the context goes last.
    SelectObject(m_dc, m_oldBitmap);
    DeleteObject(m_bitmap);
  }
  if (m_dc) DeleteDC(m_dc);
}

// Setting one dimension of a new bitmap only records it: Width = 100 gives 100x0 with no pixels,
// and Height = 50 then creates the 100x50 bitmap.
void TBitmap::SetWidth(int value) { SetSize(value, m_height); }
void TBitmap::SetHeight(int value) { SetSize(m_width, value); }

void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == m_width && height == m_height) return;
  recreate(width, height);
}

TCanvas* TBitmap::GetCanvas() { return m_canvas; }

// Replaces the DIB section by one of the new size, keeping the overlapping pixels; an empty
// size leaves the memory DC without a bitmap of ours.
void TBitmap::recreate(int width, int height) {
  HBITMAP fresh = nullptr;
  std::uint32_t* bits = nullptr;
  if (width > 0 && height > 0) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;  // top-down rows
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* raw = nullptr;
    fresh = CreateDIBSection(m_dc, &bmi, DIB_RGB_COLORS, &raw, nullptr, 0);
    // Thrown before any member changes, so the bitmap keeps its former size and content.
    if (!fresh || !raw)
      throw EOutOfResources("Cannot create a bitmap of " + IntToStr(width) + "x" +
                            IntToStr(height));
    bits = static_cast<std::uint32_t*>(raw);
    if (const std::uint32_t* old = bitsOf(m_bitmap)) {
      int rows = std::min(height, m_height);
      // Rows of 32-bit pixels have no padding, so each bitmap's width is its stride. Going from
      // 100x50 to 60x80 copies 50 rows of 240 bytes, stepping 60 pixels in the new bitmap and 100
      // in the old.
      size_t rowBytes = static_cast<size_t>(std::min(width, m_width)) * 4;
      for (int y = 0; y < rows; ++y)
        std::memcpy(bits + static_cast<size_t>(y) * width, old + static_cast<size_t>(y) * m_width,
                    rowBytes);
    }
  }
  if (fresh) {
    HGDIOBJ previous = SelectObject(m_dc, fresh);
    // Only the first selection returns the context's original bitmap. Later ones return our
    // previous bitmap, which is deleted below and must not be kept as the one to restore.
    if (!m_bitmap) m_oldBitmap = previous;
  } else if (m_bitmap) {
    SelectObject(m_dc, m_oldBitmap);
  }
  if (m_bitmap) DeleteObject(m_bitmap);
  m_bitmap = fresh;
  m_bits = bits;
  m_width = width;
  m_height = height;
}

void TBitmap::Assign(TPersistent* source) {
  if (!source) {
    SetSize(0, 0);
    return;
  }
  auto* other = dynamic_cast<TBitmap*>(source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  // From here on the sizes are made equal, so the pixels can be copied as one block. Both
  // addresses are fetched after SetSize, which may have replaced this bitmap.
  if (other == this) return;
  SetSize(other->m_width, other->m_height);
  std::uint32_t* to = bitsOf(m_bitmap);
  const std::uint32_t* from = bitsOf(other->m_bitmap);
  if (to && from) std::memcpy(to, from, static_cast<size_t>(m_width) * m_height * 4);
}

// In a bitmap 100 pixels wide, row 2 starts at pixel 200. The pointer holds only until the bitmap
// is resized, so don't store it.
std::uint32_t* TBitmap::ScanLine(int y) const {
  std::uint32_t* bits = bitsOf(m_bitmap);
  if (!bits || y < 0 || y >= m_height) return nullptr;
  return bits + static_cast<size_t>(y) * m_width;
}
