// TWinControl: the native window, alignment and child painting.
#include <algorithm>

#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"
#include "vcl/VclPrivate.h"

namespace {

// Each placed control cuts its strip off rest, so the next one sees only what is left. With rest
// (0, 0, 200, 100), an alTop control 20 high gets the full width and rest.Top becomes 20. alClient
// takes all of rest without shrinking it, so several client controls share the same area.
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

// Clears the flag on every way out, exceptions included. It sets false rather than the earlier
// value, so it must not be nested on one flag; Realign tests the flag before taking it.
struct FlagGuard {
  explicit FlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
  ~FlagGuard() { m_flag = false; }
  bool& m_flag;
};

// Depth first: a control comes before its own descendants, and one that is no tab stop is still
// searched for stops inside it.
void collectTabChain(TWinControl* parent, std::vector<TWinControl*>& out) {
  std::vector<TWinControl*> children;
  for (int i = 0; i < parent->ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(parent->Controls(i))) children.push_back(w);
  // Controls without a tab order keep their creation order after the numbered ones.
  std::stable_sort(children.begin(), children.end(), [](TWinControl* a, TWinControl* b) {
    // A negative order counts as 1 << 30, so orders -1, 2, 0 sort as 0, 2, -1.
    int ka = a->GetTabOrder() < 0 ? 1 << 30 : a->GetTabOrder();
    int kb = b->GetTabOrder() < 0 ? 1 << 30 : b->GetTabOrder();
    return ka < kb;
  });
  for (TWinControl* child : children) {
    if (child->TabStop) out.push_back(child);
    collectTabChain(child, out);
  }
}

}  // namespace

std::vector<TWinControl*> vcl::tabChain(TWinControl* root) {
  std::vector<TWinControl*> chain;
  collectTabChain(root, chain);
  return chain;
}

void vcl::updateTabChain(TWinControl* root) {
  std::vector<vcl::NativeWindow*> chain;
  // This makes the native window of any tab stop that has none yet.
  for (TWinControl* c : tabChain(root)) chain.push_back(&c->nativeWindow());
  backend().setTabOrder(chain);
}

TWinControl::TWinControl(TComponent* AOwner)
    : TControl(AOwner), m_font(new TFont), m_native(std::make_unique<Native>(this)) {}

TWinControl::~TWinControl() {
  // Set before the children go: RemoveControl then only unlinks them and Realign does nothing. The
  // loop below ends only because a deleted child leaves m_controls.
  m_destroying = true;
  m_native->detached = true;
  while (!m_controls.empty()) delete m_controls.back();
  releaseCanvases();
  m_native->window.reset();  // the platform window goes with it
  delete m_font;
}

// Makes the window on first use, the parent's before its own, so a call on a deep control makes
// the whole chain above it.
vcl::NativeWindow& TWinControl::nativeWindow() const {
  if (m_native->window) return *m_native->window;
  vcl::NativeWindow* parent = m_parent ? &m_parent->nativeWindow() : nullptr;
  m_native->window = vcl::backend().createWindow(NativeWindowKind(), *m_native, parent);
  vcl::NativeWindow& w = *m_native->window;
  if (m_parent) {
    w.setBounds(m_left, m_top, m_width, m_height);
    w.setVisible(m_visible);
  } else {
    // A top-level window gets its client size here but no position, and at least 1 x 1 even when
    // the control's size is zero.
    w.setClientSize(std::max(m_width, 1), std::max(m_height, 1));
  }
  w.setFont(*m_font);
  w.setColor(m_color);
  if (!m_caption.empty()) w.setCaption(m_caption);
  // Comes last, so an override finds the window stored and its bounds, font, colour and caption
  // already set.
  const_cast<TWinControl*>(this)->NativeWindowCreated(w);
  return w;
}

vcl::NativeKind TWinControl::NativeWindowKind() const { return vcl::NativeKind::Plain; }

bool TWinControl::HandleAllocated() const {
  return m_native->window && m_native->window->handleAllocated();
}

