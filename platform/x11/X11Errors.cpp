#include "platform/x11/X11Errors.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <vector>

#include "platform/x11/X11Headers.h"

namespace platform::x11 {
namespace {

ErrorTrap* g_innermost = nullptr;

struct SerialRange {
  Display* display;
  unsigned long first;
  unsigned long last;
};

// Ranges of requests whose errors are expected; few at a time, dropped once the server has
// answered past them.
std::vector<SerialRange>& expectedRanges() {
  static std::vector<SerialRange> ranges;
  return ranges;
}

// Serials wrap around; compares within half the range.
bool serialBefore(unsigned long a, unsigned long b) { return static_cast<long>(a - b) < 0; }

int onXError(Display* display, XErrorEvent* event) {
  if (ErrorTrap::take(display, event->error_code)) return 0;
  if (ErrorsExpected::covers(display, event->serial)) return 0;
  // An unexpected error is a bug to see, not a reason to stop the program.
  char text[128] = {};
  XGetErrorText(display, event->error_code, text, sizeof text);
  std::fprintf(stderr, "magnifier: X error %s (request %d.%d, resource 0x%lx)\n", text,
               event->request_code, event->minor_code, event->resourceid);
  return 0;
}

[[noreturn]] void endOnLostConnection() {
  static const char message[] = "magnifier: the connection to the X server was lost\n";
  // write(2) and _exit(2): nothing else is safe here, and static destructors would talk to
  // the dead connection again.
  ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
  (void)ignored;
  _exit(1);
}

int onIoError(Display*) { endOnLostConnection(); }

void onIoErrorExit(Display*, void*) { endOnLostConnection(); }

}  // namespace

void installErrorHandlers(Display* display) {
  // A write to a connection the server has closed raises SIGPIPE, which would end the program
  // silently before Xlib sees the error; ignored, the write fails and the IO error handler
  // below says what happened.
  std::signal(SIGPIPE, SIG_IGN);
  XSetErrorHandler(onXError);
  // The IO error handler replaces Xlib's own message; the exit handler (libX11 >= 1.8) is the
  // documented place to end the program instead of Xlib's exit().
  XSetIOErrorHandler(onIoError);
  XSetIOErrorExitHandler(display, onIoErrorExit, nullptr);
}

ErrorTrap::ErrorTrap(Display* display) : m_display(display), m_outer(g_innermost) {
  g_innermost = this;
}

ErrorTrap::~ErrorTrap() { g_innermost = m_outer; }

bool ErrorTrap::failed() {
  XSync(m_display, False);
  return m_errorCode != 0;
}

bool ErrorTrap::take(Display* display, unsigned char errorCode) {
  for (ErrorTrap* trap = g_innermost; trap; trap = trap->m_outer) {
    if (trap->m_display != display) continue;
    if (trap->m_errorCode == 0) trap->m_errorCode = errorCode;
    return true;
  }
  return false;
}

ErrorsExpected::ErrorsExpected(Display* display)
    : m_display(display), m_first(NextRequest(display)) {}

ErrorsExpected::~ErrorsExpected() {
  unsigned long next = NextRequest(m_display);
  if (next == m_first) return;
  auto& ranges = expectedRanges();
  unsigned long done = LastKnownRequestProcessed(m_display);
  std::erase_if(ranges, [&](const SerialRange& r) {
    return r.display == m_display && serialBefore(r.last, done);
  });
  ranges.push_back({m_display, m_first, next - 1});
}

void ErrorsExpected::forget(Display* display) {
  std::erase_if(expectedRanges(), [&](const SerialRange& r) { return r.display == display; });
}

bool ErrorsExpected::covers(Display* display, unsigned long serial) {
  for (const SerialRange& r : expectedRanges()) {
    if (r.display == display && !serialBefore(serial, r.first) && !serialBefore(r.last, serial)) {
      return true;
    }
  }
  return false;
}

}  // namespace platform::x11
