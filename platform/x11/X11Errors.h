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

// Errors of the requests sent while it lives are expected and dropped whenever they arrive,
// without a round trip: for requests on windows that may vanish at any moment (other
// clients' windows), whose failure only means there is nothing left to draw.
class ErrorsExpected {
 public:
  explicit ErrorsExpected(_XDisplay* display);
  ~ErrorsExpected();
  ErrorsExpected(const ErrorsExpected&) = delete;
  ErrorsExpected& operator=(const ErrorsExpected&) = delete;

  // The handler asks whether an error of this request serial was expected.
  static bool covers(_XDisplay* display, unsigned long serial);
  // Drops what is recorded for a display about to close.
  static void forget(_XDisplay* display);

 private:
  _XDisplay* m_display;
  unsigned long m_first;
};

}  // namespace platform::x11
