// TCustomForm: the top-level window of a stored layout.
#include "vcl/Forms.h"

#include <QColor>
#include <QPainter>
#include <QWidget>

#include "platform/ScreenCoords.h"
#include "vcl/VclPrivate.h"

namespace {

std::map<String, const char*>& layoutRegistry() {
  static std::map<String, const char*> registry;
  return registry;
}

using SetLayeredWindowAttributesProc = BOOL (*)(HWND, COLORREF, BYTE, DWORD);

// Looked up by name each time, as the system may lack it.
SetLayeredWindowAttributesProc layeredAttributesFunction() {
  HMODULE user32 = GetModuleHandleA("user32");
  if (!user32) return nullptr;
  return reinterpret_cast<SetLayeredWindowAttributesProc>(
      GetProcAddress(user32, "SetLayeredWindowAttributes"));
}

}  // namespace

TFormLayoutRegistration::TFormLayoutRegistration(const char* className, const char* layoutText) {
  layoutRegistry()[className] = layoutText;
}

const char* vcl::findFormLayout(const String& className) {
  auto it = layoutRegistry().find(className);
  return it == layoutRegistry().end() ? nullptr : it->second;
}

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 320, 240);
  widget();
  SetVisible(false);  // a form shows when asked to (Show, Visible, Application->Run)
}

TCustomForm::~TCustomForm() {
  RunGuarded(this, [&] {
    if (OnDestroy) OnDestroy(this);
  });
  if (Application) Application->formDestroyed(this);
  if (QWidget* w = TWinControlAccess::rawNative(this)->widget) w->hide();
}

QWidget* TCustomForm::CreateWidget() {
  vcl::ControlWidgetOptions options;
  options.form = true;
  return vcl::createControlWidget(this, std::move(options));
}

void TCustomForm::AfterConstruction() {
  if (const char* layout = vcl::findFormLayout(ClassName())) vcl::readFormLayout(this, layout);
  RunGuarded(this, [&] {
    if (OnCreate) OnCreate(this);
  });
}

void TCustomForm::SetCaption(const String& value) {
  TControl::SetCaption(value);
  widget()->setWindowTitle(QString::fromStdString(value));
}

int TCustomForm::GetClientWidth() const { return GetWidth(); }
int TCustomForm::GetClientHeight() const { return GetHeight(); }
void TCustomForm::SetClientWidth(int value) { SetBounds(GetLeft(), GetTop(), value, GetHeight()); }
void TCustomForm::SetClientHeight(int value) { SetBounds(GetLeft(), GetTop(), GetWidth(), value); }
TPoint TCustomForm::GetClientOrigin() const { return TControl::GetClientOrigin(); }

void TCustomForm::SetAlphaBlend(bool value) {
  if (value == m_alphaBlend) return;
  m_alphaBlend = value;
  if (!HandleAllocated()) return;
  SetLayeredWindowAttributesProc setAttributes = layeredAttributesFunction();
  if (!setAttributes) return;
  HWND hwnd = GetHandle();
  LONG exStyle = GetWindowLongA(hwnd, GWL_EXSTYLE);
  if (value) {
    SetWindowLongA(hwnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    setAttributes(hwnd, 0, m_alphaBlendValue, LWA_ALPHA);
  } else {
    SetWindowLongA(hwnd, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
  }
}

void TCustomForm::SetAlphaBlendValue(BYTE value) {
  if (value == m_alphaBlendValue) return;
  m_alphaBlendValue = value;
  if (!m_alphaBlend || !HandleAllocated()) return;
  if (SetLayeredWindowAttributesProc setAttributes = layeredAttributesFunction())
    setAttributes(GetHandle(), 0, m_alphaBlendValue, LWA_ALPHA);
}

void TCustomForm::Show() {
  HandleNeeded();
  SetVisible(true);
  widget()->show();  // also when Visible was set already
}

void TCustomForm::Hide() {
  SetVisible(false);
  widget()->hide();
}

void TCustomForm::Close() { widget()->close(); }

bool TCustomForm::Showing() const { return widget()->isVisible(); }

void TCustomForm::DefaultHandler(void* Message) {
  auto* message = static_cast<TMessage*>(Message);
  if (message->Msg == WM_ERASEBKGND) {
    auto& host = TWinControlAccess::native(this).host;
    COLORREF rgb = ColorToRGB(GetColor());
    if (host.activePainter)
      host.activePainter->fillRect(widget()->rect(),
                                   QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)));
    else
      widget()->update();  // filled by the paint that follows
    message->Result = 1;
    return;
  }
  if (message->Msg == WM_MOVE) {
    QWidget* w = widget();
    QRect frame = w->frameGeometry();
    POINT topLeft = platform::rootToScreen(frame.x(), frame.y());
    TWinControlAccess::widgetGeometryChanged(this, topLeft.x, topLeft.y, w->width(), w->height());
  }
  TWinControl::DefaultHandler(Message);
}
