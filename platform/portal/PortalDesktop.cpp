// The portal-backed desktop: the handshake runs on a thread of its own (the dialog may wait
// for a person while the window goes on), its answer and every change of the streams reach
// the GUI thread through an eventfd in the backend's event descriptor, and a retry after the
// sharing ended waits on a timerfd there, so nothing polls.
#include "platform/portal/PortalDesktop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "platform/OutsideText.h"
#include "platform/portal/RestoreToken.h"
#include "platform/portal/ServiceProbe.h"

namespace platform::portal {

namespace {

void note(const char* line) { std::fprintf(stderr, "magnifier: %s\n", line); }

constexpr const char* kNoPointer =
    "This desktop does not tell a shared screen where the pointer is: the view follows the "
    "pointer only while it is over X11 windows here; drag panning and the rest work.";
constexpr const char* kPointerInPicture =
    "The shared screen already shows the pointer: the pointer switch draws no second one.";
constexpr const char* kNoPicture =
    "The desktop sends no picture of the shared screen, only where the pointer is: the view "
    "follows the pointer, and shows X11 windows only.";

constexpr const char* kWaiting =
    "Waiting for the desktop's permission to share the screen: answer its dialog. Until then "
    "only X11 windows can be magnified.";

void watch(int epoll, int fd) {
  if (fd < 0) return;
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = fd;
  epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e);
}

std::int64_t monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

constexpr const char* kPointerAway =
    "The pointer is on a monitor that is not shared with the magnifier: the view shows it "
    "again once the pointer is back on a shared monitor.";

// A kept permission is restored in milliseconds; a start that takes longer waits for a
// person (the permission was revoked, or another program holds it).
constexpr int kRestoreMs = 1500;
// The first picture comes within milliseconds; a stream can stay paused after its format
// was agreed.
constexpr int kFirstPictureMs = 5000;

void drain(int fd) {
  std::uint64_t value;
  while (read(fd, &value, sizeof value) == sizeof value) {
  }
}

}  // namespace

PortalDesktop::PortalDesktop(std::unique_ptr<Desktop> x11)
    : ForwardingDesktop(std::move(x11)), m_retry(monotonicMs) {
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (m_epoll < 0 || m_wakeFd < 0 || m_timerFd < 0)
    throw std::runtime_error("cannot create the screen source's event descriptors");
  watch(m_epoll, ForwardingDesktop::eventFd());
  watch(m_epoll, m_wakeFd);
  watch(m_epoll, m_timerFd);
  m_tokenPath = restoreTokenPath();
  m_tracePointer = std::getenv("MAGNIFIER_TRACE_POINTER") != nullptr;
  m_embeddedSerial = nextCursorSerial();
  m_lastMonitors = ForwardingDesktop::monitors();
  m_desktopMonitors = m_lastMonitors.size();
  std::string why;
  if (!PortalSession::reachable(why)) {
    std::fprintf(stderr, "magnifier: no screen-cast portal (%s)\n", outsideText(why).c_str());
    m_state = SourceState::Unavailable;
    return;
  }
  m_probePipeWire = pipeWireReachable();
  startSession();
}

PortalDesktop::~PortalDesktop() {
  m_screen.reset();
  endSession();
  close(m_timerFd);
  close(m_wakeFd);
  close(m_epoll);
}

std::string PortalDesktop::name() const { return "x11+portal"; }

void PortalDesktop::wake() {
  std::uint64_t one = 1;
  ssize_t n = write(m_wakeFd, &one, sizeof one);
  (void)n;  // a full counter already wakes the GUI thread
}

void PortalDesktop::startSession(bool keepToken) {
  std::string token;
  TokenRead read = readRestoreToken(m_tokenPath, token);
  if (read == TokenRead::Corrupt) {
    note("the saved permission to share the screen could not be read; it is dropped");
    dropRestoreToken(m_tokenPath);
    token.clear();
  }
  if (!keepToken) token.clear();
  m_sentToken = !token.empty();
  m_dialogLikely = false;
  m_state = SourceState::Asking;
  if (m_sentToken) armTimer(kRestoreMs);
  m_grant = PortalGrant{};
  m_session = std::make_unique<PortalSession>();
  m_workerDone = false;
  m_sessionClosed = false;
  m_worker = std::thread([this, token] {
    m_outcome = m_session->start(token, m_grant);
    m_workerDone = true;
    wake();
    // Then the thread watches the session until the desktop closes it or we do.
    if (m_outcome == PortalOutcome::Granted && m_session->waitUntilClosed()) {
      m_sessionClosed = true;
      wake();
    }
  });
}

