// The system's controls over Qt's: the check box over QCheckBox, the push button over
// QPushButton, the track bar over QSlider with the notifications of the system's track bar.
#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QWheelEvent>

#include "vcl/qt/QtWindow.h"

namespace vcl::qt {

namespace {

Qt::CheckState toQt(CheckState state) {
  switch (state) {
    case CheckState::Checked:
      return Qt::Checked;
    case CheckState::Grayed:
      return Qt::PartiallyChecked;
    default:
      return Qt::Unchecked;
  }
}

CheckState fromQt(int state) {
  if (state == Qt::Checked) return CheckState::Checked;
  if (state == Qt::PartiallyChecked) return CheckState::Grayed;
  return CheckState::Unchecked;
}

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
  explicit TrackSlider(NativeClient& client) : m_client(client) {}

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
    int line = singleStep(), page = pageStep();
    m_client.sliderSteps(line, page);
    setSingleStep(line);
    setPageStep(page);
  }
  void endOfAction() { m_client.sliderScrolled(sliderPosition()); }
  NativeClient& m_client;
  bool m_keyAction = false;
  bool m_mouseAction = false;
};

// Enter clicks the focused button, as Space does (and as the system's buttons take it); a
// held key's repeats do not click again.
class PushButton : public QPushButton {
 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      e->accept();
      if (!e->isAutoRepeat()) click();
      return;
    }
    QPushButton::keyPressEvent(e);
  }
};

QSlider::TickPosition tickPosition(TrackBarParams::Ticks ticks, bool vertical) {
  switch (ticks) {
    case TrackBarParams::Ticks::None:
      return QSlider::NoTicks;
    case TrackBarParams::Ticks::Both:
      return QSlider::TicksBothSides;
    case TrackBarParams::Ticks::TopLeft:
      return vertical ? QSlider::TicksLeft : QSlider::TicksAbove;
    default:
      return vertical ? QSlider::TicksRight : QSlider::TicksBelow;
  }
}

}  // namespace

QWidget* createCheckBox(QtWindow& window) {
  auto* box = new QCheckBox;
  box->setFocusPolicy(Qt::StrongFocus);
  NativeClient* client = &window.client();
  QObject::connect(box, &QCheckBox::stateChanged, box, [box, client](int value) {
    CheckState state = fromQt(value);
    if (state != CheckState::Grayed && box->isTristate()) {
      QSignalBlocker blocker(box);
      box->setTristate(false);  // grayed is for code only; the user toggles between two
    }
    client->checkStateChangedByUser(state);
  });
  return box;
}

void applyCheckState(QWidget* widget, CheckState state) {
  auto* box = static_cast<QCheckBox*>(widget);
  QSignalBlocker blocker(box);
  box->setTristate(state == CheckState::Grayed);
  box->setCheckState(toQt(state));
}

QWidget* createButton(QtWindow& window) {
  auto* button = new PushButton;
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoDefault(false);
  NativeClient* client = &window.client();
  QObject::connect(button, &QPushButton::clicked, button, [client] { client->buttonClicked(); });
  return button;
}

QWidget* createSlider(QtWindow& window) {
  auto* slider = new TrackSlider(window.client());
  slider->setFocusPolicy(Qt::StrongFocus);
  slider->setTracking(true);
  NativeClient* client = &window.client();
  // Emitted once the slider has moved to the action's position, before its value follows.
  QObject::connect(slider, &QAbstractSlider::actionTriggered, slider,
                   [slider, client](int) { client->sliderScrolled(slider->sliderPosition()); });
  return slider;
}

void applyTrackBar(QWidget* widget, const TrackBarParams& p) {
  auto* slider = static_cast<QSlider*>(widget);
  QSignalBlocker blocker(slider);
  slider->setOrientation(p.vertical ? Qt::Vertical : Qt::Horizontal);
  // Qt puts a vertical slider's minimum at the bottom; the system's track bar at the top.
  slider->setInvertedAppearance(p.vertical);
  slider->setInvertedControls(p.vertical);
  slider->setRange(p.min, p.max);
  slider->setValue(p.position);
  slider->setSliderPosition(p.position);
  slider->setSingleStep(p.lineSize);
  slider->setPageStep(p.pageSize);
  slider->setTickInterval(p.frequency);
  slider->setTickPosition(tickPosition(p.ticks, p.vertical));
}

int sliderPosition(const QWidget* slider) {
  return static_cast<const QSlider*>(slider)->sliderPosition();
}

}  // namespace vcl::qt