// Only the call that first makes the handle goes on to the children and the alignment; later calls
// return at once. A failure throws with the toolkit's reason, if it gives one.
HWND TWinControl::GetHandle() {
  vcl::NativeWindow& w = nativeWindow();
  if (w.handleAllocated()) return w.handle();
  HWND hwnd = w.handle();
  if (!hwnd) {
    String why = w.creationError();
    throw EOutOfResources("Error creating window handle for " + ClassName() +
                          (why.empty() ? "" : ": " + why));
  }
  // The children's windows come with their parent's, as the library makes them.
  for (TControl* c : std::vector<TControl*>(m_controls))
    if (auto* child = dynamic_cast<TWinControl*>(c)) child->HandleNeeded();
  // InsertControl aligns only once a handle exists, so aligned controls added earlier get their
  // places here.
  Realign();
  return hwnd;
}

// Before the platform windows go (re-parenting, destruction), as the system destroys a
// window's DCs with it.
void TWinControl::releaseCanvases() {
  for (TControl* c : m_controls) {
    if (auto* w = dynamic_cast<TWinControl*>(c))
      w->releaseCanvases();
    else if (auto* g = dynamic_cast<TGraphicControl*>(c))
      static_cast<vcl::TControlCanvas*>(g->GetCanvas())->FreeHandle();
  }
  if (auto* custom = dynamic_cast<TCustomControl*>(this))
    if (custom->GetCanvas()) static_cast<vcl::TControlCanvas*>(custom->GetCanvas())->FreeHandle();
}

void TWinControl::SetTabOrder(int value) {
  m_tabOrder = value;
  // The focus chain spans the whole window, so a change anywhere rebuilds it from the topmost
  // parent.
  TWinControl* root = this;
  while (root->m_parent) root = root->m_parent;
  if (!root->IsLoading()) vcl::updateTabChain(root);
}

void TWinControl::SetFocus() { nativeWindow().setFocus(); }

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TWinControl::BoundsChanged() {
  if (!m_native->window) return;  // given the bounds when made
  vcl::NativeWindow& w = *m_native->window;
  if (m_parent) {
    w.setBounds(m_left, m_top, m_width, m_height);
    return;
  }
  w.setClientSize(std::max(m_width, 1), std::max(m_height, 1));
  auto* form = dynamic_cast<TCustomForm*>(this);
  // A stored position is applied once the layout is read (and only if the layout asks for
  // it); a window that was never moved is placed by the window system.
  bool systemPlaced = form && (form->Position == poDefaultPosOnly || form->Position == poDefault);
  if (IsLoading()) return;
  // A form the system places is not moved before its handle exists, which leaves the first
  // position to the system; after that, a move by the program goes through.
  if (!systemPlaced || HandleAllocated()) w.moveTo(m_left, m_top);
}

// Writes the fields directly instead of calling SetBounds, so the geometry is not sent back to the
// window it came from. A pure move stops after the fields; only a new size realigns the children
// and calls Resize.
void TWinControl::updateBoundsFromNativeWindow(int left, int top, int width, int height) {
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
  releaseCanvases();
  // The platform window is made again under the new parent when needed.
  if (m_native->window) m_native->window->setParent(AParent ? &AParent->nativeWindow() : nullptr);
  TControl::SetParent(AParent);
  if (!AParent) return;
  if (m_native->window) {
    m_native->window->setBounds(m_left, m_top, m_width, m_height);
    m_native->window->setVisible(m_visible);
  }
  // The parent's font replaces the control's own on every change of parent, and FontChanged
  // carries it on to the descendants.
  m_font->Assign(AParent->m_font);
  FontChanged();
}

void TWinControl::InsertControl(TControl* control) {
  m_controls.push_back(control);
  control->m_parent = this;
  if (auto* child = dynamic_cast<TWinControl*>(control); child && HandleAllocated())
    child->HandleNeeded();
  // A control without a window appears only through its parent's painting, so its area must be
  // marked for repaint.
  if (!dynamic_cast<TWinControl*>(control)) control->Invalidate();
  if (control->m_align != alNone && HandleAllocated()) Realign();
}

