// Panels, the paint box and the timer.
#pragma once

#include <memory>

#include "vcl/Controls.h"

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// A container with a centred caption. A left press on its bare area captures the mouse for
// the panel before OnMouseDown runs.
class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* AOwner);
  String ClassName() const override { return "TPanel"; }
  TBevelCut GetBevelOuter() const { return m_bevelOuter; }
  void SetBevelOuter(TBevelCut value);
  TProperty<TPanel, TBevelCut, &TPanel::GetBevelOuter, &TPanel::SetBevelOuter> BevelOuter{this};
  void SetCaption(const String& value) override;

 protected:
  vcl::NativeKind NativeWindowKind() const override;
  void NativeWindowCreated(vcl::NativeWindow& window) override;
  void AdjustClientRect(TRect& rect) const override;

 private:
  TBevelCut m_bevelOuter = bvRaised;
};

// A graphic control that paints through OnPaint. The left press captures the mouse, so moves
// and the release keep coming while the pointer is outside.
class TPaintBox : public TGraphicControl {
 public:
  explicit TPaintBox(TComponent* AOwner);
  String ClassName() const override { return "TPaintBox"; }
  TNotifyEvent OnPaint;

 protected:
  void Paint() override;  // raises OnPaint
};

// A message-based timer: ticks arrive through the event loop, one at a time, never stacked
// up. Enabling it when no timer can be had raises EOutOfResources("タイマーを取得できません").
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  String ClassName() const override { return "TTimer"; }

  bool GetEnabled() const { return m_enabled; }
  void SetEnabled(bool value);
  TProperty<TTimer, bool, &TTimer::GetEnabled, &TTimer::SetEnabled> Enabled{this};
  unsigned GetInterval() const { return m_interval; }
  void SetInterval(unsigned value);
  TProperty<TTimer, unsigned, &TTimer::GetInterval, &TTimer::SetInterval> Interval{this};
  TNotifyEvent OnTimer;

 private:
  void update();
  bool m_enabled = true;
  unsigned m_interval = 1000;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
