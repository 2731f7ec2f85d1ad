// Check boxes and push buttons: the system's own controls.
#pragma once

#include "vcl/Controls.h"

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// OnClick runs after every change of state: a user's click, the space key, or code setting
// Checked (or State) to another value. Writing the current value notifies nobody.
class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  String ClassName() const override { return "TCheckBox"; }

  bool GetChecked() const { return m_state == cbChecked; }
  void SetChecked(bool value);
  TProperty<TCheckBox, bool, &TCheckBox::GetChecked, &TCheckBox::SetChecked> Checked{this};
  TCheckBoxState GetState() const { return m_state; }
  void SetState(TCheckBoxState value);
  TProperty<TCheckBox, TCheckBoxState, &TCheckBox::GetState, &TCheckBox::SetState> State{this};

  void SetCaption(const String& value) override;

 protected:
  vcl::NativeKind NativeWindowKind() const override;
  void NativeWindowCreated(vcl::NativeWindow& window) override;
  // Scaled, and at least as tall as its caption and the system's box need at the new scale.
  void ChangeScale(int M, int D) override;

 private:
  friend struct TCheckBoxAccess;
  void stateChangedByNativeWindow(TCheckBoxState state);
  TCheckBoxState m_state = cbUnchecked;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* AOwner);
  String ClassName() const override { return "TButton"; }
  void SetCaption(const String& value) override;
  // Runs OnClick as a click of the user would.
  void Click() override;

 protected:
  vcl::NativeKind NativeWindowKind() const override;
  // Scaled, and at least as tall as its caption needs at the new scale.
  void ChangeScale(int M, int D) override;
};
