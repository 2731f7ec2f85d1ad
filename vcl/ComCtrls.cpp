// TTrackBar over a QSlider, with the notifications of the system's track bar.
#include "vcl/ComCtrls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QWheelEvent>
#include <algorithm>

#include "vcl/Forms.h"

struct TTrackBarAccess {
  static void notify(TTrackBar* bar) { bar->scrollNotification(); }
  static void setParams(TTrackBar* bar, int position, int min, int max);
};

namespace {

// Keys act as on the system's track bar whatever the orientation: left and up lower the
// position, right and down raise it.
QAbstractSlider::SliderAction actionForKey(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      return QAbstractSlider::SliderSingleStepSub;
    case Qt::Key_Right:
    case Qt::Key_Down:
      return QAbstractSlider::SliderSingleStepAdd;
    case Qt::Key_PageUp:
      return QAbstractSlider::SliderPageStepSub;
    case Qt::Key_PageDown:
      return QAbstractSlider::SliderPageStepAdd;
    case Qt::Key_Home:
      return QAbstractSlider::SliderToMinimum;
    case Qt::Key_End:
      return QAbstractSlider::SliderToMaximum;
    default:
      return QAbstractSlider::SliderNoAction;
  }
}

// Each action of the slider notifies through actionTriggered; these add the end-of-action
// notification that follows a key press or a mouse action.
class TrackSlider : public QSlider {
 public:
  explicit TrackSlider(TTrackBar* owner) : m_owner(owner) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    SliderAction action = actionForKey(e->key());
    if (action == SliderNoAction) {
      QSlider::keyPressEvent(e);
      return;
    }
    syncSteps();
    m_keyAction = true;
    triggerAction(action);
    e->accept();
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (actionForKey(e->key()) == SliderNoAction || e->isAutoRepeat() || !m_keyAction) {
      QSlider::keyReleaseEvent(e);
      return;
    }
    m_keyAction = false;
    e->accept();
    endOfAction();
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) {
      e->ignore();
      return;
    }
    syncSteps();
    m_mouseAction = true;
    QSlider::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QSlider::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || !m_mouseAction) return;
    m_mouseAction = false;
    endOfAction();
  }
  void wheelEvent(QWheelEvent* e) override {
    syncSteps();
    QSlider::wheelEvent(e);
    if (e->isAccepted()) endOfAction();
  }

 private:
  void syncSteps() {
    setSingleStep(m_owner->LineSize);
    setPageStep(m_owner->PageSize);
  }
  void endOfAction() {
    RunGuarded(m_owner, [this] { TTrackBarAccess::notify(m_owner); });
  }
  TTrackBar* m_owner;
  bool m_keyAction = false;
  bool m_mouseAction = false;
};

QSlider::TickPosition tickPosition(TTickStyle style, TTickMark marks, TTrackBarOrientation o) {
  if (style == tsNone) return QSlider::NoTicks;
  if (marks == tmBoth) return QSlider::TicksBothSides;
  bool topLeft = marks == tmTopLeft;
  if (o == trVertical) return topLeft ? QSlider::TicksLeft : QSlider::TicksRight;
  return topLeft ? QSlider::TicksAbove : QSlider::TicksBelow;
}

}  // namespace

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner) {
  TabStop = true;
  SetBounds(0, 0, 150, 45);
  widget();
  applyToWidget();
}

QWidget* TTrackBar::CreateWidget() {
  auto* slider = new TrackSlider(this);
  slider->setFocusPolicy(Qt::StrongFocus);
  slider->setTracking(true);
  // Emitted once the slider has moved to the action's position, before its value follows.
  QObject::connect(slider, &QAbstractSlider::actionTriggered, slider,
                   [this](int) { RunGuarded(this, [this] { TTrackBarAccess::notify(this); }); });
  return slider;
}

void TTrackBar::applyToWidget() {
  auto* slider = static_cast<QSlider*>(widget());
  QSignalBlocker blocker(slider);
  bool vertical = m_orientation == trVertical;
  slider->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  // Qt puts a vertical slider's minimum at the bottom; the system's track bar at the top.
  slider->setInvertedAppearance(vertical);
  slider->setInvertedControls(vertical);
  slider->setRange(m_min, m_max);
  slider->setValue(m_position);
  slider->setSliderPosition(m_position);
  slider->setSingleStep(LineSize);
  slider->setPageStep(PageSize);
  slider->setTickInterval(m_frequency);
  slider->setTickPosition(tickPosition(m_tickStyle, m_tickMarks, m_orientation));
}

void TTrackBar::scrollNotification() {
  m_position = static_cast<QSlider*>(widget())->sliderPosition();
  if (OnChange) OnChange(this);
}

void TTrackBarAccess::setParams(TTrackBar* bar, int position, int min, int max) {
  position = std::clamp(position, min, max);
  bool changed = position != bar->m_position;
  bar->m_min = min;
  bar->m_max = max;
  bar->m_position = position;
  bar->applyToWidget();
  if (changed && bar->OnChange) bar->OnChange(bar);
}

// A minimum above the maximum (or the reverse) is ignored, as the library does.
void TTrackBar::SetMin(int value) {
  if (value <= m_max) TTrackBarAccess::setParams(this, m_position, value, m_max);
}

void TTrackBar::SetMax(int value) {
  if (value >= m_min) TTrackBarAccess::setParams(this, m_position, m_min, value);
}

void TTrackBar::SetPosition(int value) { TTrackBarAccess::setParams(this, value, m_min, m_max); }

void TTrackBar::SetOrientation(TTrackBarOrientation value) {
  if (value == m_orientation) return;
  m_orientation = value;
  applyToWidget();
  if (!IsLoading()) SetBounds(GetLeft(), GetTop(), GetHeight(), GetWidth());
}

void TTrackBar::SetFrequency(int value) {
  m_frequency = value;
  applyToWidget();
}

void TTrackBar::SetTickMarks(TTickMark value) {
  m_tickMarks = value;
  applyToWidget();
}

void TTrackBar::SetTickStyle(TTickStyle value) {
  m_tickStyle = value;
  applyToWidget();
}
