// Controls: bounds, parent, alignment, colour, canvas, painting, mouse handling, window
// messages. A TWinControl has a native window of the toolkit (vcl/Backend.h) with its HWND; a
// TGraphicControl has neither and paints on its parent's surface.
#pragma once

#include <memory>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/Graphics.h"

namespace vcl {
class NativeWindow;
enum class NativeKind;
}  // namespace vcl

// A window message as the handlers receive it; Result is 0 when the handler is entered.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};
using TWMMove = TMessage;
using TWMEraseBkgnd = TMessage;
using TWMDisplayChange = TMessage;
using TWMSysCommand = TMessage;

// Message handlers bound by message number, as in
//   BEGIN_MESSAGE_MAP
//     VCL_MESSAGE_HANDLER(WM_MOVE, TWMMove, WMMove)
//   END_MESSAGE_MAP(TForm)
#define BEGIN_MESSAGE_MAP                 \
  void Dispatch(void* Message) override { \
    switch (static_cast<TMessage*>(Message)->Msg) {
#define VCL_MESSAGE_HANDLER(msg, type, method) \
  case msg:                                    \
    method(*static_cast<type*>(Message));      \
    break;
#define END_MESSAGE_MAP(base) \
  default:                    \
    base::Dispatch(Message);  \
    break;                    \
    }                         \
    }

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

enum TControlStyleItem { csCaptureMouse, csClickEvents, csOpaque, csAcceptsControls };

