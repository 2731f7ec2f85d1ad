// The track bar (slider): the system's own control, with its notifications.
#pragma once

#include "vcl/Controls.h"

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };
enum TTickStyle { tsNone, tsAuto, tsManual };

// OnChange runs when code sets a Position that differs after clamping to Min..Max, and on
// every scroll notification of the slider: each step of a thumb drag, arrow and page keys,
// Home and End, a click in the channel, and the end of each of these actions; each time the
// position is read back from the slider first. A vertical slider has its minimum at the top.
class TTrackBar : public TWinControl {
 public:
  explicit TTrackBar(TComponent* AOwner);
  String ClassName() const override { return "TTrackBar"; }

  int GetMin() const { return m_min; }
  void SetMin(int value);
  int GetMax() const { return m_max; }
  void SetMax(int value);
  int GetPosition() const { return m_position; }
  void SetPosition(int value);
  TProperty<TTrackBar, int, &TTrackBar::GetMin, &TTrackBar::SetMin> Min{this};
  TProperty<TTrackBar, int, &TTrackBar::GetMax, &TTrackBar::SetMax> Max{this};
  TProperty<TTrackBar, int, &TTrackBar::GetPosition, &TTrackBar::SetPosition> Position{this};

  TTrackBarOrientation GetOrientation() const { return m_orientation; }
  void SetOrientation(TTrackBarOrientation value);
  TProperty<TTrackBar, TTrackBarOrientation, &TTrackBar::GetOrientation, &TTrackBar::SetOrientation>
      Orientation{this};
  int GetFrequency() const { return m_frequency; }
  void SetFrequency(int value);
  TProperty<TTrackBar, int, &TTrackBar::GetFrequency, &TTrackBar::SetFrequency> Frequency{this};
  TTickMark GetTickMarks() const { return m_tickMarks; }
  void SetTickMarks(TTickMark value);
  TProperty<TTrackBar, TTickMark, &TTrackBar::GetTickMarks, &TTrackBar::SetTickMarks> TickMarks{
      this};
  TTickStyle GetTickStyle() const { return m_tickStyle; }
  void SetTickStyle(TTickStyle value);
  TProperty<TTrackBar, TTickStyle, &TTrackBar::GetTickStyle, &TTrackBar::SetTickStyle> TickStyle{
      this};
  int LineSize = 1;
  int PageSize = 2;
  int SelStart = 0;
  int SelEnd = 0;
  int ThumbLength = 20;

  TNotifyEvent OnChange;

 protected:
  vcl::NativeKind NativeWindowKind() const override;
  void NativeWindowCreated(vcl::NativeWindow& window) override;
  // The bounds and the thumb's length.
  void ChangeScale(int M, int D) override;

 private:
  friend struct TTrackBarAccess;
  void scrollNotification(int position);  // the slider's notification: read back, then OnChange
  void applyToNativeWindow();
  int m_min = 0;
  int m_max = 10;
  int m_position = 0;
  TTrackBarOrientation m_orientation = trHorizontal;
  int m_frequency = 1;
  TTickMark m_tickMarks = tmBottomRight;
  TTickStyle m_tickStyle = tsAuto;
};
