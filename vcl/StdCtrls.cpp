// TCheckBox over QCheckBox, TButton over QPushButton.
#include "vcl/StdCtrls.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalBlocker>

#include "vcl/Forms.h"

namespace {

Qt::CheckState toQt(TCheckBoxState state) {
  switch (state) {
    case cbChecked:
      return Qt::Checked;
    case cbGrayed:
      return Qt::PartiallyChecked;
    default:
      return Qt::Unchecked;
  }
}

TCheckBoxState fromQt(int state) {
  if (state == Qt::Checked) return cbChecked;
  if (state == Qt::PartiallyChecked) return cbGrayed;
  return cbUnchecked;
}

}  // namespace

struct TCheckBoxAccess {
  static void stateChanged(TCheckBox* box, int state) { box->stateChangedByWidget(fromQt(state)); }
};

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) {
  TabStop = true;
  SetBounds(0, 0, 97, 17);
  widget();
}

QWidget* TCheckBox::CreateWidget() {
  auto* box = new QCheckBox;
  box->setFocusPolicy(Qt::StrongFocus);
  QObject::connect(box, &QCheckBox::stateChanged, box,
                   [this](int state) { TCheckBoxAccess::stateChanged(this, state); });
  return box;
}

// A change made by the user (click, space key): the box toggled itself.
void TCheckBox::stateChangedByWidget(TCheckBoxState state) {
  if (state == m_state) return;
  m_state = state;
  auto* box = static_cast<QCheckBox*>(widget());
  if (state != cbGrayed && box->isTristate()) {
    QSignalBlocker blocker(box);
    box->setTristate(false);  // grayed is for code only; the user toggles between two
  }
  RunGuarded(this, [this] { Click(); });
}

void TCheckBox::SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }

void TCheckBox::SetState(TCheckBoxState value) {
  if (value == m_state) return;
  m_state = value;
  auto* box = static_cast<QCheckBox*>(widget());
  {
    QSignalBlocker blocker(box);
    box->setTristate(value == cbGrayed);
    box->setCheckState(toQt(value));
  }
  Click();  // inside the writer, as the library notifies
}

void TCheckBox::SetCaption(const String& value) {
  TControl::SetCaption(value);
  static_cast<QCheckBox*>(widget())->setText(QString::fromStdString(value));
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
  TabStop = true;
  SetBounds(0, 0, 75, 25);
  widget();
}

QWidget* TButton::CreateWidget() {
  auto* button = new QPushButton;
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, button,
                   [this] { RunGuarded(this, [this] { Click(); }); });
  return button;
}

void TButton::SetCaption(const String& value) {
  TControl::SetCaption(value);
  static_cast<QPushButton*>(widget())->setText(QString::fromStdString(value));
}

void TButton::Click() { TControl::Click(); }