class TWinControl;
class TControlCanvas;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;
  String ClassName() const override { return "TControl"; }

  // ---- bounds, in the parent's client coordinates --------------------------------------
  int GetLeft() const { return m_left; }
  int GetTop() const { return m_top; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  void SetLeft(int v) { SetBounds(v, m_top, m_width, m_height); }
  void SetTop(int v) { SetBounds(m_left, v, m_width, m_height); }
  void SetWidth(int v) { SetBounds(m_left, m_top, v, m_height); }
  void SetHeight(int v) { SetBounds(m_left, m_top, m_width, v); }
  // Moves and sizes the control; a change of size runs Resize; the parent re-aligns.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

  TProperty<TControl, int, &TControl::GetLeft, &TControl::SetLeft> Left{this};
  TProperty<TControl, int, &TControl::GetTop, &TControl::SetTop> Top{this};
  TProperty<TControl, int, &TControl::GetWidth, &TControl::SetWidth> Width{this};
  TProperty<TControl, int, &TControl::GetHeight, &TControl::SetHeight> Height{this};

  TWinControl* GetParent() const { return m_parent; }
  virtual void SetParent(TWinControl* AParent);
  TProperty<TControl, TWinControl*, &TControl::GetParent, &TControl::SetParent> Parent{this};

  TAlign GetAlign() const { return m_align; }
  void SetAlign(TAlign value);  // the parent re-aligns at once when it has a native window
  TProperty<TControl, TAlign, &TControl::GetAlign, &TControl::SetAlign> Align{this};

  TColor GetColor() const { return m_color; }
  void SetColor(TColor value);  // a change repaints the control
  TProperty<TControl, TColor, &TControl::GetColor, &TControl::SetColor> Color{this};

  bool GetVisible() const { return m_visible; }
  void SetVisible(bool value);
  TProperty<TControl, bool, &TControl::GetVisible, &TControl::SetVisible> Visible{this};

  String GetCaption() const { return m_caption; }
  virtual void SetCaption(const String& value);
  TProperty<TControl, String, &TControl::GetCaption, &TControl::SetCaption> Caption{this};

  // (0, 0, ClientWidth, ClientHeight).
  virtual TRect GetClientRect() const;
  TReadProperty<TControl, TRect, &TControl::GetClientRect> ClientRect{this};
  virtual int GetClientWidth() const { return m_width; }
  virtual int GetClientHeight() const { return m_height; }
  // The screen position of the client area's top-left corner.
  virtual TPoint GetClientOrigin() const;
  TReadProperty<TControl, TPoint, &TControl::GetClientOrigin> ClientOrigin{this};

  TPoint ClientToScreen(const TPoint& p) const;
  TPoint ScreenToClient(const TPoint& p) const;

  bool HasStyle(TControlStyleItem item) const;
  void SetStyle(TControlStyleItem item, bool on);

  // Asks for a paint (later, through the event loop); Repaint paints now.
  virtual void Invalidate();
  virtual void Repaint();
  // Sends a message to the control's window procedure and returns its result.
  LRESULT Perform(UINT Msg, WPARAM WParam, LPARAM LParam);

  // Message dispatch: Dispatch finds the handler bound to the message number (see the
  // message map macros); what nobody handles goes to DefaultHandler.
  virtual void Dispatch(void* Message);
  virtual void DefaultHandler(void* Message);
  virtual void WndProc(TMessage& Message);

  TNotifyEvent OnClick;
  TNotifyEvent OnResize;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;

  // Mouse events as the layer delivers them (client coordinates); they run the dynamic
  // handlers below. Public so that the layer and tests can drive them.
  void DispatchMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void DispatchMouseMove(TShiftState Shift, int X, int Y);
  void DispatchMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);

 protected:
  // Whether MouseMove does anything with a move now (the base raises OnMouseMove, if assigned).
  // A control that overrides MouseMove says here when it reads moves, and calls
  // PointerMovesChanged when that changes, so that the window it lies in is told of moves only
  // while somebody reads them.
  virtual bool ObservesPointerMoves() const { return static_cast<bool>(OnMouseMove); }
  void PointerMovesChanged();

  // Dynamic handlers; each base version raises the matching On... event if assigned.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void Click();
  // Runs after the control's bounds changed size; raises OnResize.
  virtual void Resize();
  virtual void ParentChanged() {}

  // For TWinControl: called when the bounds changed so the native window follows.
  virtual void BoundsChanged() {}

  // Scales the control by M/D, as the library does, with its MulDiv rounding: the left and
  // top edges are scaled, and so are the right and bottom edges (left + width, top + height),
  // the width and height being what lies between. A windowed control scales its children
  // first. The parent's alignment is not run here (the form's scaling runs it once at the
  // end).
  virtual void ChangeScale(int M, int D);

 private:
  friend class TWinControl;
  int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
  TWinControl* m_parent = nullptr;
  TAlign m_align = alNone;
  TColor m_color = clBtnFace;
  bool m_visible = true;
  String m_caption;
  unsigned m_style = 0;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;  // destroys its child controls first, then its native window
  String ClassName() const override { return "TWinControl"; }

  int ControlCount() const { return static_cast<int>(m_controls.size()); }
  TControl* Controls(int index) const { return m_controls.at(index); }

  // The platform window of this control, made with the native window.
  HWND GetHandle();
  bool HandleAllocated() const;
  void HandleNeeded() { GetHandle(); }
  TReadProperty<TWinControl, HWND, &TWinControl::GetHandle> Handle{this};

  int GetTabOrder() const { return m_tabOrder; }
  void SetTabOrder(int value);
  TProperty<TWinControl, int, &TWinControl::GetTabOrder, &TWinControl::SetTabOrder> TabOrder{this};
  bool TabStop = false;

  // Lays out the aligned children: top, bottom, left, right in the library's order, then the
  // client-aligned ones take what is left. Runs on every resize of this control.
  void Realign();
  // Between the two, Realign does nothing; EnableAlign runs it once the count is back at 0.
  void DisableAlign();
  void EnableAlign();

  TFont* GetFont() const { return m_font; }
  TReadProperty<TWinControl, TFont*, &TWinControl::GetFont> Font{this};
  void FontChanged();

  // The toolkit's native window behind this control, made on first use (the layer's own
  // business).
  vcl::NativeWindow& nativeWindow() const;
  void SetFocus();

  // Public as in TControl: a windowed control is moved and re-parented like any other.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetParent(TWinControl* AParent) override;

 protected:
  void BoundsChanged() override;
  // The kind of native window this control has (a plain window here).
  virtual vcl::NativeKind NativeWindowKind() const;
  // The native window was made: a subclass gives it the state of its own kind.
  virtual void NativeWindowCreated(vcl::NativeWindow& window) { (void)window; }
  // Paints the graphic child controls that intersect rect (client coordinates).
  void PaintControls(const TRect& rect);
  // The part of the client area that aligned children share (a panel leaves its bevel out).
  virtual void AdjustClientRect(TRect& rect) const { (void)rect; }
  // The children, then the control itself.
  void ChangeScale(int M, int D) override;
  void ScaleControls(int M, int D);

 private:
  friend class TControl;
  friend struct TWinControlAccess;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  // The window system moved or resized a top-level window.
  void updateBoundsFromNativeWindow(int left, int top, int width, int height);
  // Releases the window DCs that this control's and its children's canvases hold.
  void releaseCanvases();
  std::vector<TControl*> m_controls;
  int m_tabOrder = -1;
  TFont* m_font;
  struct Native;
  std::unique_ptr<Native> m_native;
};

class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;
  String ClassName() const override { return "TGraphicControl"; }
  // A canvas over the parent's surface, at the control's place, clipped to its bounds.
  TCanvas* GetCanvas() const;
  TReadProperty<TGraphicControl, TCanvas*, &TGraphicControl::GetCanvas> Canvas{this};

  // Paints the control onto its canvas; run by the layer whenever it must be painted.
  virtual void Paint() {}

 protected:
  void Invalidate() override;

 private:
  TCanvas* m_canvas;
};

class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  String ClassName() const override { return "TCustomControl"; }
  TCanvas* GetCanvas() const;
  TReadProperty<TCustomControl, TCanvas*, &TCustomControl::GetCanvas> Canvas{this};
  virtual void Paint() {}

 private:
  TCanvas* m_canvas;
};

// The control that holds the mouse capture (a left press on a control that captures the
// mouse), if any: mouse input goes to it until the button is released or the capture is lost.
TControl* GetCaptureControl();
