// What the platform asks of the Qt window behind one control's HWND: where pixels can be put,
// the toolkit's paint where they cannot, the system move, the mouse grab.
#pragma once

#include <QColor>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/WindowHost.h"
#include "vcl/qt/SurfaceErase.h"

class QPainter;
class QWidget;

namespace vcl::qt {

class QtWindow;

// What a window host saw (for tests).
struct HostCounts {
  int blitsShown = 0;                    // blits that reached the window
  int directPuts = 0;                    // of them, put straight into the window
  int toolkitBlits = 0;                  // of them, drawn into the toolkit's buffer
  int unseenBlits = 0;                   // blits left out: the window did not show
  bool lastMoveByWindowManager = false;  // how the last systemMove ran
};

class ControlWindowHost : public platform::WindowHost {
 public:
  explicit ControlWindowHost(QtWindow& window) : m_window(window) {}

  std::uintptr_t nativeWindowId() override;
  bool putTarget(const RECT& block, PutTarget& target) override;
  void putMade(const std::vector<RECT>& parts) override;
  void paintPixels(const platform::PixelSource& src, int srcX, int srcY, int x, int y, int w,
                   int h) override;
  void systemMove() override;
  void releaseMouseCapture() override;
  void redrawAll() override;
  bool frameRect(RECT& rc) override;

  // Lent for as long as the widget's paint event runs: blits then draw with painter.
  class ToolkitPaint {
   public:
    ToolkitPaint(ControlWindowHost& host, QPainter& painter) : m_host(host) {
      m_host.m_activePainter = &painter;
    }
    ~ToolkitPaint() { m_host.m_activePainter = nullptr; }
    ToolkitPaint(const ToolkitPaint&) = delete;
    ToolkitPaint& operator=(const ToolkitPaint&) = delete;

   private:
    ControlWindowHost& m_host;
  };
  QPainter* activePainter() const { return m_activePainter; }
  // A blit made outside a paint event waits for the synchronous repaint that shows it: the
  // repaint draws it with painter, and only it (place: where it went); false when none waits.
  bool drawPendingBlit(QPainter& painter, QRect& place);

  // A form paints region (client coordinates) of its surface: what it draws is put into the
  // surface, the erased face last (SurfaceErase).
  void beginSurfacePaint(const QRegion& region) { m_surfaceErase.begin(region); }
  void eraseOnSurface(const QColor& color) { m_surfaceErase.erase(color); }
  void endSurfacePaint();
  bool surfacePainting() const { return m_surfaceErase.painting(); }
  const HostCounts& counts() const { return m_counts; }

 private:
  struct Blit {
    platform::PixelSource src;
    int srcX = 0, srcY = 0, x = 0, y = 0, w = 0, h = 0;
  };
  static void drawBlit(QPainter& painter, const Blit& blit);

  QtWindow& m_window;
  QPainter* m_activePainter = nullptr;
  std::optional<Blit> m_pendingBlit;
  HostCounts m_counts;
  // What the last put's region of the widget was made from, the region, and the storage the
  // next put collects into (kept, so that a put allocates nothing while nothing moved).
  std::vector<QRect> m_layout, m_layoutNow;
  QRegion m_unobscured;
  bool m_putIntoSurface = false;  // the last put target was the form's surface
  SurfaceErase m_surfaceErase;
};

}  // namespace vcl::qt
