// TCheckBox and TButton: the state and the notifications; the toolkit draws the controls.
#include "vcl/StdCtrls.h"

#include "vcl/Forms.h"
#include "vcl/VclPrivate.h"

namespace {

vcl::CheckState nativeState(TCheckBoxState state) {
  switch (state) {
    case cbChecked:
      return vcl::CheckState::Checked;
    case cbGrayed:
      return vcl::CheckState::Grayed;
    default:
      return vcl::CheckState::Unchecked;
  }
}

// After the scaling of a control whose text the system draws: the height its text and glyph
// need in the scaled font, where that is more than the scaled height (growing downwards).
void growToIdealHeight(TWinControl* control) {
  int ideal = control->nativeWindow().idealHeight();
  if (ideal > control->GetHeight()) control->SetHeight(ideal);
}

}  // namespace

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) {
  TabStop = true;
  SetBounds(0, 0, 97, 17);
}

vcl::NativeKind TCheckBox::NativeWindowKind() const { return vcl::NativeKind::CheckBox; }

void TCheckBox::NativeWindowCreated(vcl::NativeWindow& window) {
  window.setCheckState(nativeState(m_state));
}

// A change made by the user (click, space key): the box toggled itself.
void TCheckBox::stateChangedByNativeWindow(TCheckBoxState state) {
  if (state == m_state) return;
  m_state = state;
  RunGuarded(this, [this] { Click(); });
}

void TCheckBox::SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }

void TCheckBox::SetState(TCheckBoxState value) {
  if (value == m_state) return;
  m_state = value;
  if (vcl::NativeWindow* w = TWinControlAccess::madeWindow(this))
    w->setCheckState(nativeState(value));
  Click();  // inside the writer, as the library notifies
}

void TCheckBox::SetCaption(const String& value) { TControl::SetCaption(value); }

void TCheckBox::ChangeScale(int M, int D) {
  if (M == D) return;
  TWinControl::ChangeScale(M, D);
  growToIdealHeight(this);
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
  TabStop = true;
  SetBounds(0, 0, 75, 25);
}

vcl::NativeKind TButton::NativeWindowKind() const { return vcl::NativeKind::Button; }

void TButton::SetCaption(const String& value) { TControl::SetCaption(value); }

void TButton::Click() { TControl::Click(); }

void TButton::ChangeScale(int M, int D) {
  if (M == D) return;
  TWinControl::ChangeScale(M, D);
  growToIdealHeight(this);
}
