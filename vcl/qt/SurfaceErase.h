// The erase of one paint of a form's surface. What the form draws there is put into the
// surface; the erased face is put last, where nothing else was put: no pixel shows the face for
// a moment before the picture drawn over it.
#pragma once

#include <QColor>
#include <QRegion>
#include <vector>

#include "platform/windows.h"

namespace vcl::qt {

class SurfaceErase {
 public:
  // A paint of region (client coordinates) of the surface begins.
  void begin(const QRegion& region);
  bool painting() const { return m_painting; }
  // The form erased its background with color during the paint.
  void erase(const QColor& color);
  // Pixels were put at parts of the surface during the paint: the face is not put there.
  void drawnOver(const std::vector<RECT>& parts);
  // The paint ends: the face is put where it was erased and nothing was drawn over, on hwnd.
  void end(HWND hwnd);

 private:
  bool m_painting = false;
  QRegion m_surfacePaint;  // the region of the surface paint in progress
  QRegion m_eraseLeft;     // of it, erased and not drawn over yet
  QColor m_eraseColor;
};

}  // namespace vcl::qt
