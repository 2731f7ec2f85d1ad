// The widget behind forms, panels and plain windowed controls.
#include <QChildEvent>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWidget>

#include "platform/ScreenCoords.h"
#include "vcl/qt/ControlWindowHost.h"
#include "vcl/qt/DirectPutWatcher.h"
#include "vcl/qt/QtWindow.h"
#include "vcl/qt/SurfaceMoves.h"
#include "vcl/qt/SystemMove.h"
#include "vcl/qt/XcbLink.h"

namespace vcl::qt {

namespace {

class DirectSurface;

class ControlWidget : public QWidget {
 public:
  explicit ControlWidget(QtWindow& window);

  // What the form paints on its surface (form coordinates), outside the toolkit's paint.
  void paintOnSurface(const QRegion& region);
  void surfaceInput(QMouseEvent* event, QPoint offset);
  // A move over the surface with no button held (form coordinates), read from the X event.
  void surfaceMove(int x, int y, Qt::KeyboardModifiers modifiers);
  // Whether the core reads the pointer's moves over the form's own area now.
  bool observesMoves() { return m_window.client().observesPointerMoves(); }
  void pointerMovesChanged();
  // Puts into the surface failed: the form paints all of its area itself from now on.
  void dropSurface();
  DirectSurface* surface() const { return m_surface; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override { routeButton(event, true, false); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { routeButton(event, true, true); }
  void mouseReleaseEvent(QMouseEvent* event) override { routeButton(event, false, false); }
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void paintFace(QPainter* painter);  // nullptr: on the surface (a form only)
  void paintPanel(QPainter& painter);
  void reportGeometry();
  void routeButton(QMouseEvent* event, bool press, bool dbl);
  void placeSurface(bool settled);

  QtWindow& m_window;                  // owns this widget
  DirectSurface* m_surface = nullptr;  // a child of this widget
  bool m_surfaceDropped = false;
  bool m_placePending = false;
};

// On the X server, the part of a form's client area that no child window covers, when it is
// one rectangle, is a native window of its own that the toolkit never paints, not even into
// its buffer: what the form paints there (a zoom view's picture) is put straight into that
// window, and the toolkit keeps no second copy of it. Its mouse input is the form's.
class DirectSurface : public QWidget {
 public:
  explicit DirectSurface(ControlWidget& form) : QWidget(&form), m_form(form) {
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    hide();  // until it has its place
  }
  ~DirectSurface() override {
    if (m_watched) {
      forgetSurfaceMoves(m_watched);
      forgetPointerMoves(m_watched);
    }
  }
  QPaintEngine* paintEngine() const override { return nullptr; }
  // The X server sends the pointer's moves over the surface only while the form or a control
  // on it reads them (a zoom view that follows the pointer reads none).
  void applyMoves() {
    if (m_watched) deliverPointerMoves(m_watched, m_form.observesMoves());
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::WinIdChange) {
      watchMoves();
      applyMoves();
    } else if (event->type() == QEvent::Enter) {
      applyMoves();  // an OnMouseMove given since
    }
    return QWidget::event(event);
  }
  void paintEvent(QPaintEvent* event) override {
    m_form.paintOnSurface(event->region().translated(pos()));
  }
  void mousePressEvent(QMouseEvent* event) override { m_form.surfaceInput(event, pos()); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { m_form.surfaceInput(event, pos()); }
  void mouseReleaseEvent(QMouseEvent* event) override { m_form.surfaceInput(event, pos()); }
  void mouseMoveEvent(QMouseEvent* event) override { m_form.surfaceInput(event, pos()); }

 private:
  void watchMoves() {
    if (m_watched) {
      forgetSurfaceMoves(m_watched);
      forgetPointerMoves(m_watched);
    }
    m_watched = static_cast<std::uint32_t>(internalWinId());
    watchSurfaceMoves(m_watched, [this](int x, int y, Qt::KeyboardModifiers modifiers) {
      m_form.surfaceMove(x + pos().x(), y + pos().y(), modifiers);
    });
  }

  ControlWidget& m_form;        // the parent
  std::uint32_t m_watched = 0;  // the X window whose moves come here
};

ControlWidget::ControlWidget(QtWindow& window) : m_window(window) {
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  if (m_window.kind() == NativeKind::Form) {
    setWindowFlags(Qt::Window);
    // The form's WM_ERASEBKGND decides what is filled; Qt must fill nothing itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    if (onXcb()) {
      // Only the surface is a native child; the form's other children stay in its buffer.
      QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
      m_surface = new DirectSurface(*this);
    }
  }
}

bool ControlWidget::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
      if (m_surface) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child != m_surface && child->isWidgetType()) {
          if (event->type() == QEvent::ChildAdded)
            child->installEventFilter(this);
          else
            child->removeEventFilter(this);
          placeSurface(false);
        }
      }
      break;
    case QEvent::Resize:
    case QEvent::Show:
      placeSurface(false);
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

bool ControlWidget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      placeSurface(false);
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// The surface covers what no child window covers. While the children are being moved that
// part may be of another shape for a moment: the surface keeps its place until the moves are
// done, and is hidden only if the part is still no rectangle then.
void ControlWidget::placeSurface(bool settled) {
  if (!m_surface) return;
  QRegion own(rect());
  for (QObject* o : children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (child && child != m_surface && !child->isWindow() && !child->isHidden())
      own -= child->geometry();
  }
  if (!m_surfaceDropped && own.rectCount() == 1) {
    const QRect place = own.boundingRect();
    if (m_surface->geometry() != place) m_surface->setGeometry(place);
    if (m_surface->isHidden()) {
      m_surface->show();
      m_surface->lower();
    }
    return;
  }
  if (!settled && !m_surfaceDropped) {
    if (m_placePending) return;
    m_placePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_placePending = false;
          placeSurface(true);
        },
        Qt::QueuedConnection);
    return;
  }
  if (!m_surface->isHidden()) {
    m_surface->hide();
    update(m_surface->geometry());  // the form paints that part itself again
  }
}

