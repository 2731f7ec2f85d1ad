// The X11 backend of the platform: its own Xlib connection, with the extensions it finds at
// connect time. Declared here without X headers (their macros must not leak); the members
// are split over X11Desktop.cpp (connection, events, layered windows), X11Monitors.cpp and
// X11Pointer.cpp; the capture, the put and shared memory are classes of their own
// (X11Capture, X11Put, X11Shm).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/Session.h"

struct _XDisplay;
union _XEvent;

namespace platform::x11 {

class X11Capture;
class X11Compose;
class X11Damage;
class X11MotionHint;
class X11Put;
class X11Shm;

struct Capabilities {
  bool shm = false;
  bool randr = false;    // any version: its screen-change events
  bool randr15 = false;  // monitors (XRRGetMonitors)
  bool xinerama = false;
  bool xfixes = false;     // cursor images and cursor-change events
  bool composite = false;  // with RENDER: captures that leave layered windows out
  int randrEventBase = -1;
  int xfixesEventBase = -1;
};

class X11Desktop final : public Desktop {
 public:
  explicit X11Desktop(const char* displayName);
  ~X11Desktop() override;

  std::string name() const override;
  int rootWidth() override;
  int rootHeight() override;
  std::vector<MonitorDesc> monitors() override;
  bool capture(int x, int y, const PixelTarget& target, CaptureLayered layered) override;
  std::uint64_t contentStamp(int x, int y, int w, int h, CaptureLayered layered) override;
  bool pointerPosition(int& x, int& y) override;
  CursorImage cursorImage() override;
  std::uint64_t cursorSerial() override;
  std::uint32_t physicalButtons() override;
  bool buttonsSwapped() override;
  PixelMemory allocatePixels(std::size_t bytes) override;
  void freePixels(const PixelMemory& memory) override;
  void setWindowLayered(std::uintptr_t nativeWindow, bool layered, int alpha) override;
  bool isWindowLayered(std::uintptr_t nativeWindow) override;
  bool windowRootOrigin(std::uintptr_t nativeWindow, int& x, int& y) override;
  bool putToWindow(std::uintptr_t nativeWindow, const PixelSource& src, int srcX, int srcY, int x,
                   int y, int w, int h, const std::vector<RootRect>& clip) override;
  bool putsScaled(long long pixels) override;
  bool showsLastPut(std::uintptr_t nativeWindow) override;
  bool putScaledToWindow(std::uintptr_t nativeWindow, const PixelSource& src, long long originX,
                         long long originY, int zx, int zy, int x, int y, int w, int h,
                         const std::vector<RootRect>& clip) override;
  std::string sessionNotice() override;
  // Xft.dpi of the resource database, read anew at each call (X11Resources.cpp).
  int dotsPerInch() override;
  void setDisplayChangeHandler(std::function<void()> handler) override;
  int eventFd() override;
  void processEvents() override;

  bool capturingWithShm() const;
  // How often the pointer's position was asked of the server (for tests).
  std::uint64_t pointerReads() const { return m_pointerReads; }

 private:
  struct DisplayCloser {
    void operator()(_XDisplay* display) const;
  };

  void checkVisual();
  void detectCapabilities();
  void selectEvents();
  void readRootSize();
  SessionSigns sessionSigns();
  bool rootPixelReadable();
  void handleEvent(_XEvent& event);
  // Handles the events already received, without waiting and without a round trip; a
  // display change is then announced by the next processEvents().
  void drainReceived();
  // The same for the events Xlib has already read from the socket, without reading it.
  void drainQueued();
  void refreshMonitors();
  std::vector<MonitorDesc> queryMonitors();
  std::vector<MonitorDesc> randrMonitors();
  std::vector<MonitorDesc> xineramaMonitors();
  void refreshPointerMapping();
  bool queryPointer(int& x, int& y, unsigned int& mask);
  void fetchCursor();
  bool captureClipped(int x, int y, const PixelTarget& target, CaptureLayered layered);

  std::unique_ptr<_XDisplay, DisplayCloser> m_display;
  int m_screen = 0;
  unsigned long m_root = 0;
  Capabilities m_caps;
  int m_rootWidth = 0;
  int m_rootHeight = 0;

  std::vector<MonitorDesc> m_monitors;
  bool m_monitorsStale = false;
  std::string m_sessionNotice;  // what Xwayland does not allow, or ""

  bool m_changePending = false;
  std::function<void()> m_displayChange;

  std::vector<unsigned char> m_pointerMap;  // logical button of physical button n at [n-1]
  bool m_mappingStale = false;

  CursorImage m_cursor;
  bool m_haveCursor = false;
  std::uint64_t m_cursorSerial = 0;
  bool m_serialKnown = false;

  unsigned long m_opacityAtom = 0;
  std::set<std::uintptr_t> m_layered;

  std::unique_ptr<X11Shm> m_shm;  // before its users: they give their segments back to it
  std::unique_ptr<X11Capture> m_capture;
  std::unique_ptr<X11Put> m_put;
  std::unique_ptr<X11Compose> m_compose;    // null without Composite
  std::unique_ptr<X11Damage> m_damage;      // null without DAMAGE
  std::unique_ptr<X11MotionHint> m_motion;  // null without SYNC or an idle counter
  std::uint64_t m_pointerReads = 0;
  bool m_composited = false;  // a compositor ran at the last showsLastPut
  std::chrono::steady_clock::time_point m_compositorChanged{};
};

// Xft.dpi in the text of a resource database, rounded; 96 when it is missing or no number.
int xftDpiOf(const std::string& resources);

}  // namespace platform::x11
