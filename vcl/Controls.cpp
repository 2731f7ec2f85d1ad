// TControl, TGraphicControl, TCustomControl and their canvases.
#include "vcl/Controls.h"

#include <algorithm>

#include "vcl/Forms.h"
#include "vcl/VclPrivate.h"

namespace {
// Implements what windowed and graphic controls share: bounds, parenting, visibility, paint
// requests, messages and canvas DCs. Many methods test with dynamic_cast whether the control has a
// window of its own; if not, they work on its rectangle in the parent's window. Setters store the
// state first and then update the native window if it has been made. A message passes from WndProc
// through Dispatch to DefaultHandler. A canvas caches a DC fixed to the control's place, so moving
// or re-parenting a graphic control must drop it.
TControl* g_capture = nullptr;

TRect boundsOf(const TControl* c) {
  return TRect(c->GetLeft(), c->GetTop(), c->GetLeft() + c->GetWidth(),
               c->GetTop() + c->GetHeight());
}

vcl::NativeWindow* madeWindow(const TControl* c) { return TWinControlAccess::madeWindow(c); }
}  // namespace

TControl* GetCaptureControl() { return g_capture; }
void vcl::setCaptureControl(TControl* control) { g_capture = control; }

// Returns a window DC whose origin lies at (x, y), or null if none is available. The caller must
// give it back with ReleaseDC for the same hwnd.
HDC vcl::windowDcAt(HWND hwnd, int x, int y, const TRect& clip) {
  HDC dc = GetDC(hwnd);
  if (!dc) return nullptr;
  SetViewportOrgEx(dc, x, y, nullptr);
  // Clip regions are in device units and ignore the viewport origin, so clip is given in window
  // coordinates: a 30 x 40 control at (10, 20) needs (10, 20, 40, 60).
  HRGN rgn = CreateRectRgn(clip.Left, clip.Top, clip.Right, clip.Bottom);
  SelectClipRgn(dc, rgn);  // the DC keeps a copy, as on Windows
  DeleteObject(rgn);
  return dc;
}

// ---- TControl -------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  SetStyle(csCaptureMouse, true);
  SetStyle(csClickEvents, true);
}

TControl::~TControl() {
  // Clears the capture so that no dangling pointer to this control stays behind.
  if (g_capture == this) g_capture = nullptr;
  if (m_parent) m_parent->RemoveControl(this);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  bool sized = AWidth != m_width || AHeight != m_height;
  // Unchanged bounds end here, which also stops the recursion when an aligning parent sets the
  // same bounds again.
  if (!sized && ALeft == m_left && ATop == m_top) return;
  auto* graphic = dynamic_cast<TGraphicControl*>(this);
  // Marks the old rectangle while the fields still describe it; the second Invalidate below marks
  // the new one. Without the first, the old image could stay on the parent.
  if (graphic) Invalidate();
  m_left = ALeft;
  m_top = ATop;
  m_width = AWidth;
  m_height = AHeight;
  BoundsChanged();
  if (graphic) {
    // The cached DC still has the old origin and clip; the canvas gets a new one when it next
    // needs a handle.
    static_cast<vcl::TControlCanvas*>(graphic->GetCanvas())->FreeHandle();
    Invalidate();
  }
  if (sized) {
    // Children are laid out before Resize, so an OnResize handler sees their new bounds.
    if (auto* self = dynamic_cast<TWinControl*>(this)) self->Realign();
    if (!IsLoading()) Resize();
  }
  if (m_parent && m_align != alNone) m_parent->Realign();
}

