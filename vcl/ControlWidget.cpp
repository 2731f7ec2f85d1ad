// The widget behind forms, panels and plain windowed controls.
#include <QCloseEvent>
#include <QFont>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWidget>

#include "platform/ScreenCoords.h"
#include "vcl/Forms.h"
#include "vcl/VclPrivate.h"

namespace {

// Turns Qt events into calls on one windowed control. Graphic children have no widget of their
// own, so this one also paints them and passes them their mouse input.
class ControlWidget : public QWidget {
 public:
  ControlWidget(TWinControl* control, vcl::ControlWidgetOptions options)
      : m_control(control), m_options(std::move(options)) {
    // Without tracking, Qt sends move events only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(m_options.takesFocus ? Qt::StrongFocus : Qt::NoFocus);
    if (m_options.form) {
      // Makes the widget a top-level window, which the isWindow tests in the resize and move
      // handlers rely on.
      setWindowFlags(Qt::Window);
      // The form's WM_ERASEBKGND decides what is filled; Qt must fill nothing itself.
      setAttribute(Qt::WA_OpaquePaintEvent);
      setAutoFillBackground(false);
    }
  }
  void detach() { m_control = nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override { routeButton(event, true, false); }
  // Qt sends this event in place of the second press, so it is routed as a press that carries
  // ssDouble.
  void mouseDoubleClickEvent(QMouseEvent* event) override { routeButton(event, true, true); }
  void mouseReleaseEvent(QMouseEvent* event) override { routeButton(event, false, false); }
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void paintContent(QPainter& painter, const QRect& rect);
  void reportGeometry();
  TControl* targetAt(const QPoint& p) const;
  vcl::MouseInput inputOf(QMouseEvent* event, bool dbl) const;
  void routeButton(QMouseEvent* event, bool press, bool dbl);

  // Not owned. Null after detach, so each event handler tests it before use.
  TWinControl* m_control;
  vcl::ControlWidgetOptions m_options;
};

COLORREF toRgb(TColor c) { return ColorToRGB(c); }
// A COLORREF holds red in its lowest byte, unlike Qt's packed colours, so the channels are passed
// one by one.
QColor qColor(TColor c) {
  COLORREF rgb = toRgb(c);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

void ControlWidget::paintEvent(QPaintEvent* event) {
  if (!m_control) return;
  auto& host = TWinControlAccess::native(m_control).host;
  QPainter painter(this);
  if (host.pendingBlit) {
    // A Paint the program ran itself: show its blit only, never render twice.
    vcl::ControlWindowHost::drawBlit(painter, *host.pendingBlit);
    ++host.blitsShown;
    const auto& b = *host.pendingBlit;
    // The event may cover more than the blit. With a 100 x 100 region and a blit of 100 x 40 at
    // the top, the lower 60 rows are queued for a later paint event.
    QRegion rest = event->region() - QRect(b.x, b.y, b.w, b.h);
    if (!rest.isEmpty()) update(rest);
    return;
  }
  // The painter lives only as long as this call, so the pointer is cleared again before returning.
  host.activePainter = &painter;
  RunGuarded(m_control, [&] { paintContent(painter, event->rect()); });
  host.activePainter = nullptr;
}

// The order is back to front: background, then the control's own Paint, then the graphic children
// over both.
void ControlWidget::paintContent(QPainter& painter, const QRect& rect) {
  if (m_options.form) {
    HWND hwnd = m_control->GetHandle();
    HDC dc = GetDC(hwnd);
    // The form's background goes through its window procedure, so a form that handles the message
    // decides what is drawn.
    SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    ReleaseDC(hwnd, dc);
  } else if (m_options.paintSelf) {
    m_options.paintSelf(painter);
  } else {
    painter.fillRect(this->rect(), qColor(m_control->GetColor()));
  }
  if (auto* custom = dynamic_cast<TCustomControl*>(m_control)) {
    // QRect's right() and bottom() name the last pixel inside, while TRect's edges lie one past
    // it: x 10 with width 20 has right() 29, so 30 is passed. The loan ends with this block,
    // before the children are painted.
    vcl::PaintLoan loan(custom->GetCanvas(), m_control->GetHandle(), 0, 0,
                        TRect(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1));
    custom->Paint();
  }
  TWinControlAccess::paintControls(
      m_control, TRect(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1));
}

// The topmost visible graphic child under p, or the control itself.
TControl* ControlWidget::targetAt(const QPoint& p) const {
  for (int i = m_control->ControlCount() - 1; i >= 0; --i) {
    TControl* c = m_control->Controls(i);
    // A windowed child is skipped, since its own widget receives its mouse events.
    if (dynamic_cast<TWinControl*>(c) || !c->GetVisible()) continue;
    QRect r(c->GetLeft(), c->GetTop(), c->GetWidth(), c->GetHeight());
    if (r.contains(p)) return c;
  }
  return m_control;
}

vcl::MouseInput ControlWidget::inputOf(QMouseEvent* event, bool dbl) const {
  vcl::MouseInput in;
  // button() is the one that caused the event; a move has none and leaves hasButton as it was.
  switch (event->button()) {
    case Qt::LeftButton:
      in.button = mbLeft;
      in.hasButton = true;
      break;
    case Qt::RightButton:
      in.button = mbRight;
      in.hasButton = true;
      break;
    case Qt::MiddleButton:
      in.button = mbMiddle;
      in.hasButton = true;
      break;
    default:
      break;
  }
  // buttons() is the state after the event, so the release of the left button arrives without
  // ssLeft.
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

// A capture counts here only if it is held by this control or a direct child; otherwise the
// position decides the target.
bool ownedBy(TControl* c, TWinControl* w) { return c && (c == w || c->GetParent() == w); }

void toClient(TControl* target, TWinControl* self, vcl::MouseInput& in) {
  if (target == self) return;
  // A child at Left 30 gets x 42 as 12. While it holds the capture, the pointer may be outside it,
  // and x 25 becomes -5.
  in.x -= target->GetLeft();
  in.y -= target->GetTop();
}

void ControlWidget::routeButton(QMouseEvent* event, bool press, bool dbl) {
  if (!m_control) return;
  vcl::MouseInput in = inputOf(event, dbl);
  // Buttons other than left, right and middle are dropped here.
  if (!in.hasButton) return;
  TControl* capture = GetCaptureControl();
  TControl* target = ownedBy(capture, m_control) ? capture : targetAt(QPoint(in.x, in.y));
  toClient(target, m_control, in);
  RunGuarded(target, [&] {
    if (press) {
      // The capture is set before the handler runs, so the handler already sees it and may change
      // it.
      if (in.button == mbLeft && target->HasStyle(csCaptureMouse)) vcl::setCaptureControl(target);
      target->DispatchMouseDown(in.button, in.shift, in.x, in.y);
      return;
    }
    // Released only if this target still holds it, as a handler may have passed the capture on; it
    // is gone before the mouse-up handler runs.
    if (in.button == mbLeft && GetCaptureControl() == target) vcl::setCaptureControl(nullptr);
    target->DispatchMouseUp(in.button, in.shift, in.x, in.y);
  });
}

void ControlWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!m_control) return;
  vcl::MouseInput in = inputOf(event, false);
  TControl* capture = GetCaptureControl();
  TControl* target = ownedBy(capture, m_control) ? capture : targetAt(QPoint(in.x, in.y));
  toClient(target, m_control, in);
  RunGuarded(target, [&] { target->DispatchMouseMove(in.shift, in.x, in.y); });
}

// The position is that of the outer frame, but width() and height() are the size without the
// frame. Callers must have checked m_control.
void ControlWidget::reportGeometry() {
  QRect frame = frameGeometry();
  POINT topLeft = platform::rootToScreen(frame.x(), frame.y());
  RunGuarded(m_control, [&] {
    TWinControlAccess::widgetGeometryChanged(m_control, topLeft.x, topLeft.y, width(), height());
  });
}

void ControlWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_control && isWindow()) reportGeometry();
}

void ControlWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (!m_control || !isWindow()) return;
  vcl::forgetLiveOrigin(this);
  reportGeometry();
  if (!m_control->HandleAllocated()) return;
  TPoint origin = m_control->GetClientOrigin();
  // WM_MOVE carries the client area's origin, not the frame's, as two 16-bit halves: (100, -20) is
  // packed as 0xFFEC0064.
  SendMessageA(m_control->GetHandle(), WM_MOVE, 0, MAKELPARAM(origin.X, origin.Y));
}

void ControlWidget::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!m_control || !m_options.form) return;
  // Closing the main form ends the program; closing another form does not.
  if (Application && Application->MainForm() == m_control) Application->Terminate();
}

}  // namespace

QWidget* vcl::createControlWidget(TWinControl* control, ControlWidgetOptions options) {
  return new ControlWidget(control, std::move(options));
}

// Call this before the control goes away: the widget may live on, but neither its events nor its
// signals reach the control afterwards.
void vcl::detachControlWidget(QWidget* widget) {
  if (auto* w = dynamic_cast<ControlWidget*>(widget)) w->detach();
  QObject::disconnect(widget, nullptr, nullptr, nullptr);
}

void vcl::applyBackground(QWidget* widget, TColor color) {
  // A ControlWidget paints its own background in paintContent, so a palette fill is not wanted
  // there.
  if (dynamic_cast<ControlWidget*>(widget)) return;
  QPalette palette = widget->palette();
  palette.setColor(widget->backgroundRole(), qColor(color));
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

void vcl::applyFont(QWidget* widget, const TFont& font) {
  QFont f = widget->font();
  f.setFamily(QString::fromStdString(font.Name));
  // Both signs of Height give the same pixel size: -12 and 12 are both 12. Zero keeps the widget's
  // current size, since Qt accepts only sizes above zero.
  int pixels = font.Height < 0 ? -font.Height : font.Height;
  if (pixels > 0) f.setPixelSize(pixels);
  widget->setFont(f);
  QPalette palette = widget->palette();
  // Qt widgets take their text colour from different roles, such as ButtonText for buttons and
  // Text for edit fields, so all three are set.
  palette.setColor(QPalette::WindowText, qColor(font.Color));
  palette.setColor(QPalette::ButtonText, qColor(font.Color));
  palette.setColor(QPalette::Text, qColor(font.Color));
  widget->setPalette(palette);
}
