/*
 * Supplies the simulated desktop, the views and the expected pixels that the view tests share. A
 * test installs a desktop first, then creates a view through a host window and compares its
 * picture with values worked out from known patterns. The desktop calls a test's hook before a
 * capture or monitor query goes on, so other events can be slipped into the middle of a render.
 * Pictures are compared with the top byte of each pixel cleared.
 */
#include "ViewFixture.h"

#include <chrono>
#include <memory>

namespace viewtest {

bool HookedSimDesktop::capture(int x, int y, const platform::PixelTarget& target,
                               platform::CaptureLayered layered) {
  if (onCapture) {
    auto hook = onCapture;  // the hook may replace itself
    hook();
  }
  return platform::SimDesktop::capture(x, y, target, layered);
}

std::vector<platform::MonitorDesc> HookedSimDesktop::monitors() {
  if (onMonitors) {
    auto hook = onMonitors;
    hook();
  }
  return platform::SimDesktop::monitors();
}

HookedSimDesktop& installDesktop(int rootWidth, int rootHeight) {
  auto desktop = std::make_unique<HookedSimDesktop>(rootWidth, rootHeight);
  HookedSimDesktop& sim = *desktop;
  // Ownership passes to the platform here, so callers use the returned reference but must not
  // delete it.
  platform::installDesktop(std::move(desktop));
  // The static runs its initialiser once, so later desktops neither initialise the application
  // again nor replace an error handler that a test has set.
  static const bool started = [] {
    Application->Initialize();
    // An escaped error would open a modal dialog: tests record it instead.
    Application->OnException = [](TObject*, const Exception& E) {
      ADD_FAILURE() << "unexpected error: " << E.Message();
    };
    return true;
  }();
  (void)started;
  return sim;
}

// The primary's corner at (1280, 300) is the screen origin, so L spans (-1280, -300) to (0, 724).
void setTwoMonitors(platform::SimDesktop& sim, bool primaryFirst) {
  platform::SimMonitor primary{"P", {1280, 300, 1920, 1080}, true, {}};
  platform::SimMonitor left{"L", {0, 0, 1280, 1024}, false, {}};
  if (primaryFirst)
    sim.setMonitors({primary, left});
  else
    sim.setMonitors({left, primary});
}

// Colours differ from pixel to pixel while y stays below 256: (1, 2) gives 0xFFA01020.
std::uint32_t cursorPixel(int x, int y) {
  return 0xFF000000u | static_cast<std::uint32_t>(0xA00000 + x * 0x1000 + y * 0x10);
}

void setTestCursor(platform::SimDesktop& sim) {
  std::vector<std::uint32_t> argb;
  for (int y = 0; y < kCursorSize; ++y)
    for (int x = 0; x < kCursorSize; ++x) argb.push_back(cursorPixel(x, y));
  sim.setCursorShape(kCursorSize, kCursorSize, kCursorHot, kCursorHot, argb);
  sim.setCursorVisible(true);
}

int liveGdiObjects() {
  return static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
}

testsupport::Image bitmapImage(const TBitmap& bitmap) {
  testsupport::Image image;
  image.width = bitmap.GetWidth();
  image.height = bitmap.GetHeight();
  for (int y = 0; y < image.height; ++y) {
    const std::uint32_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < image.width; ++x) image.pixels.push_back(row[x] & 0x00FFFFFF);
  }
  return image;
}

testsupport::Image zoomPicture(TZoomBox& view) {
  TBitmap copy;
  view.CopyToBitmap(&copy);
  return bitmapImage(copy);
}

ViewHost::ViewHost() {
  auto* form = new TForm(nullptr);
  form->SetClientWidth(400);
  form->SetClientHeight(300);
  m_window = form;
}

// Views have the window as their owner and are deleted with it.
ViewHost::~ViewHost() { delete m_window; }

TZoomBox* ViewHost::newView(int width, int height) {
  auto* view = new TZoomBox(m_window);
  view->SetBounds(0, 0, width, height);
  return view;
}

std::uint32_t Expected::capturePixel(int x, int y) const {
  if (drawCursor) {
    const int cx = x - (cursorX - kCursorHot), cy = y - (cursorY - kCursorHot);
    if (cx >= 0 && cy >= 0 && cx < kCursorSize && cy < kCursorSize)
      return cursorPixel(cx, cy) & 0x00FFFFFF;
  }
  return platform::patternPixel(captureX + x + rootOffsetX, captureY + y + rootOffsetY);
}

// Integer division repeats each source pixel over a square of zoom by zoom: at zoom 2, view pixel
// (5, 3) reads column 2, row 1 of the block.
std::uint32_t Expected::operator()(int x, int y) const {
  return capturePixel(blockX + x / zoom, blockY + y / zoom);
}

void processEventsFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) Application->ProcessMessages();
}

}  // namespace viewtest
