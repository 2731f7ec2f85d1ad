// The widget behind forms, panels and plain windowed controls.
#include <QCloseEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWidget>

#include "platform/ScreenCoords.h"
#include "vcl/qt/ControlWindowHost.h"
#include "vcl/qt/QtWindow.h"

namespace vcl::qt {

namespace {

class ControlWidget : public QWidget {
 public:
  explicit ControlWidget(QtWindow& window) : m_window(window) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    if (m_window.kind() == NativeKind::Form) {
      setWindowFlags(Qt::Window);
      // The form's WM_ERASEBKGND decides what is filled; Qt must fill nothing itself.
      setAttribute(Qt::WA_OpaquePaintEvent);
      setAutoFillBackground(false);
    }
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override { routeButton(event, true, false); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { routeButton(event, true, true); }
  void mouseReleaseEvent(QMouseEvent* event) override { routeButton(event, false, false); }
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void paintFace(QPainter& painter);
  void paintPanel(QPainter& painter);
  void reportGeometry();
  void routeButton(QMouseEvent* event, bool press, bool dbl);

  QtWindow& m_window;  // owns this widget
};

void ControlWidget::paintEvent(QPaintEvent* event) {
  ControlWindowHost& host = m_window.host();
  host.painted(event->region());
  QPainter painter(this);
  if (host.pendingBlit) {
    // A Paint the program ran itself: show its blit only, never render twice.
    ControlWindowHost::drawBlit(painter, *host.pendingBlit);
    ++host.blitsShown;
    const auto& b = *host.pendingBlit;
    QRegion rest = event->region() - QRect(b.x, b.y, b.w, b.h);
    if (!rest.isEmpty()) update(rest);
    return;
  }
  host.activePainter = &painter;
  paintFace(painter);
  const QRect r = event->rect();
  m_window.client().paint(TRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1));
  host.activePainter = nullptr;
}

// What is under the core's own painting: the form's erased background, the panel's face, a
// plain window's colour.
void ControlWidget::paintFace(QPainter& painter) {
  switch (m_window.kind()) {
    case NativeKind::Form:
      if (HWND hwnd = m_window.existingHandle()) {
        HDC dc = GetDC(hwnd);
        SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hwnd, dc);
      }
      break;
    case NativeKind::Panel:
      paintPanel(painter);
      break;
    default:
      painter.fillRect(rect(), m_window.color());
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

void ControlWidget::routeButton(QMouseEvent* event, bool press, bool dbl) {
  bool hasButton = false;
  MouseInput in = inputOf(event, dbl, hasButton);
  if (!hasButton) return;
  if (press)
    m_window.client().mouseDown(in);
  else
    m_window.client().mouseUp(in);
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

QWidget* createControlWidget(QtWindow& window) { return new ControlWidget(window); }

bool isControlWidget(const QWidget* widget) {
  return dynamic_cast<const ControlWidget*>(widget) != nullptr;
}

}  // namespace vcl::qt
