// The desktop on a Wayland session, where X clients cannot read the screen: the X11 backend
// for everything X still answers (windows, buttons, layered windows, the pointer until the
// compositor reports it), and the screen, the monitors, the pointer and its shape from the
// desktop's ScreenCast portal once the user has granted it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ForwardingDesktop.h"
#include "platform/portal/PortalSession.h"
#include "platform/portal/RetryPolicy.h"

namespace platform::portal {

enum class SourceState {
  Asking,       // waiting for the portal's answer (perhaps for the user's dialog)
  Sharing,      // the streams are open
  Refused,      // the user did not share the screen
  Unavailable,  // no ScreenCast portal
  Retrying,     // sharing ended or a start failed; a new session is tried soon
};

class PortalDesktop final : public ForwardingDesktop {
 public:
  explicit PortalDesktop(std::unique_ptr<Desktop> x11);
  ~PortalDesktop() override;

  std::string name() const override;  // "x11+portal"
  // The screen: the shared streams' monitors, pictures and pointer once they have them, else
  // the X11 backend's.
  std::vector<MonitorDesc> monitors() override;
  bool capture(int x, int y, const PixelTarget& target, CaptureLayered layered) override;
  // Changes with every picture the streams deliver (the pointer is no part of them).
  std::uint64_t contentStamp(int x, int y, int w, int h, CaptureLayered layered) override;
  bool pointerPosition(int& x, int& y) override;
  CursorImage cursorImage() override;
  std::uint64_t cursorSerial() override;
  // The X11 backend's, with a note the first time a shared screen shows the layered window.
  void setWindowLayered(std::uintptr_t nativeWindow, bool layered, int alpha) override;
  // The streams' monitor changes; X's own only while the streams tell none.
  void setDisplayChangeHandler(std::function<void()> handler) override;
  // While the permission is asked for: what the window waits for; without the portal, or
  // refused: what the X11 backend says of a Wayland session; while the pointer is on a
  // monitor that is not shared: that.
  std::string sessionNotice() override;
  bool sessionNoticeMayChange() override { return true; }
  // The X11 backend's events and the portal's, on one descriptor.
  int eventFd() override { return m_epoll; }
  void processEvents() override;

  // False while the picture comes from a cast of whole monitors, the program's own windows
  // included: nothing behind them can be shown then.
  bool captureLeavesOutOwnWindows() override { return !m_screen; }

  SourceState state() const { return m_state; }

 private:
  // keepToken false: the kept permission is not sent, so the desktop asks the user.
  void startSession(bool keepToken = true);
  void desktopMonitorsChanged();
  void finishSession();
  void endSession();  // stops the watching thread and closes the session
  void takeGrant();
  void streamsEnded(const char* what);
  void scheduleRetry();
  void retryDue();
  void armTimer(std::int64_t ms);
  void checkMonitors();
  void wake();
  std::string sharingNotice() const;
  bool pointerInPicture();
  void tracePointer(int x, int y, std::int64_t arrived, std::uint64_t pictures);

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
  bool m_dialogLikely = false;    // a start with the kept permission has not been answered soon
  bool m_everShared = false;      // a start has worked in this run
  bool m_failedUnshared = false;  // a start failed before any worked
  RetryPolicy m_retry;
  bool m_probePipeWire = false;  // PipeWire answered the program itself at start

  std::unique_ptr<PipeWireScreen> m_screen;
  std::uint64_t m_screens = 0;  // made so far
  // The stamp of the pictures, and the screen and picture count it was given for.
  std::uint64_t m_stamp = 0, m_stampScreen = 0, m_stampFrames = 0;
  std::vector<MonitorDesc> m_lastMonitors;
  std::size_t m_desktopMonitors = 0;  // how many the X server reports

  bool m_saidLoupe = false;
  bool m_saidPointerInPicture = false;  // the pointer switch met pictures that carry the pointer
  bool m_noPicture = false;             // the streams send only the pointer
  std::uint64_t m_embeddedSerial = 0;   // the "no shape to draw" shape's serial
  // MAGNIFIER_TRACE_POINTER set: every new position from the streams goes to stderr.
  bool m_tracePointer = false;
  bool m_tracedAny = false;
  int m_tracedX = 0;
  int m_tracedY = 0;
};

}  // namespace platform::portal
