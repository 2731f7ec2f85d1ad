// TPanel, TPaintBox and TTimer.
#include "vcl/ExtCtrls.h"

#include "vcl/Forms.h"
#include "vcl/SysUtils.h"
#include "vcl/TestHooks.h"
#include "vcl/VclPrivate.h"

namespace {

// Shared by every TTimer: while it is true, update() throws for an enabled timer with a nonzero
// interval, and the constructor leaves update() out.
bool s_timersUnavailable = false;

vcl::Bevel nativeBevel(TBevelCut cut) {
  switch (cut) {
    case bvRaised:
      return vcl::Bevel::Raised;
    case bvLowered:
      return vcl::Bevel::Lowered;
    default:
      // bvNone and bvSpace both end here. bvSpace gets no native bevel, yet AdjustClientRect still
      // keeps one pixel free on each side for it.
      return vcl::Bevel::None;
  }
}

}  // namespace

// ---- TPanel ---------------------------------------------------------------------------------

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) { SetBounds(0, 0, 185, 41); }

vcl::NativeKind TPanel::NativeWindowKind() const { return vcl::NativeKind::Panel; }

// A bevel chosen before the window existed was only stored in m_bevelOuter, so it is handed to the
// window here.
void TPanel::NativeWindowCreated(vcl::NativeWindow& window) {
  window.setBevel(nativeBevel(m_bevelOuter));
}

void TPanel::SetBevelOuter(TBevelCut value) {
  if (value == m_bevelOuter) return;
  m_bevelOuter = value;
  if (vcl::NativeWindow* w = TWinControlAccess::madeWindow(this)) w->setBevel(nativeBevel(value));
  // The area for aligned children depends on the bevel through AdjustClientRect, so a change needs
  // a new layout as well as a repaint.
  Realign();
  Invalidate();
}

void TPanel::SetCaption(const String& value) { TControl::SetCaption(value); }

void TPanel::AdjustClientRect(TRect& rect) const {
  if (m_bevelOuter == bvNone) return;
  // One pixel goes on each side: (0, 0, 185, 41) becomes (1, 1, 184, 40).
  rect = TRect(rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1);
}

// ---- TPaintBox ------------------------------------------------------------------------------

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 105, 105); }

void TPaintBox::Paint() {
  if (OnPaint) OnPaint(this);
}

// ---- TTimer ---------------------------------------------------------------------------------

struct TTimer::Impl {
  std::unique_ptr<vcl::NativeTimer> timer;  // made when first enabled
  bool inTick = false;
};

void vcl::SetTimersUnavailableForTest(bool unavailable) { s_timersUnavailable = unavailable; }

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), m_impl(std::make_unique<Impl>()) {
  // The defaults are enabled and 1000, so a new timer starts at once. Without an initialized
  // backend nothing starts and nothing is thrown; a later change of Enabled or Interval runs
  // update() again.
  if (!s_timersUnavailable && vcl::backend().initialized()) update();
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool value) {
  if (value == m_enabled) return;
  m_enabled = value;
  update();
}

void TTimer::SetInterval(unsigned value) {
  if (value == m_interval) return;
  m_interval = value;
  update();
}

void TTimer::update() {
  // The running timer is stopped first, so disabling it or setting the interval to 0 needs no more
  // than the return below, and a new interval starts afresh.
  if (m_impl->timer) m_impl->timer->stop();
  if (!m_enabled || m_interval == 0) return;
  if (!m_impl->timer && !s_timersUnavailable) {
    m_impl->timer = vcl::backend().createTimer([this] {
      if (m_impl->inTick) return;  // a nested loop inside the handler: no stacked ticks
      m_impl->inTick = true;
      RunGuarded(this, [this] {
        if (OnTimer) OnTimer(this);
      });
      m_impl->inTick = false;
    });
  }
  // The new m_enabled or m_interval is already stored when this throws.
  if (s_timersUnavailable || !m_impl->timer || !m_impl->timer->start(m_interval))
    throw EOutOfResources("タイマーを取得できません");
}
