// What a windowed control's native window reports: messages, paints, the mouse, moves by the
// window system, and the notifications of the system's controls.
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/VclPrivate.h"

namespace {

// True for the window's control itself and for its direct children only; a control nested deeper,
// or no control at all (null), gives false.
bool ownedBy(TControl* c, TWinControl* w) { return c && (c == w || c->GetParent() == w); }

// Shifts a point from the window control's client coordinates to the target's. For a child at Left
// 30, Top 10, the point (35, 12) becomes (5, 2). The input is a copy, so the caller's stays as it
// was.
vcl::MouseInput toClient(TControl* target, TWinControl* self, vcl::MouseInput in) {
  if (target == self) return in;
  in.x -= target->GetLeft();
  in.y -= target->GetTop();
  return in;
}

}  // namespace

LRESULT TWinControl::Native::windowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (detached && window) return window->defaultProc(msg, wParam, lParam);
  TMessage message{msg, wParam, lParam, 0};
  // The lambda works on the local message by reference, so whatever WndProc leaves in Result is
  // returned; it stays 0 if a handler throws before setting it.
  RunGuarded(control, [&] { control->WndProc(message); });
  return message.Result;
}

void TWinControl::Native::paint(const TRect& rect) {
  if (detached) return;
  RunGuarded(control, [&] {
    if (auto* custom = dynamic_cast<TCustomControl*>(control)) {
      // The loan lasts for this block only and is over before PaintControls runs. One guard covers
      // both steps, so an exception in Paint also skips PaintControls.
      vcl::PaintLoan loan(custom->GetCanvas(), control->GetHandle(), 0, 0, rect);
      custom->Paint();
    }
    control->PaintControls(rect);
  });
}

// The topmost visible graphic child under (x, y), or the control itself.
TControl* TWinControl::Native::targetAt(int x, int y) const {
  // Runs from the last child to the first because later children lie on top, so the first hit is
  // the topmost.
  for (int i = control->ControlCount() - 1; i >= 0; --i) {
    TControl* c = control->Controls(i);
    // Windowed children are passed over, since their own native windows report their mouse input.
    if (dynamic_cast<TWinControl*>(c) || !c->GetVisible()) continue;
    // Right and bottom edges are exclusive: a child at Left 10 with Width 20 takes x from 10 to
    // 29.
    if (x >= c->GetLeft() && y >= c->GetTop() && x < c->GetLeft() + c->GetWidth() &&
        y < c->GetTop() + c->GetHeight())
      return c;
  }
  return control;
}

void TWinControl::Native::routeButton(const vcl::MouseInput& input, bool press) {
  if (detached) return;
  TControl* capture = GetCaptureControl();
  // A capture held by this control or its direct child wins over the position, so a drag keeps its
  // target outside the target's bounds.
  TControl* target = ownedBy(capture, control) ? capture : targetAt(input.x, input.y);
  vcl::MouseInput in = toClient(target, control, input);
  RunGuarded(target, [&] {
    if (press) {
      // The capture is set before the handler runs, so a handler already finds it in place.
      if (in.button == mbLeft && target->HasStyle(csCaptureMouse)) vcl::setCaptureControl(target);
      target->DispatchMouseDown(in.button, in.shift, in.x, in.y);
      return;
    }
    // Released before the handler runs, so an exception there cannot leave the mouse captured. The
    // target was chosen earlier and still gets this button-up.
    if (in.button == mbLeft && GetCaptureControl() == target) vcl::setCaptureControl(nullptr);
    target->DispatchMouseUp(in.button, in.shift, in.x, in.y);
  });
}

void TWinControl::Native::mouseDown(const vcl::MouseInput& input) { routeButton(input, true); }
void TWinControl::Native::mouseUp(const vcl::MouseInput& input) { routeButton(input, false); }

void TWinControl::Native::mouseMove(const vcl::MouseInput& input) {
  if (detached) return;
  TControl* capture = GetCaptureControl();
  TControl* target = ownedBy(capture, control) ? capture : targetAt(input.x, input.y);
  vcl::MouseInput in = toClient(target, control, input);
  RunGuarded(target, [&] { target->DispatchMouseMove(in.shift, in.x, in.y); });
}

// True if the control or one of its visible graphic children wants pointer moves.
bool TWinControl::Native::observesPointerMoves() {
  if (detached) return false;
  if (control->ObservesPointerMoves()) return true;
  for (int i = 0; i < control->ControlCount(); ++i) {
    TControl* c = control->Controls(i);
    if (!dynamic_cast<TWinControl*>(c) && c->GetVisible() && c->ObservesPointerMoves()) return true;
  }
  return false;
}

// The capture a graphic control holds goes when the window it lies in gives up the mouse.
void TWinControl::Native::mouseCaptureLost() {
  TControl* capture = GetCaptureControl();
  if (!capture) return;
  TControl* top = capture;
  while (top->GetParent()) top = top->GetParent();
  TControl* mine = control;
  while (mine->GetParent()) mine = mine->GetParent();
  // Comparing the outermost parents clears a capture held anywhere in the same form and leaves
  // another form's capture alone.
  if (top == mine) vcl::setCaptureControl(nullptr);
}

void TWinControl::Native::boundsChangedBySystem(int left, int top, int width, int height) {
  if (detached) return;
  RunGuarded(control, [&] { control->updateBoundsFromNativeWindow(left, top, width, height); });
}

void TWinControl::Native::closeRequested() {
  if (detached || !dynamic_cast<TCustomForm*>(control)) return;
  // Ends the message loop only for the main form.
  if (Application && Application->MainForm() == control) Application->Terminate();
}

void TWinControl::Native::checkStateChangedByUser(vcl::CheckState state) {
  auto* box = dynamic_cast<TCheckBox*>(control);
  if (detached || !box) return;
  TCheckBoxState value = state == vcl::CheckState::Checked  ? cbChecked
                         : state == vcl::CheckState::Grayed ? cbGrayed
                                                            : cbUnchecked;
  TCheckBoxAccess::stateChanged(box, value);
}

void TWinControl::Native::buttonClicked() {
  auto* button = dynamic_cast<TButton*>(control);
  if (detached || !button) return;
  RunGuarded(button, [button] { button->Click(); });
}

void TWinControl::Native::sliderScrolled(int position) {
  auto* bar = dynamic_cast<TTrackBar*>(control);
  if (detached || !bar) return;
  RunGuarded(bar, [&] { TTrackBarAccess::notify(bar, position); });
}

// For a control that is not a track bar, both values stay as the caller set them.
void TWinControl::Native::sliderSteps(int& lineSize, int& pageSize) {
  if (auto* bar = dynamic_cast<TTrackBar*>(control))
    TTrackBarAccess::steps(bar, lineSize, pageSize);
}
