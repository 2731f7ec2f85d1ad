// Internals shared by the layer's source files. No toolkit header comes in here: the widgets
// and painters are only named.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/WindowHost.h"
#include "vcl/Controls.h"

class QWidget;
class QPainter;

namespace vcl {

// What the platform asks of the window behind one TWinControl's HWND.
class ControlWindowHost : public platform::WindowHost {
 public:
  explicit ControlWindowHost(TWinControl* control) : m_control(control) {}

  std::uintptr_t nativeWindowId() override;
  void blitToClient(const platform::PixelSource& src, int srcX, int srcY, int x, int y, int w,
                    int h) override;
  void systemMove() override;
  void releaseMouseCapture() override;
  void redrawAll() override;
  bool frameRect(RECT& rc) override;

  struct Blit {
    platform::PixelSource src;
    int srcX = 0, srcY = 0, x = 0, y = 0, w = 0, h = 0;
  };
  static void drawBlit(QPainter& painter, const Blit& blit);

  // Set while the widget's paint event runs: blits then draw with it.
  QPainter* activePainter = nullptr;
  // A blit made outside a paint event, waiting for the synchronous repaint that shows it.
  std::optional<Blit> pendingBlit;
  int blitsShown = 0;                    // blits that reached the widget (for tests)
  int directPuts = 0;                    // of them, put straight into the window (for tests)
  bool lastMoveByWindowManager = false;  // how the last systemMove ran (for tests)

 private:
  bool putDirect(const platform::PixelSource& src, int srcX, int srcY, int x, int y, int w, int h);
  void moveWithPointer(QWidget* window);
  void followWindowManagerMove(QWidget* window);
  TWinControl* m_control;
};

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

struct ControlWidgetOptions {
  bool form = false;  // a top-level window that erases through WM_ERASEBKGND
  bool takesFocus = false;
  std::function<void(QPainter&)> paintSelf;  // the control's own look, before its children
};
// The widget of forms, panels and plain windowed controls: paints, routes the mouse to the
// graphic children, reports moves and resizes of a top-level window.
QWidget* createControlWidget(TWinControl* control, ControlWidgetOptions options);
// Forgets the control (it is being destroyed): the widget stops calling into it.
void detachControlWidget(QWidget* widget);

void setCaptureControl(TControl* control);

bool onXcb();
// Sends what Qt has buffered for the X server (no-op off xcb).
void flushDisplay();

// While a window manager moves a window, Qt hears of the new place only at the end: the
// place the system reports meanwhile (root coordinates of the client area's top-left).
bool liveClientOrigin(const QWidget* window, QPoint& origin);
// Qt knows the window's place again.
void forgetLiveOrigin(const QWidget* window);

// Applies a font of the layer to a widget (pixel height, family, colour).
void applyFont(QWidget* widget, const TFont& font);
// A Qt control (check box, button, slider) fills its whole area with the control's colour,
// as the system's controls do; the layer's own widgets paint their background themselves.
void applyBackground(QWidget* widget, TColor color);

// Mouse helpers shared by the widgets.
struct MouseInput {
  TMouseButton button = mbLeft;
  bool hasButton = false;
  TShiftState shift;
  int x = 0;
  int y = 0;
};

}  // namespace vcl

struct TWinControl::Native {
  explicit Native(TWinControl* control) : host(control) {}
  QWidget* widget = nullptr;
  HWND hwnd = nullptr;
  vcl::ControlWindowHost host;
  bool aligning = false;
};

struct TWinControlAccess {
  static TWinControl::Native& native(TWinControl* control) {
    control->widget();
    return *control->m_native;
  }
  static void paintControls(TWinControl* control, const TRect& rect) {
    control->PaintControls(rect);
  }
  // A top-level widget was moved or resized by the window system: the bounds follow.
  static void widgetGeometryChanged(TWinControl* control, int left, int top, int width,
                                    int height) {
    control->updateBoundsFromWidget(left, top, width, height);
  }
  static TWinControl::Native* rawNative(TWinControl* control) { return control->m_native.get(); }
  static TWinControl* fromHandle(HWND hwnd);
};

namespace vcl {
// Orders Qt's focus chain of a window after the tab orders of its controls.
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
