// TTrackBar: the range, the position and the notifications of the system's track bar.
#include "vcl/ComCtrls.h"

#include <algorithm>

#include "vcl/Forms.h"
#include "vcl/VclPrivate.h"

namespace {

// Keeps the track bar's range, position and look in fields and sends them as one parameter set to
// the native slider. Setters work before the window exists: the push then returns early, and
// NativeWindowCreated repeats it once there is a window. Range and position changes from code meet
// in setParams, which clamps and raises OnChange, while the slider's own moves come in through
// scrollNotification.
vcl::TrackBarParams::Ticks ticksOf(TTickStyle style, TTickMark marks) {
  using Ticks = vcl::TrackBarParams::Ticks;
  if (style == tsNone) return Ticks::None;
  if (marks == tmBoth) return Ticks::Both;
  return marks == tmTopLeft ? Ticks::TopLeft : Ticks::BottomRight;
}

}  // namespace

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner) {
  TabStop = true;
  SetBounds(0, 0, 150, 45);
}

vcl::NativeKind TTrackBar::NativeWindowKind() const { return vcl::NativeKind::TrackBar; }

void TTrackBar::NativeWindowCreated(vcl::NativeWindow& window) {
  (void)window;
  applyToNativeWindow();
}

void TTrackBar::applyToNativeWindow() {
  vcl::NativeWindow* w = TWinControlAccess::madeWindow(this);
  if (!w) return;
  vcl::TrackBarParams p;
  p.min = m_min;
  p.max = m_max;
  p.position = m_position;
  p.vertical = m_orientation == trVertical;
  p.lineSize = LineSize;
  p.pageSize = PageSize;
  p.frequency = m_frequency;
  p.thumbLength = ThumbLength;
  p.ticks = ticksOf(m_tickStyle, m_tickMarks);
  w->setTrackBar(p);
}

void TTrackBar::scrollNotification(int position) {
  // Stored without a push to the window, since the value came from there. OnChange runs even when
  // the position is unchanged.
  m_position = position;
  if (OnChange) OnChange(this);
}

void TTrackBarAccess::setParams(TTrackBar* bar, int position, int min, int max) {
  // The callers keep min <= max, which std::clamp requires. With position 8, lowering Max from 10
  // to 5 gives 5, so OnChange runs although only the range was set.
  position = std::clamp(position, min, max);
  bool changed = position != bar->m_position;
  bar->m_min = min;
  bar->m_max = max;
  bar->m_position = position;
  bar->applyToNativeWindow();
  if (changed && bar->OnChange) bar->OnChange(bar);
}

// A minimum above the maximum (or the reverse) is ignored, as the library does.
void TTrackBar::SetMin(int value) {
  if (value <= m_max) TTrackBarAccess::setParams(this, m_position, value, m_max);
}

void TTrackBar::SetMax(int value) {
  if (value >= m_min) TTrackBarAccess::setParams(this, m_position, m_min, value);
}

void TTrackBar::SetPosition(int value) { TTrackBarAccess::setParams(this, value, m_min, m_max); }

void TTrackBar::SetOrientation(TTrackBarOrientation value) {
  if (value == m_orientation) return;
  m_orientation = value;
  applyToNativeWindow();
  // Width and height trade places, so 150 x 45 becomes 45 x 150. During loading the bounds stay as
  // they are.
  if (!IsLoading()) SetBounds(GetLeft(), GetTop(), GetHeight(), GetWidth());
}

void TTrackBar::ChangeScale(int M, int D) {
  if (M == D) return;
  ThumbLength = MulDiv(ThumbLength, M, D);
  TWinControl::ChangeScale(M, D);
  applyToNativeWindow();
}

void TTrackBar::SetFrequency(int value) {
  m_frequency = value;
  applyToNativeWindow();
}

void TTrackBar::SetTickMarks(TTickMark value) {
  m_tickMarks = value;
  applyToNativeWindow();
}

void TTrackBar::SetTickStyle(TTickStyle value) {
  m_tickStyle = value;
  applyToNativeWindow();
}