void TControl::ChangeScale(int M, int D) {
  if (M == D) return;
  int x = MulDiv(m_left, M, D);
  int y = MulDiv(m_top, M, D);
  // Scaling edges instead of sizes keeps neighbours touching. At 3/2, left 1 and width 1 give x =
  // 2 and right edge 3, so w = 1; a neighbour starting at 2 also moves to 3. Scaling the width
  // alone would give 2 and an overlap.
  int w = MulDiv(m_left + m_width, M, D) - x;
  int h = MulDiv(m_top + m_height, M, D) - y;
  SetBounds(x, y, w, h);
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == m_parent) return;
  auto* graphic = dynamic_cast<TGraphicControl*>(this);
  // The DC belongs to the old parent's window, so it is released before the control leaves that
  // parent.
  if (graphic && graphic->GetCanvas())
    static_cast<vcl::TControlCanvas*>(graphic->GetCanvas())->FreeHandle();
  TWinControl* previous = m_parent;
  if (m_parent) m_parent->RemoveControl(this);
  m_parent = nullptr;
  if (AParent) AParent->InsertControl(this);
  ParentChanged();
  // A graphic control's moves arrive in its parent's window: the old one asks again too.
  if (previous && !dynamic_cast<TWinControl*>(this))
    if (vcl::NativeWindow* w = madeWindow(previous)) w->pointerMovesChanged();
  PointerMovesChanged();
}

void TControl::SetAlign(TAlign value) {
  if (value == m_align) return;
  m_align = value;
  if (m_parent && m_parent->HandleAllocated()) m_parent->Realign();
}

void TControl::SetColor(TColor value) {
  if (value == m_color) return;
  m_color = value;
  if (vcl::NativeWindow* w = madeWindow(this)) w->setColor(value);
  Invalidate();
}

void TControl::SetVisible(bool value) {
  if (value == m_visible) return;
  m_visible = value;
  if (auto* self = dynamic_cast<TWinControl*>(this)) {
    // A form shows or hides its window; other parentless controls have no window to show.
    bool form = dynamic_cast<TCustomForm*>(this) != nullptr;
    // Only showing a form creates its window; hiding one that has no window just records the flag.
    // While loading, a form's window is neither made nor shown here.
    if (form && value && !IsLoading()) self->HandleNeeded();  // a form shows with its window
    vcl::NativeWindow* w = madeWindow(this);
    if (w && (m_parent || (form && !IsLoading()))) w->setVisible(value);
  } else if (vcl::NativeWindow* parent = madeWindow(m_parent)) {
    TRect r = boundsOf(this);
    // The parent repaints this area in both cases: to draw the control when shown, or what lies
    // behind it when hidden.
    parent->invalidate(&r);
    parent->pointerMovesChanged();
  }
  // Showing or hiding an aligned control changes the space left for its siblings.
  if (m_parent && m_align != alNone) m_parent->Realign();
}

void TControl::SetCaption(const String& value) {
  if (value == m_caption) return;
  m_caption = value;
  if (vcl::NativeWindow* w = madeWindow(this)) w->setCaption(value);
  Invalidate();
}

TRect TControl::GetClientRect() const { return TRect(0, 0, GetClientWidth(), GetClientHeight()); }

TPoint TControl::GetClientOrigin() const {
  // For a windowed control this creates the native window if needed. A graphic control adds its
  // offset to the parent's origin: (100, 50) and a place of (10, 20) give (110, 70).
  if (auto* self = dynamic_cast<const TWinControl*>(this))
    return self->nativeWindow().clientOrigin();
  if (!m_parent) return TPoint(m_left, m_top);
  TPoint origin = m_parent->GetClientOrigin();
  return TPoint(origin.X + m_left, origin.Y + m_top);
}

TPoint TControl::ClientToScreen(const TPoint& p) const {
  TPoint origin = GetClientOrigin();
  return TPoint(origin.X + p.X, origin.Y + p.Y);
}

TPoint TControl::ScreenToClient(const TPoint& p) const {
  TPoint origin = GetClientOrigin();
  return TPoint(p.X - origin.X, p.Y - origin.Y);
}

bool TControl::HasStyle(TControlStyleItem item) const { return (m_style >> item) & 1u; }

void TControl::SetStyle(TControlStyleItem item, bool on) {
  if (on)
    m_style |= 1u << item;
  else
    m_style &= ~(1u << item);
}

