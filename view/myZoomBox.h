// Unit myZoomBox: the zoom view control, the numeric rules of its geometry, the desktop
// monitor map and drag panning.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>

#include "platform/windows.h"
#include "vcl/Classes.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Graphics.h"

// The floating-point format of the geometry and of the drag step: 80-bit extended precision.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "Extended must have a 64-bit significand (x87 extended precision)");

// An area of the view; the anchor is measured from the area's top-left corner.
struct TZoomArea {
  int AnchorX = 0;
  int AnchorY = 0;
  int Width = 0;
  int Height = 0;
};

struct TZoomSize {
  int Width = 0;
  int Height = 0;
};

class TZoomBox : public TPaintBox {
  typedef TPaintBox inherited;
  friend struct TZoomBoxTestAccess;

 private:
  bool FInitialized = false;
  bool FUpdating = false;
  int FZoom = 0;
  int FMax = 0;
  bool FIsCenter = false;
  bool FIsLayeredWindow = false;
  bool FIsMouseCursor = false;
  bool FIsDragPosition = false;
  TPoint FDragOrigin;
  TPoint FDragStart;
  bool FInMouseMove = false;
  TPoint FScreenPos;
  TBitmap* FScreenBitmap = nullptr;
  TBitmap* FZoomBitmap = nullptr;
  DWORD FRasterOp = 0;
  TZoomArea FViewArea;
  TZoomArea FSourceArea;
  TZoomSize FTargetArea;

  TColor GetBGColor() const;
  void SetBGColor(TColor Value);
  void SetIsCenter(bool Value);
  void SetIsLayeredWindow(bool Value);
  void SetIsMouseCursor(bool Value);
  void SetIsDragPosition(bool Value);
  void SetMax(int Value);
  void SetZoom(int Value);
  TNotifyEvent GetOnResize() const;
  void SetOnResize(TNotifyEvent Value);

  void UpdateGeometry();
  void DragStep(int X, int Y);

 protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  // Moves matter only to drag panning, and to whoever the platform's own handler calls.
  bool ObservesPointerMoves() const override {
    return FIsDragPosition || inherited::ObservesPointerMoves();
  }

 public:
  explicit TZoomBox(TComponent* AOwner);
  ~TZoomBox() override;
  String ClassName() const override { return "TZoomBox"; }

  void RefreshView();
  void SetScreenPos(const TPoint& Value);
  void CopyToBitmap(TBitmap* Bitmap);
  void RefreshDesktop();

  // published:
  TProperty<TZoomBox, TColor, &TZoomBox::GetBGColor, &TZoomBox::SetBGColor> BGColor{this};
  TProperty<TZoomBox, bool, &TZoomBox::FIsCenter, &TZoomBox::SetIsCenter> IsCenter{this};
  TProperty<TZoomBox, bool, &TZoomBox::FIsLayeredWindow, &TZoomBox::SetIsLayeredWindow>
      IsLayeredWindow{this};
  TProperty<TZoomBox, bool, &TZoomBox::FIsMouseCursor, &TZoomBox::SetIsMouseCursor> IsMouseCursor{
      this};
  TProperty<TZoomBox, bool, &TZoomBox::FIsDragPosition, &TZoomBox::SetIsDragPosition>
      IsDragPosition{this};
  TProperty<TZoomBox, int, &TZoomBox::FMax, &TZoomBox::SetMax> Max{this};
  TProperty<TZoomBox, int, &TZoomBox::FZoom, &TZoomBox::SetZoom> Zoom{this};
  // The control's own resize event, published again.
  TProperty<TZoomBox, TNotifyEvent, &TZoomBox::GetOnResize, &TZoomBox::SetOnResize> OnResize{this};
};

// ---- numeric rules ---------------------------------------------------------------------------
// A failed overflow check raises EIntOverflow, a failed range check ERangeError.

int RectWidth(const TRect& R);
int RectHeight(const TRect& R);
std::int64_t Clamp(std::int64_t Value, std::int64_t Lo, std::int64_t Hi);
std::int64_t RoundHalfAway(Extended X);
std::int64_t CeilAway(Extended X);

// Draws the current mouse pointer into the bitmap with its hot spot at (X, Y).
void DrawCursor(TBitmap* Bitmap, int X, int Y);

// ---- desktop monitor map ---------------------------------------------------------------------

// The bounding rectangle of all monitors in screen coordinates; (0, 0, 0, 0) until the first
// monitor is merged.
extern TRect DesktopRect;
// The union of the monitor rectangles, shifted so that DesktopRect's top-left corner is its
// origin; nullptr while there is none.
extern HRGN DesktopRgn;

void BuildDesktopMap();
BOOL MonitorEnumProc(HMONITOR hMonitor, HDC hdcMonitor, LPRECT lprcMonitor, LPARAM dwData);
TRect GetMonitorRect(HMONITOR Monitor);
HMONITOR NearestMonitor(const TPoint& P);
TRect GetMonitorRectAt(const TPoint& P);
int MaxOf(std::initializer_list<int> Values);
int MinOf(std::initializer_list<int> Values);

// ---- drag panning ----------------------------------------------------------------------------

// Whether the physical button of the virtual key is down now, after the system's button swap.
bool IsMouseButtonDown(int Key);