void TWinControl::RemoveControl(TControl* control) {
  auto it = std::find(m_controls.begin(), m_controls.end(), control);
  if (it == m_controls.end()) return;
  m_controls.erase(it);
  // A removed control must not stay the capture target, since it may be about to be deleted.
  if (GetCaptureControl() == control) vcl::setCaptureControl(nullptr);
  if (m_destroying) {
    control->m_parent = nullptr;
    return;
  }
  // Done while m_parent is still set, because the area to repaint belongs to the parent.
  if (!dynamic_cast<TWinControl*>(control)) control->Invalidate();
  control->m_parent = nullptr;
  if (control->m_align != alNone) Realign();
}

void TWinControl::DisableAlign() { ++m_native->alignDisabled; }

void TWinControl::EnableAlign() {
  // Calls nest: after two DisableAlign calls the first EnableAlign leaves 1 and does nothing, the
  // second reaches 0 and realigns. A surplus call is ignored and never takes the count below zero.
  if (m_native->alignDisabled > 0 && --m_native->alignDisabled == 0) Realign();
}

void TWinControl::ScaleControls(int M, int D) {
  for (TControl* c : std::vector<TControl*>(m_controls)) c->ChangeScale(M, D);
}

void TWinControl::ChangeScale(int M, int D) {
  if (M == D) return;
  ScaleControls(M, D);
  TControl::ChangeScale(M, D);
}

// The kind decides the order, not the insertion. In a 200 x 100 area, a top control 20 high and a
// left one 50 wide leave (50, 20) with size 150 x 80 for the client control. The aligning flag
// stops the SetBounds calls made here from starting another pass.
void TWinControl::Realign() {
  if (IsLoading() || m_destroying || m_native->aligning || m_native->alignDisabled > 0) return;
  FlagGuard guard(m_native->aligning);
  TRect rest = GetClientRect();
  AdjustClientRect(rest);
  std::vector<TControl*> controls = m_controls;  // a handler may add or remove controls
  for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient})
    for (TControl* c : controls)
      if (c->m_align == kind && c->m_visible) placeAligned(c, kind, rest);
}

// Overwrites the font of every windowed descendant, so a font set on a child lasts only until its
// parent's next change.
void TWinControl::FontChanged() {
  if (m_native->window) m_native->window->setFont(*m_font);
  for (TControl* c : m_controls) {
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
      w->m_font->Assign(m_font);
      w->FontChanged();
    } else {
      c->Invalidate();
    }
  }
}

// Paints the graphic controls in list order, so a later one draws over an earlier one. Windowed
// children are skipped.
void TWinControl::PaintControls(const TRect& rect) {
  std::vector<TControl*> controls = m_controls;
  for (TControl* c : controls) {
    auto* graphic = dynamic_cast<TGraphicControl*>(c);
    if (!graphic || !graphic->GetVisible()) continue;
    TRect b(c->GetLeft(), c->GetTop(), c->GetLeft() + c->GetWidth(), c->GetTop() + c->GetHeight());
    // The overlap of control and repaint area: a control from (10, 10) to (60, 40) and a rect from
    // (0, 0) to (30, 100) give (10, 10) to (30, 40). Without overlap the control is not painted.
    TRect clip(std::max(b.Left, rect.Left), std::max(b.Top, rect.Top),
               std::min(b.Right, rect.Right), std::min(b.Bottom, rect.Bottom));
    if (clip.Left >= clip.Right || clip.Top >= clip.Bottom) continue;
    // The loan lasts for this one control, with its top left corner as origin; the canvas gets its
    // own DC back even if Paint throws.
    vcl::PaintLoan loan(graphic->GetCanvas(), GetHandle(), b.Left, b.Top, clip);
    graphic->Paint();
  }
}
