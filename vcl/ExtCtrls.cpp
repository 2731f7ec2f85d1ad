// TPanel, TPaintBox and TTimer.
#include "vcl/ExtCtrls.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "vcl/Forms.h"
#include "vcl/SysUtils.h"
#include "vcl/VclPrivate.h"

namespace {

QColor qColor(TColor c) {
  COLORREF rgb = ColorToRGB(c);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

void paintPanel(TPanel* panel, QPainter& painter) {
  QWidget* w = panel->widget();
  QRect r = w->rect();
  painter.fillRect(r, qColor(panel->GetColor()));
  if (panel->GetBevelOuter() == bvRaised || panel->GetBevelOuter() == bvLowered) {
    bool raised = panel->GetBevelOuter() == bvRaised;
    QColor light = qColor(static_cast<TColor>(0xFF000014));  // clBtnHighlight
    QColor dark = qColor(static_cast<TColor>(0xFF000010));   // clBtnShadow
    painter.setPen(raised ? light : dark);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(raised ? dark : light);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  }
  String caption = panel->GetCaption();
  if (caption.empty()) return;
  painter.setFont(w->font());
  painter.setPen(qColor(panel->GetFont()->Color));
  painter.drawText(r, Qt::AlignCenter, QString::fromStdString(caption));
}

bool s_timersUnavailable = false;

bool timersAvailable() {
  return !s_timersUnavailable && QCoreApplication::instance() &&
         QAbstractEventDispatcher::instance();
}

}  // namespace

// ---- TPanel ---------------------------------------------------------------------------------

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 185, 41);
  widget();
}

QWidget* TPanel::CreateWidget() {
  vcl::ControlWidgetOptions options;
  options.paintSelf = [this](QPainter& painter) { paintPanel(this, painter); };
  return vcl::createControlWidget(this, std::move(options));
}

void TPanel::SetBevelOuter(TBevelCut value) {
  if (value == m_bevelOuter) return;
  m_bevelOuter = value;
  Realign();
  Invalidate();
}

void TPanel::SetCaption(const String& value) { TControl::SetCaption(value); }

void TPanel::AdjustClientRect(TRect& rect) const {
  if (m_bevelOuter == bvNone) return;
  rect = TRect(rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1);
}

// ---- TPaintBox ------------------------------------------------------------------------------

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 105, 105); }

void TPaintBox::Paint() {
  if (OnPaint) OnPaint(this);
}

// ---- TTimer ---------------------------------------------------------------------------------

struct TTimer::Impl {
  QTimer timer;
  bool inTick = false;
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), m_impl(std::make_unique<Impl>()) {
  QObject::connect(&m_impl->timer, &QTimer::timeout, [this] {
    if (m_impl->inTick) return;  // a nested loop inside the handler: no stacked ticks
    m_impl->inTick = true;
    RunGuarded(this, [this] {
      if (OnTimer) OnTimer(this);
    });
    m_impl->inTick = false;
  });
  if (timersAvailable()) update();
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

void TTimer::SetTimersUnavailableForTest(bool unavailable) { s_timersUnavailable = unavailable; }

void TTimer::update() {
  m_impl->timer.stop();
  if (!m_enabled || m_interval == 0) return;
  if (!timersAvailable()) throw EOutOfResources("タイマーを取得できません");
  m_impl->timer.start(static_cast<int>(m_interval));
  if (!m_impl->timer.isActive()) throw EOutOfResources("タイマーを取得できません");
}