void TControl::Invalidate() {
  if (dynamic_cast<TWinControl*>(this)) {
    if (vcl::NativeWindow* w = madeWindow(this)) w->invalidate(nullptr);
  } else if (vcl::NativeWindow* parent = madeWindow(m_parent)) {
    TRect r = boundsOf(this);
    parent->invalidate(&r);
  }
}

void TControl::Repaint() {
  if (dynamic_cast<TWinControl*>(this)) {
    if (vcl::NativeWindow* w = madeWindow(this)) w->repaint(nullptr);
  } else if (vcl::NativeWindow* parent = madeWindow(m_parent)) {
    TRect r = boundsOf(this);
    parent->repaint(&r);
  }
}

// Calls the window procedure directly, without the message queue, so the result is ready on
// return. It stays 0 if no handler sets it.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage message{Msg, WParam, LParam, 0};
  WndProc(message);
  return message.Result;
}

void TControl::Dispatch(void* Message) { DefaultHandler(Message); }

void TControl::DefaultHandler(void* Message) {
  auto* message = static_cast<TMessage*>(Message);
  auto* self = dynamic_cast<TWinControl*>(this);
  // Tests for an existing handle so that an unhandled message does not create a window. Without
  // one, Result keeps its value.
  if (self && self->HandleAllocated())
    message->Result =
        self->nativeWindow().defaultProc(message->Msg, message->WParam, message->LParam);
}

void TControl::WndProc(TMessage& Message) { Dispatch(&Message); }

void TControl::DispatchMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  MouseDown(Button, Shift, X, Y);
}
void TControl::DispatchMouseMove(TShiftState Shift, int X, int Y) { MouseMove(Shift, X, Y); }
void TControl::DispatchMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  MouseUp(Button, Shift, X, Y);
}

// The window the control's moves arrive in: its own, or its parent's for a graphic control.
void TControl::PointerMovesChanged() {
  TControl* host = dynamic_cast<TWinControl*>(this) ? this : m_parent;
  if (vcl::NativeWindow* w = host ? madeWindow(host) : nullptr) w->pointerMovesChanged();
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// ---- canvases -------------------------------------------------------------------------------

void vcl::TControlCanvas::CreateHandle() {
  // A windowed control draws over its whole client area at origin (0, 0); a graphic one borrows
  // the parent's window, shifted and clipped to its bounds. Without a parent no handle is made.
  TWinControl* window = dynamic_cast<TWinControl*>(m_control);
  TRect clip;
  int x = 0, y = 0;
  if (window) {
    clip = window->GetClientRect();
  } else {
    window = m_control->GetParent();
    if (!window) return;
    x = m_control->GetLeft();
    y = m_control->GetTop();
    clip = TRect(x, y, x + m_control->GetWidth(), y + m_control->GetHeight());
  }
  HWND hwnd = window->GetHandle();
  m_ownDc = windowDcAt(hwnd, x, y, clip);
  // Remembered because ReleaseDC needs the window the DC came from, whatever the control's parent
  // is by then.
  m_dcWindow = hwnd;
  m_handle = m_ownDc;
}

void vcl::TControlCanvas::FreeHandle() {
  if (!m_ownDc) return;
  // m_handle is cleared only if it is still the canvas's own DC; another handle set there is left
  // alone.
  if (m_handle == m_ownDc) m_handle = nullptr;
  ReleaseDC(m_dcWindow, m_ownDc);
  m_ownDc = nullptr;
  m_dcWindow = nullptr;
}

TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), m_canvas(new vcl::TControlCanvas(this)) {}

TGraphicControl::~TGraphicControl() {
  // The canvas may hold a DC of the parent's window: release it while the parent lives.
  delete m_canvas;
  m_canvas = nullptr;
}

TCanvas* TGraphicControl::GetCanvas() const { return m_canvas; }

void TGraphicControl::Invalidate() { TControl::Invalidate(); }

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner), m_canvas(new vcl::TControlCanvas(this)) {}

// Runs before the TWinControl destructor, so the canvas is deleted while the native window still
// exists.
TCustomControl::~TCustomControl() { delete m_canvas; }

TCanvas* TCustomControl::GetCanvas() const { return m_canvas; }