void ControlWidget::dropSurface() {
  if (!m_surface || m_surfaceDropped) return;
  m_surfaceDropped = true;
  QMetaObject::invokeMethod(
      this, [this] { placeSurface(true); }, Qt::QueuedConnection);
}

void ControlWidget::paintOnSurface(const QRegion& region) {
  ControlWindowHost& host = m_window.host();
  // What Qt sent (the surface's place and size, its mapping) is handled before the puts,
  // which go by another connection: else they could land on a surface not yet as large.
  flushDisplay();
  syncDisplay();
  host.beginSurfacePaint(region);
  paintFace(nullptr);
  const QRect r = region.boundingRect();
  m_window.client().paint(TRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1));
  host.endSurfacePaint();
}

void ControlWidget::surfaceInput(QMouseEvent* event, QPoint offset) {
  QMouseEvent moved(event->type(), event->position() + QPointF(offset), event->scenePosition(),
                    event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                    event->pointingDevice());
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      routeButton(&moved, true, false);
      break;
    case QEvent::MouseButtonDblClick:
      routeButton(&moved, true, true);
      break;
    case QEvent::MouseButtonRelease:
      routeButton(&moved, false, false);
      break;
    default:
      mouseMoveEvent(&moved);
      break;
  }
}

void ControlWidget::paintEvent(QPaintEvent* event) {
  ControlWindowHost& host = m_window.host();
  notePainted(this, event->region());
  QPainter painter(this);
  QRect blit;
  if (host.drawPendingBlit(painter, blit)) {
    // A Paint the program ran itself: its blit only, never rendered twice.
    QRegion rest = event->region() - blit;
    if (!rest.isEmpty()) update(rest);
    return;
  }
  QRect r = event->rect();
  if (m_surface && !m_surface->isHidden()) {
    // The surface's part is never painted here, not even where the toolkit asks.
    const QRegion rest = event->region() - m_surface->geometry();
    if (rest.isEmpty()) return;
    painter.setClipRegion(rest);
    r = rest.boundingRect();
  }
  ControlWindowHost::ToolkitPaint lent(host, painter);
  paintFace(&painter);
  m_window.client().paint(TRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1));
}

// What is under the core's own painting: the form's erased background, the panel's face, a
// plain window's colour.
void ControlWidget::paintFace(QPainter* painter) {
  switch (m_window.kind()) {
    case NativeKind::Form:
      if (HWND hwnd = m_window.existingHandle()) {
        HDC dc = GetDC(hwnd);
        SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hwnd, dc);
      }
      break;
    case NativeKind::Panel:
      if (painter) paintPanel(*painter);
      break;
    default:
      if (painter) painter->fillRect(rect(), m_window.color());
      break;
  }
}

