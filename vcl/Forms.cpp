// TCustomForm: the top-level window of a stored layout.
#include "vcl/Forms.h"

#include <algorithm>
#include <vector>

#include "vcl/VclPrivate.h"

namespace {

// A local static is built on first use, so registrations made during static initialisation find a
// ready map.
std::map<String, const char*>& layoutRegistry() {
  static std::map<String, const char*> registry;
  return registry;
}

using SetLayeredWindowAttributesProc = BOOL (*)(HWND, COLORREF, BYTE, DWORD);
using GetDpiForWindowProc = UINT (*)(HWND);

// Looked up by name each time, as the system may lack it.
SetLayeredWindowAttributesProc layeredAttributesFunction() {
  HMODULE user32 = GetModuleHandleA("user32");
  if (!user32) return nullptr;
  return reinterpret_cast<SetLayeredWindowAttributesProc>(
      GetProcAddress(user32, "SetLayeredWindowAttributes"));
}

// Every windowed control under (and with) root, parents before children.
void collectWindowed(TWinControl* root, std::vector<TWinControl*>& out) {
  out.push_back(root);
  for (int i = 0; i < root->ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(root->Controls(i))) collectWindowed(w, out);
}

}  // namespace

TFormLayoutRegistration::TFormLayoutRegistration(const char* className, const char* layoutText) {
  // Only the pointer is kept, so the text must outlive the registry. Registering a class name
  // again replaces its earlier layout.
  layoutRegistry()[className] = layoutText;
}

const char* vcl::findFormLayout(const String& className) {
  auto it = layoutRegistry().find(className);
  return it == layoutRegistry().end() ? nullptr : it->second;
}

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 320, 240);
  nativeWindow();
  SetVisible(false);  // a form shows when asked to (Show, Visible, Application->Run)
}

TCustomForm::~TCustomForm() {
  RunGuarded(this, [&] {
    if (OnDestroy) OnDestroy(this);
  });
  if (Application) Application->formDestroyed(this);
  if (vcl::NativeWindow* w = TWinControlAccess::madeWindow(this)) w->setVisible(false);
}

vcl::NativeKind TCustomForm::NativeWindowKind() const { return vcl::NativeKind::Form; }

// The layout is read here and not in the constructor, where the virtual ClassName would not yet
// give the derived class. OnCreate follows because reading the layout is what binds it and creates
// the components its handler may use. A layout error is raised outside RunGuarded and reaches the
// caller.
void TCustomForm::AfterConstruction() {
  if (const char* layout = vcl::findFormLayout(ClassName())) vcl::readFormLayout(this, layout);
  RunGuarded(this, [&] {
    if (OnCreate) OnCreate(this);
  });
}

void TCustomForm::SetCaption(const String& value) { TControl::SetCaption(value); }

// Only records the resolution and scales nothing. Zero must be refused because ScaleForPPI later
// uses this value as the divisor.
void TCustomForm::SetPixelsPerInch(int value) {
  if (value <= 0)
    throw EConvertError("A form cannot be laid out at " + IntToStr(value) + " pixels per inch");
  m_pixelsPerInch = value;
}

// Asks for the window's own DPI, then the screen's, and falls back to USER_DEFAULT_SCREEN_DPI,
// which is 96, so the result is always positive.
int TCustomForm::MonitorPPI() {
  if (!HandleAllocated()) return USER_DEFAULT_SCREEN_DPI;
  HWND hwnd = GetHandle();
  // Looked up by name: systems before Windows 10 1607 have one DPI for every display.
  HMODULE user32 = GetModuleHandleA("user32");
  auto forWindow = user32 ? reinterpret_cast<GetDpiForWindowProc>(reinterpret_cast<void (*)()>(
                                GetProcAddress(user32, "GetDpiForWindow")))
                          : nullptr;
  int dpi = forWindow ? static_cast<int>(forWindow(hwnd)) : 0;
  if (dpi <= 0) {
    HDC screen = GetDC(nullptr);
    dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
  }
  return dpi > 0 ? dpi : static_cast<int>(USER_DEFAULT_SCREEN_DPI);
}

// Scales font, children and client area by M/D. Going from 96 to 144, a width of 320 becomes 480
// and a font height of -12 becomes -18. MulDiv rounds, so repeated scaling may drift slightly.
void TCustomForm::ChangeScale(int M, int D) {
  if (M == D) return;
  GetFont()->Height = MulDiv(GetFont()->Height, M, D);
  FontChanged();
  ScaleControls(M, D);
  int width = MulDiv(GetClientWidth(), M, D);
  int height = MulDiv(GetClientHeight(), M, D);
  if (!HandleAllocated()) {
    SetBounds(GetLeft(), GetTop(), width, height);
    return;
  }
  // The size alone: where the system placed the window, it stays.
  nativeWindow().setClientSize(std::max(width, 1), std::max(height, 1));
  // The window was resized directly, so the control is given the new size here, with Left and Top
  // unchanged.
  TWinControlAccess::nativeWindowGeometryChanged(this, GetLeft(), GetTop(), width, height);
}

