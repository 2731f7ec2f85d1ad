// A simulated desktop for tests: monitors (negative screen origins included), a desktop image,
// windows over it (layered or not), the pointer with its shape, the physical buttons and the
// swap setting. Everything is in root coordinates, like the Desktop interface; screen(0, 0)
// is the top-left of the primary monitor.
//
//   auto& sim = platform::installSimDesktop(3200, 1380);
//   sim.setMonitors({{"L", {0, 0, 1280, 1024}}, {"P", {1280, 300, 1920, 1080}, true}});
//   sim.fillPattern();                      // every pixel a known function of its root point
//   sim.setPointer(1400, 500);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/SimScene.h"

namespace platform {

class SimDesktop : public Desktop {
 public:
  SimDesktop(int rootWidth, int rootHeight);
  ~SimDesktop() override;

  // ---- set-up -----------------------------------------------------------------------------
  void setMonitors(std::vector<SimMonitor> monitors);  // announces a display change
  void fillPattern();                                  // patternPixel everywhere
  void fill(std::uint32_t color);
  void setPixel(int x, int y, std::uint32_t color);
  std::uint32_t desktopPixel(int x, int y) const;  // the background, windows not included
  // Windows stack bottom to top in the order added. Returns the id.
  std::uintptr_t addWindow(SimWindow window);
  void moveWindow(std::uintptr_t id, int x, int y);
  void removeWindow(std::uintptr_t id);
  std::uint32_t screenPixel(int x, int y, bool includeLayered = true) const;  // composed

  void setPointer(int x, int y);
  void setPointerQueryFails(bool fails);  // pointerPosition() returns false
  // A shape with its hot spot; pixels premultiplied ARGB, width*height.
  void setCursorShape(int width, int height, int xHot, int yHot, std::vector<std::uint32_t> argb);
  void setCursorVisible(bool visible);
  void setButtons(std::uint32_t physicalButtons);
  void setSwapped(bool swapped);
  void setDotsPerInch(int dpi);      // 96 at first
  void setCaptureFails(bool fails);  // capture() reads nothing and returns false

  int captureCount() const;              // captures made so far
  long long capturedPixelCount() const;  // the pixels of the blocks they asked for, in all
  // The last capture: root point, size and whether layered windows were included.
  int lastCaptureX() const;
  int lastCaptureY() const;
  int lastCaptureWidth() const;
  int lastCaptureHeight() const;
  CaptureLayered lastCaptureLayered() const;
  // The PixelTarget token of the last capture (non-zero: it wrote into memory allocated here).
  std::uintptr_t lastCaptureToken() const;
  // How often the pointer's position was asked (pointerPosition()).
  int pointerQueryCount() const;
  // How often the pointer's image was fetched (cursorImage()).
  int cursorImageCount() const;
  // Bitmap memory handed out (allocatePixels) and not freed, in bytes: now, and the most there
  // has been at once since the last resetPixelPeak.
  std::size_t livePixelBytes() const;
  std::size_t peakPixelBytes() const;
  void resetPixelPeak();

  // Puts into native windows (putToWindow) accepted so far, and the pixel they left at (x, y)
  // of a native window (window coordinates): false where no put has reached.
  int putCount() const;
  // Of those, the enlarged ones (putScaledToWindow); and whether they are taken at all (they
  // are at first).
  int scaledPutCount() const;
  void setScaledPuts(bool accepted);
  bool putPixel(std::uintptr_t nativeWindow, int x, int y, std::uint32_t& pixel) const;

  // Runs the display-change handler, as a change of the monitors would.
  void announceDisplayChange();

  // ---- Desktop ------------------------------------------------------------------------------
  std::string name() const override;
  int dotsPerInch() override;
  int rootWidth() override;
  int rootHeight() override;
  std::vector<MonitorDesc> monitors() override;
  bool capture(int x, int y, const PixelTarget& target, CaptureLayered layered) override;
  bool pointerPosition(int& x, int& y) override;
  CursorImage cursorImage() override;
  std::uint64_t cursorSerial() override;
  std::uint32_t physicalButtons() override;
  bool buttonsSwapped() override;
  PixelMemory allocatePixels(std::size_t bytes) override;
  void freePixels(const PixelMemory& memory) override;
  void setWindowLayered(std::uintptr_t nativeWindow, bool layered, int alpha) override;
  bool isWindowLayered(std::uintptr_t nativeWindow) override;
  bool putToWindow(std::uintptr_t nativeWindow, const PixelSource& src, int srcX, int srcY, int x,
                   int y, int w, int h, const std::vector<RootRect>& clip) override;
  bool putsScaled(long long pixels) override;
  bool putScaledToWindow(std::uintptr_t nativeWindow, const PixelSource& src, long long originX,
                         long long originY, int zx, int zy, int x, int y, int w, int h,
                         const std::vector<RootRect>& clip) override;
  void setDisplayChangeHandler(std::function<void()> handler) override;
  int eventFd() override;
  void processEvents() override;

 private:
  struct Impl;
  Impl* m_impl;
};

// Installs a new simulated desktop as the platform's backend and returns it. The desktop
// starts with one monitor covering the root, a black image and a visible 16x16 pointer with
// the hot spot (7, 7) at the root's centre.
SimDesktop& installSimDesktop(int rootWidth = 1920, int rootHeight = 1080);

}  // namespace platform
