// What the platform asks of a control's window: where pixels can be put and which of them
// show, the toolkit's paint where they cannot; the system move and the mouse grab are handed
// on to the move loop and the X link.
#include "vcl/qt/ControlWindowHost.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ScreenCoords.h"
#include "vcl/qt/DirectPutWatcher.h"
#include "vcl/qt/QtWindow.h"
#include "vcl/qt/SystemMove.h"
#include "vcl/qt/XcbLink.h"

namespace vcl::qt {

std::uintptr_t ControlWindowHost::nativeWindowId() {
  if (!onXcb()) return 0;
  return static_cast<std::uintptr_t>(m_window.widget()->window()->winId());
}

void ControlWindowHost::drawBlit(QPainter& painter, const Blit& b) {
  // The DIB's memory itself, no copy: x8r8g8b8 is Qt's RGB32.
  QImage image(reinterpret_cast<const uchar*>(b.src.data), b.src.width, b.src.height, b.src.stride,
               QImage::Format_RGB32);
  painter.drawImage(QPoint(b.x, b.y), image, QRect(b.srcX, b.srcY, b.w, b.h));
}

namespace {

// What the part of a widget that its own paints reach depends on, in order: the widget's
// size, its visible children, and for each ancestor the widget's place in it, its size and the
// visible siblings stacked above (an empty rectangle ends each level). A form's surface is
// the form's own part, no child. Rewritten into the caller's storage, which keeps its capacity.
void collectLayout(const QWidget* widget, std::vector<QRect>& layout) {
  layout.clear();
  layout.push_back(widget->rect());
  for (const QObject* o : widget->children()) {
    auto* child = qobject_cast<const QWidget*>(o);
    if (child && child->isVisible() && !child->isWindow() && !child->geometry().isEmpty() &&
        !isDirectSurface(child))
      layout.push_back(child->geometry());
  }
  for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
    const QWidget* parent = w->parentWidget();
    layout.push_back(QRect());
    layout.push_back(QRect(w->pos(), parent->size()));
    bool above = false;
    for (const QObject* o : parent->children()) {
      if (o == w) {
        above = true;
        continue;
      }
      auto* sibling = qobject_cast<const QWidget*>(o);
      if (above && sibling && sibling->isVisible() && !sibling->isWindow() &&
          !sibling->geometry().isEmpty() && !isDirectSurface(sibling))
        layout.push_back(sibling->geometry());
    }
  }
}

// The part of a widget that its own paints reach (widget coordinates): inside every ancestor,
// not under its children nor under the siblings of it and its ancestors stacked above them;
// from what collectLayout gave.
QRegion unobscuredRegion(const std::vector<QRect>& layout) {
  QRegion region(layout.front());
  std::size_t i = 1;
  for (; i < layout.size() && !layout[i].isNull(); ++i) region -= layout[i];
  QPoint offset(0, 0);  // the origin of the widget in the coordinates of the level's parent
  while (i < layout.size()) {
    ++i;  // the level's mark
    offset += layout[i].topLeft();
    region &= QRect(-offset, layout[i].size());
    for (++i; i < layout.size() && !layout[i].isNull(); ++i)
      region -= layout[i].translated(-offset);
  }
  return region;
}

// Puts go into the top-level window of the X server, or of the offscreen platform (where the
// simulated desktop takes them); elsewhere the toolkit paints.
std::uintptr_t putWindowId(const QWidget* window) {
  if (!qGuiApp) return 0;
  static const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
  if (!onXcb() && !offscreen) return 0;
  return static_cast<std::uintptr_t>(window->internalWinId());
}

}  // namespace