void ControlWidget::paintPanel(QPainter& painter) {
  QRect r = rect();
  painter.fillRect(r, m_window.color());
  if (m_window.bevel() != Bevel::None) {
    bool raised = m_window.bevel() == Bevel::Raised;
    QColor light = qColor(static_cast<TColor>(0xFF000014));  // clBtnHighlight
    QColor dark = qColor(static_cast<TColor>(0xFF000010));   // clBtnShadow
    painter.setPen(raised ? light : dark);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(raised ? dark : light);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  }
  if (m_window.caption().empty()) return;
  painter.setFont(font());
  painter.setPen(m_window.fontColor());
  painter.drawText(r, Qt::AlignCenter, QString::fromStdString(m_window.caption()));
}

MouseInput inputOf(QMouseEvent* event, bool dbl, bool& hasButton) {
  MouseInput in;
  hasButton = true;
  switch (event->button()) {
    case Qt::LeftButton:
      in.button = mbLeft;
      break;
    case Qt::RightButton:
      in.button = mbRight;
      break;
    case Qt::MiddleButton:
      in.button = mbMiddle;
      break;
    default:
      hasButton = false;
      break;
  }
  Qt::MouseButtons buttons = event->buttons();
  if (buttons & Qt::LeftButton) in.shift << ssLeft;
  if (buttons & Qt::RightButton) in.shift << ssRight;
  if (buttons & Qt::MiddleButton) in.shift << ssMiddle;
  Qt::KeyboardModifiers mods = event->modifiers();
  if (mods & Qt::ShiftModifier) in.shift << ssShift;
  if (mods & Qt::ControlModifier) in.shift << ssCtrl;
  if (mods & Qt::AltModifier) in.shift << ssAlt;
  if (dbl) in.shift << ssDouble;
  QPoint p = event->position().toPoint();
  in.x = p.x();
  in.y = p.y();
  return in;
}

void ControlWidget::surfaceMove(int x, int y, Qt::KeyboardModifiers modifiers) {
  MouseInput in;
  if (modifiers & Qt::ShiftModifier) in.shift << ssShift;
  if (modifiers & Qt::ControlModifier) in.shift << ssCtrl;
  if (modifiers & Qt::AltModifier) in.shift << ssAlt;
  in.x = x;
  in.y = y;
  m_window.client().mouseMove(in);
}

void ControlWidget::routeButton(QMouseEvent* event, bool press, bool dbl) {
  bool hasButton = false;
  MouseInput in = inputOf(event, dbl, hasButton);
  if (!hasButton) return;
  if (press) {
    notePress(this, event->globalPosition().toPoint());
    m_window.client().mouseDown(in);
  } else {
    forgetPress();
    m_window.client().mouseUp(in);
  }
}

void ControlWidget::mouseMoveEvent(QMouseEvent* event) {
  bool hasButton = false;
  m_window.client().mouseMove(inputOf(event, false, hasButton));
}

void ControlWidget::reportGeometry() {
  QRect frame = frameGeometry();
  POINT topLeft = platform::rootToScreen(frame.x(), frame.y());
  m_window.client().boundsChangedBySystem(topLeft.x, topLeft.y, width(), height());
}

void ControlWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (isWindow()) reportGeometry();
}

void ControlWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (!isWindow()) return;
  forgetLiveOrigin(this);
  reportGeometry();
  HWND hwnd = m_window.existingHandle();
  if (!hwnd) return;
  TPoint origin = m_window.clientOrigin();
  SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(origin.X, origin.Y));
}

void ControlWidget::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (m_window.kind() == NativeKind::Form) m_window.client().closeRequested();
}

}  // namespace

void ControlWidget::pointerMovesChanged() {
  if (m_surface) m_surface->applyMoves();
}

QWidget* createControlWidget(QtWindow& window) { return new ControlWidget(window); }

void controlPointerMovesChanged(QWidget* widget) {
  if (auto* control = dynamic_cast<ControlWidget*>(widget)) control->pointerMovesChanged();
}

bool isControlWidget(const QWidget* widget) {
  return dynamic_cast<const ControlWidget*>(widget) != nullptr;
}

bool isDirectSurface(const QWidget* widget) {
  return dynamic_cast<const DirectSurface*>(widget) != nullptr;
}

QWidget* shownSurface(const QWidget* widget) {
  auto* form = dynamic_cast<const ControlWidget*>(widget);
  QWidget* surface = form ? form->surface() : nullptr;
  return surface && !surface->isHidden() && surface->internalWinId() ? surface : nullptr;
}

void dropSurface(QWidget* widget) {
  if (auto* form = dynamic_cast<ControlWidget*>(widget)) form->dropSurface();
}

}  // namespace vcl::qt
