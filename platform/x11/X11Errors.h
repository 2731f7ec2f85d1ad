// X errors of the backend's own connections: taken per connection, before any process-wide
// handler is asked, so that the handlers a toolkit installs later (Qt's xcb platform sets
// Xlib's) neither see them nor take them away; each given to the scope that sent the failed
// request, by sequence number; and a clear exit when the connection to the server is lost.
#pragma once

struct _XDisplay;

namespace platform::x11 {

// Takes the X errors and the end of this connection (idempotent).
void installErrorHandlers(_XDisplay* display);
// Drops what is kept for a connection about to close.
void forgetErrorHandlers(_XDisplay* display);
// Xlib asks its process-wide IO error handler before a connection's own exit handler; a
// toolkit that started after the backend has replaced it. This puts ours back, and ours
// passes every other connection on to the one it replaced. Cheap enough for every turn of
// the message loop, which runs only once the toolkit has started.
void reclaimIoErrorHandler();

// Catches the X errors of the requests sent on one connection while it is open; an error of
// an earlier request that arrives meanwhile is not its own. failed() makes a round trip
// first, so that every error of the requests sent so far has arrived; caught() does not, for
// requests whose reply already brought their error back.
class ErrorTrap {
 public:
  explicit ErrorTrap(_XDisplay* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  bool failed();
  bool caught() const { return m_errorCode != 0; }
  unsigned char errorCode() const { return m_errorCode; }

 private:
  _XDisplay* m_display;
  unsigned long m_first;  // the sequence number of its first request
  unsigned char m_errorCode = 0;
};

// Errors of the requests sent while it lives are expected and dropped whenever they arrive,
// without a round trip: for requests on windows that may vanish at any moment (other
// clients' windows), whose failure only means there is nothing left to draw. The errors of a
// trap that closed before they arrived are dropped the same way.
class ErrorsExpected {
 public:
  explicit ErrorsExpected(_XDisplay* display);
  ~ErrorsExpected();
  ErrorsExpected(const ErrorsExpected&) = delete;
  ErrorsExpected& operator=(const ErrorsExpected&) = delete;

 private:
  _XDisplay* m_display;
  unsigned long m_first;
};

}  // namespace platform::x11
