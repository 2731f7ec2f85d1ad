// TWinControl: the native widget, the platform window, alignment and child painting.
#include <QWidget>
#include <algorithm>
#include <unordered_map>

#include "platform/ScreenCoords.h"
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"
#include "vcl/VclPrivate.h"

namespace {

constexpr const char* kWindowClass = "TVclWindow";

std::unordered_map<HWND, TWinControl*>& windowControls() {
  static std::unordered_map<HWND, TWinControl*> map;
  return map;
}

LRESULT controlWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto it = windowControls().find(hwnd);
  if (it == windowControls().end()) return DefWindowProcA(hwnd, msg, wParam, lParam);
  TWinControl* control = it->second;
  TMessage message{msg, wParam, lParam, 0};
  RunGuarded(control, [&] { control->WndProc(message); });
  return message.Result;
}

void registerWindowClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = controlWndProc;
    wc.lpszClassName = kWindowClass;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
}

void placeAligned(TControl* c, TAlign kind, TRect& rest) {
  int w = c->GetWidth();
  int h = c->GetHeight();
  switch (kind) {
    case alTop:
      c->SetBounds(rest.Left, rest.Top, rest.Width(), h);
      rest.Top += h;
      break;
    case alBottom:
      c->SetBounds(rest.Left, rest.Bottom - h, rest.Width(), h);
      rest.Bottom -= h;
      break;
    case alLeft:
      c->SetBounds(rest.Left, rest.Top, w, rest.Height());
      rest.Left += w;
      break;
    case alRight:
      c->SetBounds(rest.Right - w, rest.Top, w, rest.Height());
      rest.Right -= w;
      break;
    case alClient:
      c->SetBounds(rest.Left, rest.Top, rest.Width(), rest.Height());
      break;
    default:
      break;
  }
}

struct FlagGuard {
  explicit FlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
  ~FlagGuard() { m_flag = false; }
  bool& m_flag;
};

void collectTabChain(TWinControl* parent, std::vector<QWidget*>& out) {
  std::vector<TWinControl*> children;
  for (int i = 0; i < parent->ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(parent->Controls(i))) children.push_back(w);
  // Controls without a tab order keep their creation order after the numbered ones.
  std::stable_sort(children.begin(), children.end(), [](TWinControl* a, TWinControl* b) {
    int ka = a->GetTabOrder() < 0 ? 1 << 30 : a->GetTabOrder();
    int kb = b->GetTabOrder() < 0 ? 1 << 30 : b->GetTabOrder();
    return ka < kb;
  });
  for (TWinControl* child : children) {
    QWidget* w = child->widget();
    if (w->focusPolicy() & Qt::TabFocus) out.push_back(w);
    collectTabChain(child, out);
  }
}

}  // namespace

TWinControl* TWinControlAccess::fromHandle(HWND hwnd) {
  auto it = windowControls().find(hwnd);
  return it == windowControls().end() ? nullptr : it->second;
}

