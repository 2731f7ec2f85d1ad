#include "view/myZoomBox.h"

#include <limits>
#include <utility>

#include "vcl/SysUtils.h"

namespace {

// Runs its action when the scope is left, also by an exception: the finally step.
template <class F>
class ScopeExit {
 public:
  // The action runs inside a destructor, so it must not throw. Copying is deleted so that one
  // scope cannot run it twice.
  explicit ScopeExit(F action) : m_action(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { m_action(); }

 private:
  F m_action;
};

// CAPTUREBLT makes the screen copy include layered windows; plain SRCCOPY is used when they are
// switched off.
constexpr DWORD kCaptureWithLayered = SRCCOPY | CAPTUREBLT;  // 0x40CC0020
// Marks FDragStart as unset. A drag counts as started only when neither coordinate holds this
// value.
constexpr int kNoDrag = std::numeric_limits<int>::max();

// A 64-bit result stored as a 32-bit value.
int narrow(std::int64_t value) {
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    throw ERangeError();
  return static_cast<int>(value);
}

// 32-bit coordinate arithmetic.
int checkedAdd(int a, int b) {
  int r;
  if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

int checkedSub(int a, int b) {
  int r;
  if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

std::int64_t checkedSub64(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

// The truncation toward zero of an extended value into a signed 64-bit integer; a value
// outside that range (or not a number) cannot be represented.
std::int64_t truncTo64(Extended x) {
  constexpr Extended kLimit = 9223372036854775808.0L;  // 2^63
  // The negated test also rejects NaN, for which both comparisons are false. With a 64-bit
  // significand -2^63 - 1 is exact, so the lower bound still admits -2^63 itself.
  if (!(x > -kLimit - 1.0L && x < kLimit)) throw ERangeError();
  return static_cast<std::int64_t>(x);
}

// Both sides round up to whole pixels: a width of 101 at factor 1/4 gives 25.25 and so 26.
TRect ScaledSize(const TRect& R, Extended Factor) {
  const int h = narrow(CeilAway(static_cast<Extended>(RectHeight(R)) * Factor));
  const int w = narrow(CeilAway(static_cast<Extended>(RectWidth(R)) * Factor));
  return Rect(0, 0, w, h);
}

// The anchor of an area: its centre while centring, else its top-left corner.
void setAnchor(TZoomArea& Area, bool IsCenter) {
  if (IsCenter) {
    // An odd size puts the centre on the higher pixel: 101 / 2 is 50.5 and becomes 51.
    Area.AnchorX = narrow(RoundHalfAway(Area.Width / 2.0L));
    Area.AnchorY = narrow(RoundHalfAway(Area.Height / 2.0L));
  } else {
    Area.AnchorX = 0;
    Area.AnchorY = 0;
  }
}

// One direction of a drag step: the origin moved against the pointer by its way divided by
// the zoom, kept within [Lo, Hi].
int dragCoordinate(int Origin, int Pointer, int Start, int Zoom, int Lo, int Hi) {
  // With origin 500, start 100, pointer 140 and zoom 4, the way is 40 screen pixels, or 10 source
  // pixels, and the result is 490. Zoom must not be zero, which SetZoom ensures.
  const int way = checkedSub(Pointer, Start);
  const std::int64_t moved = checkedSub64(Origin, RoundHalfAway(static_cast<Extended>(way) / Zoom));
  return narrow(Clamp(moved, Lo, Hi));
}

}  // namespace

// ---- numeric rules ---------------------------------------------------------------------------

int RectWidth(const TRect& R) { return checkedSub(R.Right, R.Left); }

int RectHeight(const TRect& R) { return checkedSub(R.Bottom, R.Top); }

// Lo is tested before Hi, so a reversed range yields Lo for a value below it. SetMax depends on
// this.
std::int64_t Clamp(std::int64_t Value, std::int64_t Lo, std::int64_t Hi) {
  if (Lo == Hi) return Lo;
  if (Value < Lo) return Lo;
  if (Value > Hi) return Hi;
  return Value;
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int64_t RoundHalfAway(Extended X) {
  if (X < 0) return truncTo64(X - 0.5L);
  return truncTo64(X + 0.5L);
}

// Rounds any fraction away from zero, unlike a usual ceiling for negative input: 25.25 gives 26,
// -25.25 gives -26, and whole values stay as they are.
std::int64_t CeilAway(Extended X) {
  const std::int64_t t = truncTo64(X);
  const Extended f = X - static_cast<Extended>(t);
  std::int64_t step = 0;
  if (X >= 0 && f > 0) step = 1;
  if (X < 0 && f < 0) step = -1;
  std::int64_t r;
  if (__builtin_add_overflow(t, step, &r)) throw EIntOverflow();
  return r;
}

// ---- the pointer -----------------------------------------------------------------------------

namespace {

// The point where the pointer's image starts: the hot spot's place minus the hot spot.
int cursorOrigin(int At, DWORD Hotspot) {
  // The hot spot is unsigned, so both sides are widened first; a 32-bit subtraction would wrap
  // when the hot spot exceeds At.
  const std::int64_t r = static_cast<std::int64_t>(At) - static_cast<std::int64_t>(Hotspot);
  if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
    throw EIntOverflow();
  return static_cast<int>(r);
}

}  // namespace

void DrawCursor(TBitmap* Bitmap, int X, int Y) {
  CURSORINFO CursorInfo{};
  CursorInfo.cbSize = sizeof(CursorInfo);
  GetCursorInfo(&CursorInfo);
  ICONINFO IconInfo{};
  GetIconInfo(CursorInfo.hCursor, &IconInfo);
  // GetIconInfo hands the caller its own bitmaps. They are released before the visibility test so
  // that the early return leaks nothing; only the hot spot numbers are needed afterwards.
  DeleteObject(IconInfo.hbmMask);
  DeleteObject(IconInfo.hbmColor);
  if (CursorInfo.flags != CURSOR_SHOWING) return;
  DrawIconEx(Bitmap->Canvas->Handle, cursorOrigin(X, IconInfo.xHotspot),
             cursorOrigin(Y, IconInfo.yHotspot), CursorInfo.hCursor, GetSystemMetrics(SM_CXCURSOR),
             GetSystemMetrics(SM_CYCURSOR), 0, nullptr, DI_NORMAL);
}

// ---- TZoomBox --------------------------------------------------------------------------------

TZoomBox::TZoomBox(TComponent* AOwner) : TPaintBox(AOwner) {
  FUpdating = false;
  // Both bitmaps must exist before SetBGColor, which writes to their brushes.
  FScreenBitmap = new TBitmap();
  FZoomBitmap = new TBitmap();
  SetBGColor(clBlack);
  FZoom = 1;
  FMax = 64;
  FIsLayeredWindow = true;
  FRasterOp = kCaptureWithLayered;
  FIsMouseCursor = false;
  SetIsDragPosition(false);
  RefreshDesktop();
  if (auto* WinOwner = dynamic_cast<TWinControl*>(AOwner)) Parent = WinOwner;
  // Set last: until then UpdateGeometry and RefreshView return early, so a callback during
  // construction cannot work on a half-built control.
  FInitialized = true;
}

TZoomBox::~TZoomBox() {
  delete FScreenBitmap;
  FScreenBitmap = nullptr;
  delete FZoomBitmap;
  FZoomBitmap = nullptr;
}

TColor TZoomBox::GetBGColor() const { return Color; }

void TZoomBox::SetBGColor(TColor Value) {
  Color = Value;
  // RefreshView clears the bitmaps with these brushes. No refresh is requested here.
  FScreenBitmap->Canvas->Brush->Color = Value;
  FZoomBitmap->Canvas->Brush->Color = Value;
}

void TZoomBox::SetIsCenter(bool Value) {
  if (Value == FIsCenter) return;
  FIsCenter = Value;
  UpdateGeometry();
  SetZoom(FZoom);
}

void TZoomBox::SetIsLayeredWindow(bool Value) {
  if (Value == FIsLayeredWindow) return;
  FIsLayeredWindow = Value;
  FRasterOp = Value ? kCaptureWithLayered : SRCCOPY;
  RefreshView();
}

void TZoomBox::SetIsMouseCursor(bool Value) {
  if (Value == FIsMouseCursor) return;
  FIsMouseCursor = Value;
  RefreshView();
}

void TZoomBox::SetMax(int Value) {
  // Raises anything below 1 to 1: for -5 the range is [1, -5], and the lower test answers first.
  // Lowering the limit from 64 to 8 at zoom 10 also brings the zoom down to 8.
  FMax = narrow(Clamp(Value, 1, Value));
  if (FZoom > FMax) SetZoom(FMax);
}

void TZoomBox::SetZoom(int Value) {
  const int Previous = FZoom;
  FZoom = narrow(Clamp(Value, 1, FMax));
  // Another zoom reads and writes another share of the bitmaps (at zoom 1 both whole ones):
  // they start afresh, so that what a smaller zoom wrote does not stay in memory.
  if (FZoom != Previous && FInitialized) {
    FZoomBitmap->SetSize(0, 0);
    FScreenBitmap->SetSize(0, 0);
  }
  UpdateGeometry();
  RefreshView();
}

TNotifyEvent TZoomBox::GetOnResize() const { return TControl::OnResize; }

void TZoomBox::SetOnResize(TNotifyEvent Value) { TControl::OnResize = std::move(Value); }

// A bitmap of the view takes the view's size. Its pixels are not kept: RefreshView, which
// follows every UpdateGeometry, fills and draws both bitmaps whole. So the old memory goes
// before the new is made, and nothing is copied: a resize never holds two view-sized bitmaps
// at once, nor writes the old picture into the new memory.
namespace {
void takeViewSize(TBitmap* Bitmap, int Width, int Height) {
  if (Bitmap->Width == Width && Bitmap->Height == Height) return;
  Bitmap->SetSize(0, 0);
  Bitmap->SetSize(Width, Height);
}
}  // namespace

void TZoomBox::UpdateGeometry() {
  if (!FInitialized) return;
  takeViewSize(FZoomBitmap, Width, Height);
  takeViewSize(FScreenBitmap, Width, Height);
  FViewArea.Width = FZoomBitmap->Width;
  FViewArea.Height = FZoomBitmap->Height;
  setAnchor(FViewArea, FIsCenter);
  const Extended Factor = 1.0L / FZoom;
  const TRect Src = ScaledSize(ClientRect, Factor);
  const TRect Dst = ScaledSize(Src, static_cast<Extended>(FZoom));
  FTargetArea.Width = RectWidth(Dst);
  FTargetArea.Height = RectHeight(Dst);
  FSourceArea.Width = RectWidth(Src);
  FSourceArea.Height = RectHeight(Src);
  setAnchor(FSourceArea, FIsCenter);
}

void TZoomBox::RefreshView() {
  POINT P;
  // P is filled only on success, so HavePointer must be checked before P is used.
  const bool HavePointer = GetCursorPos(&P) != FALSE;
  if (!FInitialized || FUpdating) return;
  FUpdating = true;
  {
    // Also on an error: a guard left set would freeze the view for good.
    ScopeExit ClearUpdating([this] { FUpdating = false; });
    // Clears both images so that nothing of the previous capture remains where a later copy writes
    // no pixels.
    FZoomBitmap->Canvas->FillRect(Rect(0, 0, FZoomBitmap->Width, FZoomBitmap->Height));
    FScreenBitmap->Canvas->FillRect(Rect(0, 0, FScreenBitmap->Width, FScreenBitmap->Height));
    HDC ScreenDC = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    {
      // Releases the device context even when a coordinate subtraction below throws.
      ScopeExit ReleaseScreenDC([ScreenDC] { DeleteDC(ScreenDC); });
      // Places FScreenPos at the view anchor: for position 500 and anchor 51 the copy starts at
      // screen column 449.
      BitBlt(FScreenBitmap->Canvas->Handle, 0, 0, FViewArea.Width, FViewArea.Height, ScreenDC,
             checkedSub(FScreenPos.X, FViewArea.AnchorX),
             checkedSub(FScreenPos.Y, FViewArea.AnchorY), FRasterOp);
    }
    // Drawn into the unscaled capture, so the pointer is magnified with the rest. A pointer at 510
    // with position 500 and anchor 51 lands at column 61.
    if (FIsMouseCursor && HavePointer)
      DrawCursor(FScreenBitmap, checkedAdd(checkedSub(P.x, FScreenPos.X), FViewArea.AnchorX),
                 checkedAdd(checkedSub(P.y, FScreenPos.Y), FViewArea.AnchorY));
    // Aligns the source anchor with the view anchor: 51 - 13 = 38, so columns 38 to 63 are
    // stretched to 104 pixels.
    StretchBlt(FZoomBitmap->Canvas->Handle, 0, 0, FTargetArea.Width, FTargetArea.Height,
               FScreenBitmap->Canvas->Handle, checkedSub(FViewArea.AnchorX, FSourceArea.AnchorX),
               checkedSub(FViewArea.AnchorY, FSourceArea.AnchorY), FSourceArea.Width,
               FSourceArea.Height, SRCCOPY);
  }
  // Must follow the guarded block, because Paint returns at once while FUpdating is set.
  Paint();
}

void TZoomBox::Paint() {
  if (FUpdating) return;
  BitBlt(Canvas->Handle, 0, 0, Width, Height, FZoomBitmap->Canvas->Handle, 0, 0, SRCCOPY);
  // Called after the copy, so a handler's drawing lies on top of the zoomed image.
  if (OnPaint) OnPaint(this);
}

void TZoomBox::Resize() {
  UpdateGeometry();
  RefreshView();
  if (TControl::OnResize) TControl::OnResize(this);
}

void TZoomBox::SetScreenPos(const TPoint& Value) {
  // Stored without limits; only DragStep confines the position to the monitors.
  FScreenPos = Value;
  UpdateGeometry();
  RefreshView();
}

void TZoomBox::CopyToBitmap(TBitmap* Bitmap) {
  // Hands over the image of the last refresh without a new capture.
  if (Bitmap != nullptr) Bitmap->Assign(FZoomBitmap);
}

void TZoomBox::RefreshDesktop() { BuildDesktopMap(); }

// ---- drag panning ----------------------------------------------------------------------------

void TZoomBox::SetIsDragPosition(bool Value) {
  FIsDragPosition = Value;
  FDragStart = Point(kNoDrag, kNoDrag);
  FInMouseMove = false;
  PointerMovesChanged();
}

void TZoomBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FIsDragPosition && Button == mbLeft) {
    // Each later step is computed from this fixed pair, not from the previous step, so rounding
    // errors do not add up.
    FDragStart = Point(X, Y);
    FDragOrigin = FScreenPos;
  }
  inherited::MouseDown(Button, Shift, X, Y);
}

void TZoomBox::MouseMove(TShiftState Shift, int X, int Y) {
  // The button state is asked as well, so panning stops even if the release never reached MouseUp.
  const bool IsDrag = FIsDragPosition && FDragStart.X != kNoDrag && FDragStart.Y != kNoDrag &&
                      IsMouseButtonDown(VK_LBUTTON);
  if (IsDrag) {
    // A move that arrives while a step is still refreshing is passed on without starting a nested
    // step.
    if (FInMouseMove) {
      inherited::MouseMove(Shift, X, Y);
      return;
    }
    FInMouseMove = true;
    try {
      DragStep(X, Y);
    } catch (...) {
      // A step abandoned by an error must not leave the guard set, or panning would stop.
      FInMouseMove = false;
      inherited::MouseMove(Shift, X, Y);
      throw;
    }
    FInMouseMove = false;
  }
  inherited::MouseMove(Shift, X, Y);
}

void TZoomBox::DragStep(int X, int Y) {
  int NewY =
      dragCoordinate(FDragOrigin.Y, Y, FDragStart.Y, FZoom, DesktopRect.Top, DesktopRect.Bottom);
  int NewX =
      dragCoordinate(FDragOrigin.X, X, FDragStart.X, FZoom, DesktopRect.Left, DesktopRect.Right);
  // DesktopRgn has its origin at the desktop's top-left corner, so screen coordinates are shifted
  // first: with Left at -1920, column -100 is tested as 1820. The bounding rectangle alone is not
  // enough, since monitors of unequal size leave gaps in it.
  if (!PtInRegion(DesktopRgn, checkedSub(NewX, DesktopRect.Left),
                  checkedSub(NewY, DesktopRect.Top))) {
    // Off the monitors: keep to the monitor of the position shown before this step.
    const TRect R = GetMonitorRectAt(FScreenPos);
    NewX = narrow(Clamp(NewX, R.Left, R.Right));
    NewY = narrow(Clamp(NewY, R.Top, R.Bottom));
  }
  SetScreenPos(Point(NewX, NewY));
}

void TZoomBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FIsDragPosition) FDragStart = Point(kNoDrag, kNoDrag);
  inherited::MouseUp(Button, Shift, X, Y);
}

bool IsMouseButtonDown(int Key) {
  // GetAsyncKeyState reports physical buttons, so with swapped buttons the logical left one must
  // be looked up as the right.
  if (GetSystemMetrics(SM_SWAPBUTTON) != 0) {
    if (Key == VK_LBUTTON)
      Key = VK_RBUTTON;
    else if (Key == VK_RBUTTON)
      Key = VK_LBUTTON;
  }
  const WORD State = static_cast<WORD>(GetAsyncKeyState(Key));
  // The top bit means down now. The shift drops the low bit, which can be set by an earlier press:
  // 0x8001 counts as down, 0x0001 does not.
  return (State >> 8) != 0;
}

// ---- desktop monitor map ---------------------------------------------------------------------

TRect DesktopRect;
HRGN DesktopRgn = nullptr;

int MaxOf(std::initializer_list<int> Values) {
  if (Values.size() == 0) throw ERangeError();
  // Starting from the first element rather than zero keeps all-negative lists right: {-1920, -100}
  // gives -100.
  int Result = *Values.begin();
  for (auto It = Values.begin() + 1; It != Values.end(); ++It)
    if (*It > Result) Result = *It;
  return Result;
}

int MinOf(std::initializer_list<int> Values) {
  if (Values.size() == 0) throw ERangeError();
  int Result = *Values.begin();
  for (auto It = Values.begin() + 1; It != Values.end(); ++It)
    if (*It < Result) Result = *It;
  return Result;
}

// A null handle or a failed query yields the zero rectangle, which MonitorEnumProc treats as no
// monitor yet.
TRect GetMonitorRect(HMONITOR Monitor) {
  TRect Result(0, 0, 0, 0);
  if (Monitor == nullptr) return Result;
  MONITORINFO Info{};
  Info.cbSize = sizeof(Info);
  if (GetMonitorInfo(Monitor, &Info)) Result = Info.rcMonitor;
  return Result;
}

HMONITOR NearestMonitor(const TPoint& P) {
  const RECT R{P.X, P.Y, P.X, P.Y};
  // The nearest-monitor flag gives a result even for a point in a gap between monitors.
  return MonitorFromRect(&R, MONITOR_DEFAULTTONEAREST);
}

TRect GetMonitorRectAt(const TPoint& P) { return GetMonitorRect(NearestMonitor(P)); }

namespace {

void mergeMonitor(const TRect& R) {
  DesktopRect.Left = MinOf({DesktopRect.Left, R.Left});
  DesktopRect.Top = MinOf({DesktopRect.Top, R.Top});
  DesktopRect.Right = MaxOf({DesktopRect.Right, R.Right});
  DesktopRect.Bottom = MaxOf({DesktopRect.Bottom, R.Bottom});
  const RECT Bounds = R;
  HRGN Temporary = CreateRectRgnIndirect(&Bounds);
  // CombineRgn copies the shape into DesktopRgn, so the temporary region still has to be deleted
  // here.
  ScopeExit ReleaseTemporary([Temporary] { DeleteObject(Temporary); });
  CombineRgn(DesktopRgn, DesktopRgn, Temporary, RGN_OR);
}

}  // namespace

BOOL MonitorEnumProc(HMONITOR hMonitor, HDC, LPRECT, LPARAM) {
  const TRect R = GetMonitorRect(hMonitor);
  // The first rectangle replaces the zero one instead of merging with it; otherwise a sole monitor
  // starting at column 100 would give a desktop starting at 0.
  if (DesktopRect == TRect(0, 0, 0, 0)) {
    // A first monitor with a zero rectangle left an empty region behind: replace it.
    DeleteObject(DesktopRgn);
    DesktopRect = R;
    const RECT Bounds = R;
    DesktopRgn = CreateRectRgnIndirect(&Bounds);
  } else {
    mergeMonitor(R);
  }
  // Any nonzero result continues the enumeration.
  return -1;
}

void BuildDesktopMap() {
  // The reset must come before the enumeration, whose callback recognises the first monitor by
  // this zero rectangle.
  DesktopRect = Rect(0, 0, 0, 0);
  DeleteObject(DesktopRgn);
  DesktopRgn = nullptr;
  EnumDisplayMonitors(nullptr, nullptr, MonitorEnumProc, 0);
  // Shifted only after all monitors are merged, because the region is built in screen coordinates
  // and the final corner is unknown until then. A Left of -1920 moves it right by 1920.
  OffsetRgn(DesktopRgn, checkedSub(0, DesktopRect.Left), checkedSub(0, DesktopRect.Top));
}

// ---- unit start and stop ---------------------------------------------------------------------

namespace {

// The run time starts the unit before main and stops it after main returns. The platform's
// object table is never destroyed, so releasing the region here stays safe however the
// static objects of other units are torn down; a region the table no longer knows is
// refused, not touched.
struct MyZoomBoxUnit {
  MyZoomBoxUnit() { DesktopRgn = nullptr; }
  ~MyZoomBoxUnit() {
    DeleteObject(DesktopRgn);
    DesktopRgn = nullptr;
  }
  MyZoomBoxUnit(const MyZoomBoxUnit&) = delete;
  MyZoomBoxUnit& operator=(const MyZoomBoxUnit&) = delete;
};

MyZoomBoxUnit unitMyZoomBox;

}  // namespace
