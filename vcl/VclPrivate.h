// Internals shared by the core's source files. No toolkit header comes in here: the core
// reaches its toolkit through vcl/Backend.h only.
#pragma once

#include <memory>
#include <vector>

#include "vcl/Backend.h"
#include "vcl/ComCtrls.h"
#include "vcl/Controls.h"
#include "vcl/StdCtrls.h"

namespace vcl {

// A canvas on a window DC of a control: a graphic control draws on its parent's client area
// at its own place, a custom control on its own. The DC is made on demand and kept until the
// control moves; a paint of the toolkit lends its own DC for the paint's duration.
class TControlCanvas : public TCanvas {
 public:
  explicit TControlCanvas(TControl* control) : m_control(control) {}
  ~TControlCanvas() override { FreeHandle(); }
  void FreeHandle();
  HDC lend(HDC dc) {
    HDC previous = m_handle;
    m_handle = dc;
    return previous;
  }

 protected:
  void CreateHandle() override;

 private:
  TControl* m_control;
  HDC m_ownDc = nullptr;
  HWND m_dcWindow = nullptr;
};

// A window DC of hwnd with its origin at (x, y) and clipped to clip (client coordinates of
// hwnd), released with ReleaseDC.
HDC windowDcAt(HWND hwnd, int x, int y, const TRect& clip);

// For one paint of the toolkit: a control's canvas draws on a window DC of hwnd at (x, y),
// clipped to clip; afterwards the canvas gets its own DC back and the window DC is released.
class PaintLoan {
 public:
  PaintLoan(TCanvas* canvas, HWND hwnd, int x, int y, const TRect& clip)
      : m_canvas(static_cast<TControlCanvas*>(canvas)),
        m_hwnd(hwnd),
        m_dc(windowDcAt(hwnd, x, y, clip)),
        m_previous(m_canvas->lend(m_dc)) {}
  ~PaintLoan() {
    m_canvas->lend(m_previous);
    ReleaseDC(m_hwnd, m_dc);
  }
  PaintLoan(const PaintLoan&) = delete;
  PaintLoan& operator=(const PaintLoan&) = delete;

 private:
  TControlCanvas* m_canvas;
  HWND m_hwnd;
  HDC m_dc;
  HDC m_previous;
};

void setCaptureControl(TControl* control);

}  // namespace vcl

// The core's side of one windowed control's native window: what the toolkit reports goes to
// the control, guarded (an escaping exception reaches Application->HandleException).
struct TWinControl::Native : vcl::NativeClient {
  explicit Native(TWinControl* control) : control(control) {}
  TWinControl* control;
  std::unique_ptr<vcl::NativeWindow> window;  // made on first use
  bool aligning = false;
  int alignDisabled = 0;  // DisableAlign's count
  bool detached = false;  // the control is being destroyed: reports are dropped

  LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void paint(const TRect& rect) override;
  void mouseDown(const vcl::MouseInput& input) override;
  void mouseMove(const vcl::MouseInput& input) override;
  void mouseUp(const vcl::MouseInput& input) override;
  bool observesPointerMoves() override;
  void mouseCaptureLost() override;
  void boundsChangedBySystem(int left, int top, int width, int height) override;
  void closeRequested() override;
  void checkStateChangedByUser(vcl::CheckState state) override;
  void buttonClicked() override;
  void sliderScrolled(int position) override;
  void sliderSteps(int& lineSize, int& pageSize) override;

 private:
  TControl* targetAt(int x, int y) const;
  void routeButton(const vcl::MouseInput& input, bool press);
};

struct TWinControlAccess {
  static TWinControl::Native& native(TWinControl* control) {
    control->nativeWindow();
    return *control->m_native;
  }
  // A top-level window was moved or resized by the window system: the bounds follow.
  static void nativeWindowGeometryChanged(TWinControl* control, int left, int top, int width,
                                          int height) {
    control->updateBoundsFromNativeWindow(left, top, width, height);
  }
  static TWinControl::Native* rawNative(TWinControl* control) { return control->m_native.get(); }
  // The native window if it has been made, else nullptr.
  static vcl::NativeWindow* madeWindow(const TControl* control) {
    auto* w = dynamic_cast<const TWinControl*>(control);
    return w ? w->m_native->window.get() : nullptr;
  }
};

struct TCheckBoxAccess {
  static void stateChanged(TCheckBox* box, TCheckBoxState state) {
    box->stateChangedByNativeWindow(state);
  }
};

struct TTrackBarAccess {
  static void notify(TTrackBar* bar, int position) { bar->scrollNotification(position); }
  static void steps(const TTrackBar* bar, int& lineSize, int& pageSize) {
    lineSize = bar->LineSize;
    pageSize = bar->PageSize;
  }
  static void setParams(TTrackBar* bar, int position, int min, int max);
};

namespace vcl {
// The tab stops under root in their tab order (TabOrder, then creation), depth first.
std::vector<TWinControl*> tabChain(TWinControl* root);
// Orders the toolkit's focus chain of a window after the tab orders of its controls.
void updateTabChain(TWinControl* root);
}  // namespace vcl

class TCustomForm;
namespace vcl {
// The stored layout registered under a class name, or nullptr.
const char* findFormLayout(const String& className);
// Reads a stored layout into the form: creates and configures its components, then creates
// the form's native window and lays it out.
void readFormLayout(TCustomForm* form, const char* text);
// Creates a component of a registered class, owned by owner; nullptr for an unknown class.
TComponent* createComponentByClass(const String& className, TComponent* owner);
}  // namespace vcl
