// What the view and main-window tests share: a simulated desktop with a hook into its
// capture, a host window for a zoom view, read access to the view's fields, and pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/SimDesktop.h"
#include "support/XScreen.h"
#include "vcl/Forms.h"
#include "view/myZoomBox.h"

// Read access to the fields of a zoom view.
struct TZoomBoxTestAccess {
  static bool initialized(const TZoomBox& b) { return b.FInitialized; }
  static bool updating(const TZoomBox& b) { return b.FUpdating; }
  static bool inMouseMove(const TZoomBox& b) { return b.FInMouseMove; }
  static TPoint screenPos(const TZoomBox& b) { return b.FScreenPos; }
  static TPoint dragStart(const TZoomBox& b) { return b.FDragStart; }
  static TPoint dragOrigin(const TZoomBox& b) { return b.FDragOrigin; }
  static DWORD rasterOp(const TZoomBox& b) { return b.FRasterOp; }
  static TZoomArea viewArea(const TZoomBox& b) { return b.FViewArea; }
  static TZoomArea sourceArea(const TZoomBox& b) { return b.FSourceArea; }
  static TZoomSize targetArea(const TZoomBox& b) { return b.FTargetArea; }
  static const TBitmap& screenBitmap(const TZoomBox& b) { return *b.FScreenBitmap; }
};
using ZoomAccess = TZoomBoxTestAccess;

namespace viewtest {

// The simulated desktop, with a hook that runs inside every capture (while a refresh renders).
class HookedSimDesktop : public platform::SimDesktop {
 public:
  using platform::SimDesktop::SimDesktop;
  std::function<void()> onCapture;
  std::function<void()> onMonitors;
  bool capture(int x, int y, const platform::PixelTarget& target,
               platform::CaptureLayered layered) override;
  std::vector<platform::MonitorDesc> monitors() override;
};

// Installs a fresh hooked desktop of that root size and starts the application once.
HookedSimDesktop& installDesktop(int rootWidth = 1920, int rootHeight = 1080);

// The two-monitor desktop: primary (0, 0, 1920, 1080) and (-1280, -300, 0, 724) to its left,
// on a 3200x1380 root; in the order given (primary first or second).
void setTwoMonitors(platform::SimDesktop& sim, bool primaryFirst = true);

// A small opaque pointer shape with distinct pixels: 5x5, hot spot (2, 2).
constexpr int kCursorSize = 5;
constexpr int kCursorHot = 2;
std::uint32_t cursorPixel(int x, int y);
void setTestCursor(platform::SimDesktop& sim);

int liveGdiObjects();

// The view's magnified picture as last rendered (through CopyToBitmap).
testsupport::Image zoomPicture(TZoomBox& view);
testsupport::Image bitmapImage(const TBitmap& bitmap);

// A window to hold a zoom view.
class ViewHost {
 public:
  ViewHost();
  ~ViewHost();
  ViewHost(const ViewHost&) = delete;
  ViewHost& operator=(const ViewHost&) = delete;
  TWinControl* window() const { return m_window; }
  // A new view of that size, owned and parented by the host.
  TZoomBox* newView(int width, int height);

 private:
  TWinControl* m_window;
};

// The expected magnified picture: the screen captured from (captureX, captureY) (screen
// coordinates), the pointer drawn with its hot spot at (cursorX, cursorY) of the capture
// when drawCursor, and the block at (blockX, blockY) of the capture enlarged zoom times.
struct Expected {
  int captureX = 0, captureY = 0;
  int blockX = 0, blockY = 0;
  int zoom = 1;
  bool drawCursor = false;
  int cursorX = 0, cursorY = 0;
  int rootOffsetX = 0, rootOffsetY = 0;  // root = screen + offset
  std::uint32_t capturePixel(int x, int y) const;
  std::uint32_t operator()(int x, int y) const;
};

// Runs the application's message loop for about ms milliseconds.
void processEventsFor(int ms);

}  // namespace viewtest