void PortalDesktop::finishSession() {
  if (m_outcome != PortalOutcome::Granted) m_worker.join();
  armTimer(0);
  if (m_outcome == PortalOutcome::Granted) {
    takeGrant();
    return;
  }
  RetryPolicy::AfterStart after = RetryPolicy::afterStart(m_outcome, m_sentToken);
  if (after.dropToken) dropRestoreToken(m_tokenPath);
  switch (m_outcome) {
    case PortalOutcome::Refused:
      note("the screen was not shared");
      m_state = SourceState::Refused;
      break;
    case PortalOutcome::Unavailable:
      std::fprintf(stderr, "magnifier: no screen-cast portal (%s)\n",
                   outsideText(m_session->error()).c_str());
      m_state = SourceState::Unavailable;
      break;
    case PortalOutcome::Failed:
      if (!m_everShared) m_failedUnshared = true;
      if (m_retry.trouble())
        std::fprintf(stderr, "magnifier: the screen-cast portal failed: %s; trying again\n",
                     outsideText(m_session->error()).c_str());
      break;
    case PortalOutcome::Granted:
    case PortalOutcome::Cancelled:
      break;
  }
  m_session.reset();
  if (after.retry) scheduleRetry();
}

std::string PortalDesktop::sessionNotice() {
  switch (m_state) {
    case SourceState::Refused:
    case SourceState::Unavailable:
      return ForwardingDesktop::sessionNotice();
    case SourceState::Asking:
      // A kept permission usually answers at once, without a dialog.
      if (m_sentToken && !m_dialogLikely)
        return m_failedUnshared ? ForwardingDesktop::sessionNotice() : std::string();
      return kWaiting;
    case SourceState::Sharing:
      if (m_screen) {
        m_screen->lock();
        bool away = m_screen->pointerAway();
        m_screen->unlock();
        if (away) return kPointerAway;
      }
      return sharingNotice();
    case SourceState::Retrying:
      // Until a start has worked once, what X11 alone allows holds while it is tried again.
      return m_failedUnshared ? ForwardingDesktop::sessionNotice() : std::string();
  }
  return {};
}

// What the user must know of the shared screen: the lines that hold, in the order they came.
std::string PortalDesktop::sharingNotice() const {
  std::string text;
  for (const char* line :
       {m_grant.cursorMetadata ? nullptr : kNoPointer,
        m_saidPointerInPicture ? kPointerInPicture : nullptr, m_noPicture ? kNoPicture : nullptr})
    if (line) text += (text.empty() ? "" : " ") + std::string(line);
  return text;
}

void PortalDesktop::takeGrant() {
  if (!m_grant.restoreToken.empty()) {
    if (!writeRestoreToken(m_tokenPath, m_grant.restoreToken))
      note("the permission to share the screen could not be saved for the next start");
  }
  try {
    m_screen = std::make_unique<PipeWireScreen>(m_grant.fd, m_grant.streams, [this] { wake(); });
    ++m_screens;
  } catch (const std::exception& e) {
    if (m_retry.trouble()) std::fprintf(stderr, "magnifier: %s\n", outsideText(e.what()).c_str());
    endSession();
    scheduleRetry();
    return;
  }
  m_state = SourceState::Sharing;
  m_everShared = true;
  m_failedUnshared = false;
  m_noPicture = false;
  armTimer(kFirstPictureMs);
  checkMonitors();
}