bool ControlWindowHost::putTarget(const RECT& block, PutTarget& target) {
  m_putIntoSurface = false;
  if (m_activePainter) return false;  // a paint of the toolkit: into its buffer
  QWidget* widget = m_window.widget();
  QWidget* window = widget->window();
  if (!widget->isVisible() || window->devicePixelRatio() != 1) return false;
  if (QWindow* handle = window->windowHandle(); handle && !handle->isExposed()) {
    // The toolkit's copy of the block is older now: the expose that shows the window again
    // paints it anew, with the last picture.
    widget->update(block.left, block.top, block.right - block.left, block.bottom - block.top);
    target.unseen = true;
    ++m_counts.unseenBlits;
    return true;
  }
  if (QWidget* surface = shownSurface(widget)) {
    // The form's own part is the surface: all of it shows there, and nothing else does.
    const QRect place = surface->geometry();
    const QRect r =
        place & QRect(block.left, block.top, block.right - block.left, block.bottom - block.top);
    target.nativeWindow = static_cast<std::uintptr_t>(surface->internalWinId());
    target.offset = POINT{-place.x(), -place.y()};
    target.visible.clear();
    if (!r.isEmpty())
      target.visible.push_back(RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
    target.copies = true;
    // An expose of the surface is painted anew; between paints the surface keeps its pixels.
    target.keeps = !m_surfaceErase.painting();
    m_putIntoSurface = true;
    return true;
  }
  std::uintptr_t id = putWindowId(window);
  if (id == 0) return false;
  // A native child would cover what is put into the top-level window.
  for (QWidget* between = widget; between != window; between = between->parentWidget())
    if (between->internalWinId()) return false;
  // The widgets' places change seldom, puts come every tick: the region is made anew only when
  // what it depends on changed.
  collectLayout(widget, m_layoutNow);
  if (m_layoutNow != m_layout) {
    m_layout.swap(m_layoutNow);
    m_unobscured = unobscuredRegion(m_layout);
  }
  const QRect blockRect(block.left, block.top, block.right - block.left, block.bottom - block.top);
  const QPoint offset = widget->mapTo(window, QPoint(0, 0));
  target.nativeWindow = id;
  target.offset = POINT{offset.x(), offset.y()};
  target.visible.clear();
  for (const QRect& u : m_unobscured) {
    const QRect r = u & blockRect;
    if (!r.isEmpty())
      target.visible.push_back(RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
  }
  return true;
}

void ControlWindowHost::putMade(const std::vector<RECT>& parts) {
  // The toolkit never shows the surface from its buffer: nothing there to bring up to date.
  if (!m_putIntoSurface)
    notePut(m_window.widget(), parts);
  else
    m_surfaceErase.drawnOver(parts);
  m_putIntoSurface = false;
  ++m_counts.blitsShown;
  ++m_counts.directPuts;
}

void ControlWindowHost::paintPixels(const platform::PixelSource& src, int srcX, int srcY, int x,
                                    int y, int w, int h) {
  Blit blit{src, srcX, srcY, x, y, w, h};
  if (m_activePainter) {
    drawBlit(*m_activePainter, blit);
    ++m_counts.blitsShown;
    ++m_counts.toolkitBlits;
    return;
  }
  QWidget* widget = m_window.widget();
  if (m_putIntoSurface) {
    // The surface took no pixels: the form shows its own part itself from now on, all of it
    // anew (this blit included) once the surface is gone.
    m_putIntoSurface = false;
    dropSurface(widget);
    if (m_surfaceErase.painting()) return;
  }
  m_pendingBlit = blit;
  widget->repaint(QRect(x, y, w, h));
  m_pendingBlit.reset();
  flushDisplay();
}

bool ControlWindowHost::drawPendingBlit(QPainter& painter, QRect& place) {
  if (!m_pendingBlit) return false;
  const Blit& b = *m_pendingBlit;
  drawBlit(painter, b);
  ++m_counts.blitsShown;
  ++m_counts.toolkitBlits;
  place = QRect(b.x, b.y, b.w, b.h);
  return true;
}

void ControlWindowHost::endSurfacePaint() { m_surfaceErase.end(m_window.existingHandle()); }

void ControlWindowHost::systemMove() { runSystemMove(m_window, m_counts.lastMoveByWindowManager); }

void ControlWindowHost::releaseMouseCapture() {
  m_window.client().mouseCaptureLost();
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  // The press's implicit grab lives on Qt's connection: Qt's release does not end it.
  ungrabPointer();
}

void ControlWindowHost::redrawAll() {
  QWidget* window = m_window.widget()->window();
  window->update();
  for (QWidget* child : window->findChildren<QWidget*>()) child->update();
}

bool ControlWindowHost::frameRect(RECT& rc) {
  QWidget* window = m_window.widget()->window();
  QRect frame = window->frameGeometry();
  POINT topLeft = platform::rootToScreen(frame.x(), frame.y());
  rc = RECT{topLeft.x, topLeft.y, topLeft.x + frame.width(), topLeft.y + frame.height()};
  return true;
}

}  // namespace vcl::qt
