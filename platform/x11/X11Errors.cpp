#include "platform/x11/X11Errors.h"

#include <poll.h>
#include <stdlib.h>  // on_exit
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <vector>

#include "platform/x11/X11Headers.h"

namespace platform::x11 {
namespace {

using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);

struct Connection {
  Display* display;
  std::array<WireToError, 256> replaced;  // Xlib's converters, asked first
};

// An open scope: a trap (where its first error goes) or expected errors (sink null).
struct OpenScope {
  Display* display;
  unsigned long first;
  unsigned char* sink;
};

struct SerialRange {
  Display* display;
  unsigned long first;
  unsigned long last;
};

struct Registry {
  std::vector<Connection> connections;
  std::vector<OpenScope> open;     // innermost last
  std::vector<SerialRange> ended;  // scopes that ended before their errors arrived
  XIOErrorHandler replacedIo = nullptr;
};

// Never destroyed: asked while the process exits.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

Connection* findConnection(Display* display) {
  for (Connection& c : registry().connections) {
    if (c.display == display) return &c;
  }
  return nullptr;
}

// Serials wrap around; compares within half the range.
bool serialBefore(unsigned long a, unsigned long b) { return static_cast<long>(a - b) < 0; }

const char* errorName(unsigned char code) {
  static const char* const names[] = {
      "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  return code < std::size(names) ? names[code] : nullptr;
}

// An unexpected error is a bug to see, not a reason to stop the program. Runs with the
// display locked: no Xlib call here.
void report(const XErrorEvent& e) {
  const char* name = errorName(e.error_code);
  char code[16];
  if (!name) {
    std::snprintf(code, sizeof code, "%d", e.error_code);
    name = code;
  }
  std::fprintf(stderr, "magnifier: X error %s (request %d.%d, resource 0x%lx, serial %lu)\n", name,
               e.request_code, e.minor_code, e.resourceid, e.serial);
}

// The scope that sent the failed request: an ended one that still expects it, else the
// innermost open one that was open when the request was sent.
void route(Display* display, const XErrorEvent& e) {
  Registry& r = registry();
  for (const SerialRange& range : r.ended) {
    if (range.display == display && !serialBefore(e.serial, range.first) &&
        !serialBefore(range.last, e.serial)) {
      return;
    }
  }
  for (auto it = r.open.rbegin(); it != r.open.rend(); ++it) {
    if (it->display != display || serialBefore(e.serial, it->first)) continue;
    if (it->sink && *it->sink == 0) *it->sink = e.error_code;
    return;
  }
  report(e);
}

// Xlib's per-connection hook that converts an error from the wire, asked before the
// process-wide handler; false keeps the error from it.
Bool onWireError(Display* display, XErrorEvent* host, xError* wire) {
  Connection* c = findConnection(display);
  if (!c) return True;
  WireToError replaced = c->replaced[host->error_code];
  if (replaced && !replaced(display, host, wire)) return False;
  route(display, *host);
  return False;
}

void closeScope(Display* display, unsigned long first, const unsigned char* sink) {
  Registry& r = registry();
  auto it = std::find_if(r.open.rbegin(), r.open.rend(), [&](const OpenScope& s) {
    return s.display == display && s.first == first && s.sink == sink;
  });
  if (it != r.open.rend()) r.open.erase(std::next(it).base());
  unsigned long next = NextRequest(display);
  unsigned long done = LastKnownRequestProcessed(display);
  if (next == first || !serialBefore(done, next - 1)) return;  // no error of it is to come
  std::erase_if(r.ended, [&](const SerialRange& range) {
    return range.display == display && !serialBefore(done, range.last);
  });
  r.ended.push_back({display, first, next - 1});
}

// write(2) only: this runs inside Xlib's IO error handling or while the process exits.
void sayConnectionLost() {
  static bool said = false;
  if (said) return;
  said = true;
  static const char message[] = "magnifier: the connection to the X server was lost\n";
  ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
  (void)ignored;
}

// _exit(2): static destructors would talk to the dead connection again.
[[noreturn]] void endOnLostConnection() {
  sayConnectionLost();
  _exit(1);
}

int onIoError(Display* display) {
  if (findConnection(display)) endOnLostConnection();
  XIOErrorHandler replaced = registry().replacedIo;
  return replaced ? replaced(display) : 0;
}

void onIoErrorExit(Display*, void*) { endOnLostConnection(); }

// The server's end ahead of any further request: the socket is hung up.
bool hungUp(int fd, int waitMs) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, waitMs) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

// A toolkit whose own connection breaks may end the process before our connection is read
// again (Qt calls exit(1)). The server's end reaches every connection at once, so a failing
// exit with ours hung up is the lost connection: said in our words, and the exit goes on
// with its status. The wait covers the moment between the server closing the toolkit's
// socket and ours.
constexpr int kHangUpWaitMs = 100;

void onProcessExit(int status, void*) {
  if (status == 0) return;
  for (const Connection& c : registry().connections) {
    if (!hungUp(ConnectionNumber(c.display), kHangUpWaitMs)) continue;
    sayConnectionLost();
    return;
  }
}

}  // namespace

void installErrorHandlers(Display* display) {
  if (findConnection(display)) return;
  static bool processHooks = false;
  if (!processHooks) {
    processHooks = true;
    // A write to a connection the server has closed raises SIGPIPE, which would end the
    // program silently before Xlib sees the error; ignored, the write fails and the IO error
    // handler says what happened.
    std::signal(SIGPIPE, SIG_IGN);
    on_exit(onProcessExit, nullptr);
  }
  Connection c{display, {}};
  for (int code = 1; code < 256; ++code)
    c.replaced[code] = XESetWireToError(display, code, onWireError);
  registry().connections.push_back(c);
  reclaimIoErrorHandler();
  // The exit handler (libX11 >= 1.8) is the documented place to end the program instead of
  // Xlib's exit().
  XSetIOErrorExitHandler(display, onIoErrorExit, nullptr);
}

void forgetErrorHandlers(Display* display) {
  Registry& r = registry();
  std::erase_if(r.connections, [&](const Connection& c) { return c.display == display; });
  std::erase_if(r.open, [&](const OpenScope& s) { return s.display == display; });
  std::erase_if(r.ended, [&](const SerialRange& s) { return s.display == display; });
}

void reclaimIoErrorHandler() {
  XIOErrorHandler replaced = XSetIOErrorHandler(onIoError);
  if (replaced != onIoError) registry().replacedIo = replaced;
}

ErrorTrap::ErrorTrap(Display* display) : m_display(display), m_first(NextRequest(display)) {
  registry().open.push_back({display, m_first, &m_errorCode});
}

ErrorTrap::~ErrorTrap() { closeScope(m_display, m_first, &m_errorCode); }

bool ErrorTrap::failed() {
  XSync(m_display, False);
  return m_errorCode != 0;
}

ErrorsExpected::ErrorsExpected(Display* display)
    : m_display(display), m_first(NextRequest(display)) {
  registry().open.push_back({display, m_first, nullptr});
}

ErrorsExpected::~ErrorsExpected() { closeScope(m_display, m_first, nullptr); }

}  // namespace platform::x11