// `what`: the first part of the line that says it, once an outage.
void PortalDesktop::streamsEnded(const char* what) {
  std::string reason = m_screen ? m_screen->endReason() : std::string();
  if (m_retry.trouble()) {
    if (reason.empty())
      std::fprintf(stderr, "magnifier: %s; asking it again\n", what);
    else
      std::fprintf(stderr, "magnifier: %s (%s); asking it again\n", what,
                   outsideText(reason).c_str());
  }
  m_screen.reset();
  endSession();
  checkMonitors();
  scheduleRetry();
}

void PortalDesktop::endSession() {
  if (m_session) m_session->cancel();
  if (m_worker.joinable()) m_worker.join();
  m_session.reset();
}

void PortalDesktop::armTimer(std::int64_t ms) {
  itimerspec when{};
  // 0 disarms a timerfd: a due try is armed for the next nanosecond.
  when.it_value.tv_sec = ms / 1000;
  when.it_value.tv_nsec = ms > 0 ? (ms % 1000) * 1000000L : 0;
  timerfd_settime(m_timerFd, 0, &when, nullptr);
}

void PortalDesktop::scheduleRetry() {
  m_state = SourceState::Retrying;
  armTimer(std::max<std::int64_t>(m_retry.untilDue(), 1));
}

// A try is due. While PipeWire or the portal is away (restarting), a session would not come
// from the kept permission: the desktop would ask the user again. So wait until both answer.
void PortalDesktop::retryDue() {
  if (!screenCastServicesReachable(m_probePipeWire)) {
    armTimer(RetryPolicy::kProbeMs);
    return;
  }
  m_retry.started();
  startSession();
}

void PortalDesktop::checkMonitors() {
  std::vector<MonitorDesc> now = monitors();
  bool same = now.size() == m_lastMonitors.size();
  for (std::size_t i = 0; same && i < now.size(); ++i)
    same = now[i].area == m_lastMonitors[i].area && now[i].primary == m_lastMonitors[i].primary;
  m_lastMonitors = std::move(now);
  if (!same && m_displayChange) m_displayChange();
}

void PortalDesktop::processEvents() {
  ForwardingDesktop::processEvents();
  drain(m_wakeFd);
  // Always read, so that an expired timer cannot keep the event descriptor readable.
  std::uint64_t expired = 0;
  bool fired = read(m_timerFd, &expired, sizeof expired) == sizeof expired && expired > 0;
  if (fired && m_state == SourceState::Retrying)
    retryDue();
  else if (fired && m_state == SourceState::Asking)
    m_dialogLikely = true;
  if (m_workerDone.exchange(false)) finishSession();
  if (!m_screen) return;
  m_screen->lock();
  bool ended = m_screen->ended() || m_sessionClosed;
  bool silent = m_screen->frameCount() == 0;
  bool pointerOnly = silent && m_screen->bufferCount() > 0;
  m_screen->unlock();
  if (!silent) m_noPicture = false;
  if (ended) {
    streamsEnded("the desktop stopped sharing the screen");
    return;
  }
  if (fired && silent && m_state == SourceState::Sharing) {
    // A stream that sends only the pointer (KWin's virtual outputs) is alive: kept, and said
    // in the notice.
    if (pointerOnly) {
      m_noPicture = true;
    } else {
      streamsEnded("the desktop's screen stream sent no picture");
      return;
    }
  }
  checkMonitors();
}

void PortalDesktop::setDisplayChangeHandler(std::function<void()> handler) {
  m_displayChange = handler;
  // X's own changes count only while the streams do not say where the monitors are.
  ForwardingDesktop::setDisplayChangeHandler([this, handler] {
    desktopMonitorsChanged();
    if (handler && !m_screen) handler();
  });
}

// A monitor added while the screen is shared is not in the share: the kept permission stands
// for the monitors the user chose before, so the desktop is asked anew, with its dialog.
void PortalDesktop::desktopMonitorsChanged() {
  std::size_t now = ForwardingDesktop::monitors().size();
  bool added = now > m_desktopMonitors;
  m_desktopMonitors = now;
  if (!added || m_state != SourceState::Sharing) return;
  note("a monitor was added; asking the desktop to share the screen again");
  m_screen.reset();
  endSession();
  checkMonitors();
  startSession(false);
}

