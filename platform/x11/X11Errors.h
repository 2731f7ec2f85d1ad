// Xlib error handling: one process-wide handler that never ends the program, scoped traps for
// errors a call expects, and a clear exit when the connection to the server is lost.
#pragma once

struct _XDisplay;

namespace platform::x11 {

// Installs the error and IO error handlers (idempotent) and the display's exit handler.
void installErrorHandlers(_XDisplay* display);

// Catches the X errors of one display while it lives. failed() makes a round trip first, so
// that every error of the requests sent so far has arrived; caught() does not, for requests
// whose reply already brought their error back.
class ErrorTrap {
 public:
  explicit ErrorTrap(_XDisplay* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  bool failed();
  bool caught() const { return m_errorCode != 0; }
  unsigned char errorCode() const { return m_errorCode; }

  // The handler hands an error to the innermost trap of its display; false: none is active.
  static bool take(_XDisplay* display, unsigned char errorCode);

 private:
  _XDisplay* m_display;
  ErrorTrap* m_outer;
  unsigned char m_errorCode = 0;
};

}  // namespace platform::x11
