#include "platform/x11/X11Errors.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

namespace platform::x11 {
namespace {

ErrorTrap* g_innermost = nullptr;

int onXError(Display* display, XErrorEvent* event) {
  if (ErrorTrap::take(display, event->error_code)) return 0;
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

}  // namespace platform::x11