std::vector<MonitorDesc> PortalDesktop::monitors() {
  if (m_screen) {
    m_screen->lock();
    std::vector<MonitorDesc> streams = m_screen->monitors();
    m_screen->unlock();
    if (!streams.empty()) return streams;
  }
  return ForwardingDesktop::monitors();
}

bool PortalDesktop::capture(int x, int y, const PixelTarget& target, CaptureLayered layered) {
  if (m_screen) {
    m_screen->lock();
    bool any = !m_screen->frames().empty();
    if (any) copyFromFrames(m_screen->frames(), x, y, target);
    m_screen->unlock();
    // A picture again: the outage is over (said here, on every refresh, since pictures wake
    // nobody).
    if (any && m_retry.inOutage()) m_retry.delivered();
    if (any) return true;
  }
  return ForwardingDesktop::capture(x, y, target, layered);
}

std::uint64_t PortalDesktop::contentStamp(int x, int y, int w, int h, CaptureLayered layered) {
  (void)x, (void)y, (void)w, (void)h, (void)layered;
  if (!m_screen) return 0;  // X11 reads, which cannot tell
  m_screen->lock();
  const bool any = !m_screen->frames().empty();
  const std::uint64_t frames = m_screen->frameCount();
  m_screen->unlock();
  if (!any) return 0;
  if (m_stamp == 0 || m_stampScreen != m_screens || m_stampFrames != frames) {
    ++m_stamp;
    m_stampScreen = m_screens;
    m_stampFrames = frames;
  }
  return m_stamp;
}

bool PortalDesktop::pointerPosition(int& x, int& y) {
  if (m_screen) {
    m_screen->lock();
    bool known = m_screen->pointer(x, y);
    std::int64_t arrived = m_screen->pointerArrival();
    std::uint64_t pictures = m_screen->frameCount();
    m_screen->unlock();
    if (known && m_tracePointer) tracePointer(x, y, arrived, pictures);
    if (known) return true;
  }
  return ForwardingDesktop::pointerPosition(x, y);
}

// For the tests' eyes: each new position the program takes from the streams, with when its
// buffer arrived and when the program read it (CLOCK_MONOTONIC, nanoseconds).
void PortalDesktop::tracePointer(int x, int y, std::int64_t arrived, std::uint64_t pictures) {
  if (m_tracedAny && x == m_tracedX && y == m_tracedY) return;
  m_tracedAny = true;
  m_tracedX = x;
  m_tracedY = y;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "magnifier: pointer %d %d arrived %lld read %lld pictures %llu\n", x, y,
               static_cast<long long>(arrived),
               static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
               static_cast<unsigned long long>(pictures));
}

// The pointer switch asks for the shape; where the pictures carry the pointer there is none
// to add.
bool PortalDesktop::pointerInPicture() {
  if (!m_screen || !m_grant.cursorEmbedded) return false;
  m_saidPointerInPicture = true;  // from now on in the notice
  return true;
}

CursorImage PortalDesktop::cursorImage() {
  if (pointerInPicture()) {
    CursorImage none;
    none.serial = m_embeddedSerial;
    return none;
  }
  if (m_screen) {
    m_screen->lock();
    CursorImage image = m_screen->cursorImage();
    m_screen->unlock();
    if (image.serial != 0) return image;
  }
  return ForwardingDesktop::cursorImage();
}

std::uint64_t PortalDesktop::cursorSerial() {
  if (pointerInPicture()) return m_embeddedSerial;
  if (m_screen) {
    m_screen->lock();
    std::uint64_t serial = m_screen->cursorImage().serial;
    m_screen->unlock();
    if (serial != 0) return serial;
  }
  return ForwardingDesktop::cursorSerial();
}

void PortalDesktop::setWindowLayered(std::uintptr_t nativeWindow, bool layered, int alpha) {
  ForwardingDesktop::setWindowLayered(nativeWindow, layered, alpha);
  if (layered && m_screen && !m_saidLoupe) {
    m_saidLoupe = true;
    note(
        "in loupe mode the shared screen also shows the magnifier's own window: no desktop "
        "leaves a window out of a shared monitor");
  }
}

}  // namespace platform::portal
