/*
 * Keeps a paint's erase as a region, cuts out parts drawn afterwards, and fills the rest when the
 * paint ends.
 */
#include "vcl/qt/SurfaceErase.h"

namespace vcl::qt {

void SurfaceErase::begin(const QRegion& region) {
  m_painting = true;
  m_surfacePaint = region;
  m_eraseLeft = QRegion();
}

void SurfaceErase::erase(const QColor& color) {
  // Restarts from the whole region, so parts drawn before this erase are covered too.
  m_eraseLeft = m_surfacePaint;
  m_eraseColor = color;
}

void SurfaceErase::drawnOver(const std::vector<RECT>& parts) {
  if (!m_painting || m_eraseLeft.isEmpty()) return;
  for (const RECT& p : parts)
    m_eraseLeft -= QRect(p.left, p.top, p.right - p.left, p.bottom - p.top);
}

void SurfaceErase::end(HWND hwnd) {
  m_painting = false;
  const QRegion left = m_eraseLeft;
  m_eraseLeft = QRegion();
  if (left.isEmpty() || !hwnd) return;
  HDC dc = GetDC(hwnd);
  HBRUSH brush =
      CreateSolidBrush(RGB(m_eraseColor.red(), m_eraseColor.green(), m_eraseColor.blue()));
  for (const QRect& r : left) {
    // QRect's right and bottom are inclusive, RECT's exclusive: 10 pixels from 0 give right() 9,
    // so 10 here.
    const RECT rc{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    FillRect(dc, &rc, brush);
  }
  DeleteObject(brush);
  ReleaseDC(hwnd, dc);
}

}  // namespace vcl::qt
