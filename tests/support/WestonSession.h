// A Wayland session for a test: weston's headless backend with Xwayland, in a runtime
// directory of its own, torn down by PID when the session ends. X clients reach Xwayland on
// display(). Nothing may send input there: XTEST input crashes that Xwayland.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class WestonSession {
 public:
  WestonSession();
  ~WestonSession();
  WestonSession(const WestonSession&) = delete;
  WestonSession& operator=(const WestonSession&) = delete;

  bool ok() const { return m_ok; }
  const std::string& error() const { return m_error; }
  const std::string& display() const { return m_display; }        // Xwayland's, ":N"
  const std::string& socket() const { return m_socket; }          // for WAYLAND_DISPLAY
  const std::string& runtimeDir() const { return m_runtimeDir; }  // for XDG_RUNTIME_DIR

  // A shell command with DISPLAY set to Xwayland: its exit status, its standard output.
  int run(const std::string& command) const;
  std::string output(const std::string& command) const;
  // Starts a command in the background (its own process group); ended with the session.
  pid_t spawn(const std::string& command);
  // Whether a process that spawn() started still runs.
  bool running(pid_t pid) const;

 private:
  bool m_ok = false;
  std::string m_error;
  std::string m_display;
  std::string m_socket;
  std::string m_runtimeDir;
  pid_t m_weston = -1;
  std::vector<pid_t> m_children;
};

// Whether weston and Xwayland are installed.
bool haveWeston();

}  // namespace testsupport
