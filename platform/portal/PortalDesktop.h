// The desktop on a Wayland session whose X root cannot be read: the X11 backend for
// everything X still answers (windows, buttons, layered windows, the pointer until the
// compositor reports it), and the screen, the monitors and the pointer from the desktop's
// ScreenCast portal once the user has granted it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Desktop.h"
#include "platform/portal/PortalSession.h"

namespace platform::portal {

enum class SourceState {
  Asking,       // waiting for the portal's answer (perhaps for the user's dialog)
  Sharing,      // the streams are open
  Refused,      // the user did not share the screen
  Unavailable,  // no ScreenCast portal
  Retrying,     // sharing ended or failed; a new session is tried soon
};

class PortalDesktop final : public Desktop {
 public:
  explicit PortalDesktop(std::unique_ptr<Desktop> x11);
  ~PortalDesktop() override;

  std::string name() const override;
  int rootWidth() override { return m_x11->rootWidth(); }
  int rootHeight() override { return m_x11->rootHeight(); }
  std::vector<MonitorDesc> monitors() override;
  bool capture(int x, int y, const PixelTarget& target, CaptureLayered layered) override;
  bool pointerPosition(int& x, int& y) override;
  CursorImage cursorImage() override;
  std::uint64_t cursorSerial() override;
  std::uint32_t physicalButtons() override { return m_x11->physicalButtons(); }
  bool buttonsSwapped() override { return m_x11->buttonsSwapped(); }
  PixelMemory allocatePixels(std::size_t bytes) override { return m_x11->allocatePixels(bytes); }
  void freePixels(const PixelMemory& memory) override { m_x11->freePixels(memory); }
  void setWindowLayered(std::uintptr_t nativeWindow, bool layered, int alpha) override;
  bool isWindowLayered(std::uintptr_t nativeWindow) override {
    return m_x11->isWindowLayered(nativeWindow);
  }
  bool windowRootOrigin(std::uintptr_t nativeWindow, int& x, int& y) override {
    return m_x11->windowRootOrigin(nativeWindow, x, y);
  }
  bool putToWindow(std::uintptr_t nativeWindow, const PixelSource& src, int srcX, int srcY, int x,
                   int y, int w, int h, const std::vector<RootRect>& clip) override {
    return m_x11->putToWindow(nativeWindow, src, srcX, srcY, x, y, w, h, clip);
  }
  bool putsScaled(long long pixels) override { return m_x11->putsScaled(pixels); }
  bool putScaledToWindow(std::uintptr_t nativeWindow, const PixelSource& src, long long originX,
                         long long originY, int zx, int zy, int x, int y, int w, int h,
                         const std::vector<RootRect>& clip) override {
    return m_x11->putScaledToWindow(nativeWindow, src, originX, originY, zx, zy, x, y, w, h, clip);
  }
  void setDisplayChangeHandler(std::function<void()> handler) override;
  // While the permission is asked for: what the window waits for; without the portal, or
  // refused: what the X11 backend says of a Wayland session.
  std::string sessionNotice() override;
  int eventFd() override { return m_epoll; }
  void processEvents() override;

  SourceState state() const { return m_state; }

 private:
  void startSession();
  void finishSession();
  void endSession();  // stops the watching thread and closes the session
  void takeGrant();
  void streamsEnded();
  void scheduleRetry();
  void checkMonitors();
  void wake();
  void sayLimits();

  std::unique_ptr<Desktop> m_x11;
  std::function<void()> m_displayChange;
  int m_epoll = -1;
  int m_wakeFd = -1;
  int m_timerFd = -1;

  SourceState m_state = SourceState::Asking;
  std::unique_ptr<PortalSession> m_session;
  std::thread m_worker;
  std::atomic<bool> m_workerDone{false};
  std::atomic<bool> m_sessionClosed{false};
  PortalOutcome m_outcome = PortalOutcome::Failed;
  PortalGrant m_grant;
  std::string m_tokenPath;
  bool m_sentToken = false;
  bool m_retriedWithoutToken = false;
  int m_retryDelayMs = 1000;

  std::unique_ptr<PipeWireScreen> m_screen;
  std::vector<MonitorDesc> m_lastMonitors;

  bool m_announced = false;  // sessionNotice() was asked
  bool m_saidLimits = false;
  bool m_saidNoPointer = false;
  bool m_saidLoupe = false;
};

}  // namespace platform::portal