void vcl::updateTabChain(TWinControl* root) {
  std::vector<QWidget*> chain;
  collectTabChain(root, chain);
  for (size_t i = 1; i < chain.size(); ++i)
    if (chain[i - 1]->window() == chain[i]->window()) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

TWinControl::TWinControl(TComponent* AOwner)
    : TControl(AOwner), m_font(new TFont), m_native(std::make_unique<Native>(this)) {}

TWinControl::~TWinControl() {
  m_destroying = true;
  if (m_native->widget) vcl::detachControlWidget(m_native->widget);
  while (!m_controls.empty()) delete m_controls.back();
  destroyHandle();
  delete m_native->widget;
  m_native->widget = nullptr;
  delete m_font;
}

QWidget* TWinControl::widget() const {
  if (m_native->widget) return m_native->widget;
  auto* self = const_cast<TWinControl*>(this);
  QWidget* w = self->CreateWidget();
  m_native->widget = w;
  if (m_parent) {
    w->setParent(m_parent->widget());
    w->setGeometry(m_left, m_top, m_width, m_height);
    w->setVisible(m_visible);
  } else {
    w->resize(std::max(m_width, 1), std::max(m_height, 1));
  }
  vcl::applyFont(w, *m_font);
  vcl::applyBackground(w, m_color);
  return w;
}

QWidget* TWinControl::CreateWidget() { return vcl::createControlWidget(this, {}); }

bool TWinControl::HandleAllocated() const { return m_native->hwnd != nullptr; }

HWND TWinControl::GetHandle() {
  if (m_native->hwnd) return m_native->hwnd;
  QWidget* w = widget();
  HWND parentHwnd = m_parent ? m_parent->GetHandle() : nullptr;
  registerWindowClass();
  HWND hwnd = CreateWindowExA(0, kWindowClass, m_caption.c_str(),
                              parentHwnd ? 0 : static_cast<DWORD>(WS_OVERLAPPEDWINDOW), m_left,
                              m_top, m_width, m_height, parentHwnd, nullptr, nullptr, nullptr);
  if (!hwnd) throw EOutOfResources("Error creating window handle for " + ClassName());
  windowControls()[hwnd] = this;
  m_native->hwnd = hwnd;
  platform::bindWindowHost(hwnd, &m_native->host);
  if (!parentHwnd) w->winId();  // the native window exists from now on, still hidden
  // The children's windows come with their parent's, as the library makes them.
  for (TControl* c : std::vector<TControl*>(m_controls))
    if (auto* child = dynamic_cast<TWinControl*>(c)) child->HandleNeeded();
  Realign();
  return hwnd;
}

// Children's windows go first, as the system destroys them with their parent.
void TWinControl::destroyHandle() {
  for (TControl* c : m_controls)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->destroyHandle();
  if (!m_native->hwnd) return;
  if (auto* custom = dynamic_cast<TCustomControl*>(this))
    if (custom->GetCanvas()) static_cast<vcl::TControlCanvas*>(custom->GetCanvas())->FreeHandle();
  for (TControl* c : m_controls)
    if (auto* g = dynamic_cast<TGraphicControl*>(c))
      static_cast<vcl::TControlCanvas*>(g->GetCanvas())->FreeHandle();
  platform::bindWindowHost(m_native->hwnd, nullptr);
  DestroyWindow(m_native->hwnd);
  windowControls().erase(m_native->hwnd);
  m_native->hwnd = nullptr;
}

void TWinControl::SetTabOrder(int value) {
  m_tabOrder = value;
  TWinControl* root = this;
  while (root->m_parent) root = root->m_parent;
  if (!root->IsLoading()) vcl::updateTabChain(root);
}

void TWinControl::SetFocus() { widget()->setFocus(); }

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TWinControl::BoundsChanged() {
  QWidget* w = widget();
  if (!w->isWindow()) {
    w->setGeometry(m_left, m_top, m_width, m_height);
    return;
  }
  w->resize(std::max(m_width, 1), std::max(m_height, 1));
  auto* form = dynamic_cast<TCustomForm*>(this);
  // A stored position is applied once the layout is read (and only if the layout asks for
  // it); a window that was never moved is placed by the window system.
  bool systemPlaced = form && (form->Position == poDefaultPosOnly || form->Position == poDefault);
  if (IsLoading()) return;
  if (!systemPlaced || HandleAllocated()) {
    POINT root = platform::screenToRoot(m_left, m_top);
    if (w->pos() != QPoint(root.x, root.y)) w->move(root.x, root.y);
  }
}

void TWinControl::updateBoundsFromWidget(int left, int top, int width, int height) {
  bool sized = width != m_width || height != m_height;
  if (!sized && left == m_left && top == m_top) return;
  m_left = left;
  m_top = top;
  m_width = width;
  m_height = height;
  if (!sized) return;
  Realign();
  if (!IsLoading()) Resize();
}

void TWinControl::SetParent(TWinControl* AParent) {
  if (AParent == m_parent) return;
  destroyHandle();  // made again under the new parent when needed
  TControl::SetParent(AParent);
  QWidget* w = widget();
  w->setParent(AParent ? AParent->widget() : nullptr);
  if (!AParent) return;
  w->setGeometry(m_left, m_top, m_width, m_height);
  w->setVisible(m_visible);
  m_font->Assign(AParent->m_font);
  FontChanged();
}

void TWinControl::InsertControl(TControl* control) {
  m_controls.push_back(control);
  control->m_parent = this;
  if (auto* child = dynamic_cast<TWinControl*>(control); child && HandleAllocated())
    child->HandleNeeded();
  if (!dynamic_cast<TWinControl*>(control)) control->Invalidate();
  if (control->m_align != alNone && HandleAllocated()) Realign();
}

void TWinControl::RemoveControl(TControl* control) {
  auto it = std::find(m_controls.begin(), m_controls.end(), control);
  if (it == m_controls.end()) return;
  m_controls.erase(it);
  if (GetCaptureControl() == control) vcl::setCaptureControl(nullptr);
  if (m_destroying) {
    control->m_parent = nullptr;
    return;
  }
  if (!dynamic_cast<TWinControl*>(control)) control->Invalidate();
  control->m_parent = nullptr;
  if (control->m_align != alNone) Realign();
}

void TWinControl::Realign() {
  if (IsLoading() || m_destroying || m_native->aligning) return;
  FlagGuard guard(m_native->aligning);
  TRect rest = GetClientRect();
  AdjustClientRect(rest);
  std::vector<TControl*> controls = m_controls;  // a handler may add or remove controls
  for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient})
    for (TControl* c : controls)
      if (c->m_align == kind && c->m_visible) placeAligned(c, kind, rest);
}

void TWinControl::FontChanged() {
  vcl::applyFont(widget(), *m_font);
  for (TControl* c : m_controls) {
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
      w->m_font->Assign(m_font);
      w->FontChanged();
    } else {
      c->Invalidate();
    }
  }
}

void TWinControl::PaintControls(const TRect& rect) {
  std::vector<TControl*> controls = m_controls;
  for (TControl* c : controls) {
    auto* graphic = dynamic_cast<TGraphicControl*>(c);
    if (!graphic || !graphic->GetVisible()) continue;
    TRect b(c->GetLeft(), c->GetTop(), c->GetLeft() + c->GetWidth(), c->GetTop() + c->GetHeight());
    TRect clip(std::max(b.Left, rect.Left), std::max(b.Top, rect.Top),
               std::min(b.Right, rect.Right), std::min(b.Bottom, rect.Bottom));
    if (clip.Left >= clip.Right || clip.Top >= clip.Bottom) continue;
    vcl::PaintLoan loan(graphic->GetCanvas(), GetHandle(), b.Left, b.Top, clip);
    graphic->Paint();
  }
}