// Does nothing when the form is already at NewPPI, so repeated calls do not scale it twice.
void TCustomForm::ScaleForPPI(int NewPPI) {
  if (NewPPI <= 0 || NewPPI == m_pixelsPerInch) return;
  std::vector<TWinControl*> windowed;
  collectWindowed(this, windowed);
  // Held off so that no control is aligned against siblings that are only partly scaled. The
  // Enable destructor lifts this again, even if scaling throws.
  for (TWinControl* w : windowed) w->DisableAlign();
  // Kept as the divisor, because the member is overwritten before ChangeScale runs.
  int old = m_pixelsPerInch;
  m_pixelsPerInch = NewPPI;
  struct Enable {
    std::vector<TWinControl*>& windowed;
    ~Enable() {
      for (TWinControl* w : windowed) w->EnableAlign();  // parents first: the form lays out
    }
  } enable{windowed};
  ChangeScale(NewPPI, old);
}

void vcl::scaleFormToItsDisplay(TCustomForm* form) {
  if (form->Scaled) form->ScaleForPPI(form->MonitorPPI());
}

// The window is on a display of another DPI now: scaled again, it takes the frame the system
// suggests for it there.
void TCustomForm::dpiChanged(int dpi, const RECT* suggested) {
  // Scaling comes first so that the suggested frame, set afterwards, has the last word on the
  // window's size.
  if (Scaled) ScaleForPPI(dpi);
  if (suggested)
    nativeWindow().setFrameBounds(suggested->left, suggested->top,
                                  suggested->right - suggested->left,
                                  suggested->bottom - suggested->top);
}

// For a form, Width and Height hold the client area, not the outer frame, which is why the client
// setters can go straight to SetBounds.
int TCustomForm::GetClientWidth() const { return GetWidth(); }
int TCustomForm::GetClientHeight() const { return GetHeight(); }
void TCustomForm::SetClientWidth(int value) { SetBounds(GetLeft(), GetTop(), value, GetHeight()); }
void TCustomForm::SetClientHeight(int value) { SetBounds(GetLeft(), GetTop(), GetWidth(), value); }
TPoint TCustomForm::GetClientOrigin() const { return TControl::GetClientOrigin(); }

void TCustomForm::SetAlphaBlend(bool value) {
  if (value == m_alphaBlend) return;
  m_alphaBlend = value;
  // Without a window only the flag is stored.
  if (!HandleAllocated()) return;
  SetLayeredWindowAttributesProc setAttributes = layeredAttributesFunction();
  // Where the system lacks the function, the window style is left alone.
  if (!setAttributes) return;
  HWND hwnd = GetHandle();
  LONG exStyle = GetWindowLongA(hwnd, GWL_EXSTYLE);
  if (value) {
    // The layered style has to be on before the attributes are set, as Windows accepts them only
    // for a layered window.
    SetWindowLongA(hwnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    setAttributes(hwnd, 0, m_alphaBlendValue, LWA_ALPHA);
  } else {
    SetWindowLongA(hwnd, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);
    // A window that stops being layered must be repainted, frame and children included.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
  }
}

// The value is remembered while blending is off, and SetAlphaBlend passes it on when blending is
// turned on.
void TCustomForm::SetAlphaBlendValue(BYTE value) {
  if (value == m_alphaBlendValue) return;
  m_alphaBlendValue = value;
  if (!m_alphaBlend || !HandleAllocated()) return;
  if (SetLayeredWindowAttributesProc setAttributes = layeredAttributesFunction())
    setAttributes(GetHandle(), 0, m_alphaBlendValue, LWA_ALPHA);
}

// The keyboard focus goes to the first control of the tab order, unless a control of the form
// has it already.
void TCustomForm::focusFirstControl() {
  // The whole chain is checked for focus before any control is given it, so a focused control late
  // in the order keeps it. If no control is visible, the focus is not moved.
  std::vector<TWinControl*> chain = vcl::tabChain(this);
  for (TWinControl* c : chain)
    if (c->nativeWindow().hasFocus()) return;
  for (TWinControl* c : chain)
    if (c->GetVisible()) {
      c->SetFocus();
      return;
    }
}

// The handle is made first, and the focus is settled before the window itself is shown.
void TCustomForm::Show() {
  HandleNeeded();
  SetVisible(true);
  focusFirstControl();
  nativeWindow().setVisible(true);  // also when Visible was set already
}

void TCustomForm::Hide() {
  SetVisible(false);
  nativeWindow().setVisible(false);
}

void TCustomForm::Close() { nativeWindow().close(); }

// Asks the native window, so the answer can differ from the Visible property.
bool TCustomForm::Showing() const { return nativeWindow().isVisible(); }

void TCustomForm::DefaultHandler(void* Message) {
  auto* message = static_cast<TMessage*>(Message);
  if (message->Msg == WM_ERASEBKGND) {
    nativeWindow().eraseBackground(reinterpret_cast<HDC>(message->WParam), GetColor());
    // A nonzero result tells Windows that the background has been erased.
    message->Result = 1;
    return;
  }
  if (message->Msg == WM_DPICHANGED) {
    // The high word of WParam carries the new DPI and LParam points to the suggested frame
    // rectangle.
    dpiChanged(HIWORD(message->WParam), reinterpret_cast<const RECT*>(message->LParam));
    message->Result = 0;
    return;
  }
  if (message->Msg == WM_MOVE) {
    // WM_MOVE itself reports the client area's corner, so the frame's origin is fetched for Left
    // and Top. There is no return here: the inherited handler still sees the message.
    TPoint frame = nativeWindow().frameOrigin();
    TWinControlAccess::nativeWindowGeometryChanged(this, frame.X, frame.Y, GetWidth(), GetHeight());
  }
  TWinControl::DefaultHandler(Message);
}
