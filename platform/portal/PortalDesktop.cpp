// The portal-backed desktop: the handshake runs on a thread of its own (the dialog may wait
// for a person while the window goes on), its answer and every change of the streams reach
// the GUI thread through an eventfd in the backend's event descriptor, and a retry after the
// sharing ended waits on a timerfd there, so nothing polls.
#include "platform/portal/PortalDesktop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "platform/portal/RestoreToken.h"

namespace platform::portal {

namespace {

void note(const char* line) { std::fprintf(stderr, "magnifier: %s\n", line); }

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

void drain(int fd) {
  std::uint64_t value;
  while (read(fd, &value, sizeof value) == sizeof value) {
  }
}

}  // namespace

PortalDesktop::PortalDesktop(std::unique_ptr<Desktop> x11) : ForwardingDesktop(std::move(x11)) {
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (m_epoll < 0 || m_wakeFd < 0 || m_timerFd < 0)
    throw std::runtime_error("cannot create the screen source's event descriptors");
  watch(m_epoll, ForwardingDesktop::eventFd());
  watch(m_epoll, m_wakeFd);
  watch(m_epoll, m_timerFd);
  m_tokenPath = restoreTokenPath();
  m_lastMonitors = ForwardingDesktop::monitors();
  std::string why;
  if (!PortalSession::reachable(why)) {
    std::fprintf(stderr, "magnifier: no screen-cast portal (%s)\n", why.c_str());
    m_state = SourceState::Unavailable;
    return;
  }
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

void PortalDesktop::startSession() {
  std::string token;
  TokenRead read = readRestoreToken(m_tokenPath, token);
  if (read == TokenRead::Corrupt) {
    note("the saved permission to share the screen could not be read; it is dropped");
    dropRestoreToken(m_tokenPath);
    token.clear();
  }
  if (m_retriedWithoutToken) token.clear();
  m_sentToken = !token.empty();
  m_state = SourceState::Asking;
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
  switch (m_outcome) {
    case PortalOutcome::Granted:
      takeGrant();
      return;
    case PortalOutcome::Refused:
      // A kept permission that led to a refusal stands for nothing any more.
      if (m_sentToken) dropRestoreToken(m_tokenPath);
      note("the screen was not shared");
      m_state = SourceState::Refused;
      sayLimits();
      break;
    case PortalOutcome::Unavailable:
      std::fprintf(stderr, "magnifier: no screen-cast portal (%s)\n", m_session->error().c_str());
      m_state = SourceState::Unavailable;
      sayLimits();
      break;
    case PortalOutcome::Failed:
      std::fprintf(stderr, "magnifier: the screen-cast portal failed: %s\n",
                   m_session->error().c_str());
      if (m_sentToken && !m_retriedWithoutToken) {
        // The kept permission may be what the portal refused: ask once more without it.
        dropRestoreToken(m_tokenPath);
        m_retriedWithoutToken = true;
        m_session.reset();
        startSession();
        return;
      }
      m_state = SourceState::Unavailable;
      sayLimits();
      break;
    case PortalOutcome::Cancelled:
      break;
  }
  m_session.reset();
}

std::string PortalDesktop::sessionNotice() {
  m_announced = true;
  switch (m_state) {
    case SourceState::Refused:
    case SourceState::Unavailable:
      m_saidLimits = true;
      return ForwardingDesktop::sessionNotice();
    case SourceState::Asking:
      // A kept permission usually answers at once, without a dialog.
      return m_sentToken ? std::string() : kWaiting;
    case SourceState::Sharing:
    case SourceState::Retrying:
      return {};
  }
  return {};
}

// What X11 alone allows here, said once: in the notice when it is still to come, else here.
void PortalDesktop::sayLimits() {
  if (!m_announced || m_saidLimits) return;
  m_saidLimits = true;
  std::string notice = ForwardingDesktop::sessionNotice();
  if (!notice.empty()) note(notice.c_str());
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
    std::fprintf(stderr, "magnifier: %s\n", e.what());
    endSession();
    scheduleRetry();
    return;
  }
  m_state = SourceState::Sharing;
  m_retriedWithoutToken = false;
  itimerspec firstPicture{};
  firstPicture.it_value.tv_sec = 5;
  timerfd_settime(m_timerFd, 0, &firstPicture, nullptr);
  if (!m_grant.cursorMetadata && !m_saidNoPointer) {
    m_saidNoPointer = true;
    note(
        "this desktop does not report the pointer to a shared screen: following the pointer "
        "needs a desktop that reports it; drag panning and loupe mode work");
  }
  checkMonitors();
}

void PortalDesktop::streamsEnded() {
  note("the desktop stopped sharing the screen; asking it again");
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

void PortalDesktop::scheduleRetry() {
  m_state = SourceState::Retrying;
  itimerspec when{};
  when.it_value.tv_sec = m_retryDelayMs / 1000;
  when.it_value.tv_nsec = (m_retryDelayMs % 1000) * 1000000L;
  timerfd_settime(m_timerFd, 0, &when, nullptr);
  // Sessions that keep ending are asked for less and less often.
  m_retryDelayMs = std::min(m_retryDelayMs * 2, 60000);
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
  if (fired && m_state == SourceState::Retrying) startSession();
  if (m_workerDone.exchange(false)) finishSession();
  if (!m_screen) return;
  m_screen->lock();
  bool ended = m_screen->ended() || m_sessionClosed;
  bool silent = m_screen->frameCount() == 0;
  m_screen->unlock();
  if (!ended && fired && silent && m_state == SourceState::Sharing) {
    // The first picture comes within milliseconds; a stream can stay paused after its
    // format was agreed.
    note("the desktop's screen stream sent no picture");
    ended = true;
  }
  if (ended) {
    streamsEnded();
    return;
  }
  checkMonitors();
}

void PortalDesktop::setDisplayChangeHandler(std::function<void()> handler) {
  m_displayChange = handler;
  // X's own changes count only while the streams do not say where the monitors are.
  ForwardingDesktop::setDisplayChangeHandler([this, handler] {
    if (handler && !m_screen) handler();
  });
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
    m_screen->unlock();
    if (known) return true;
  }
  return ForwardingDesktop::pointerPosition(x, y);
}

CursorImage PortalDesktop::cursorImage() {
  if (m_screen) {
    m_screen->lock();
    CursorImage image = m_screen->cursorImage();
    m_screen->unlock();
    if (image.serial != 0) return image;
  }
  return ForwardingDesktop::cursorImage();
}

std::uint64_t PortalDesktop::cursorSerial() {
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
