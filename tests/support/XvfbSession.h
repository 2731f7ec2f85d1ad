// A private X server for a test: Xvfb on a free display (-displayfd), optionally with openbox
// and picom, torn down by PID when the session ends. Sets DISPLAY for the process.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct XvfbOptions {
  int width = 1920;
  int height = 1080;
  bool windowManager = false;          // openbox
  bool compositor = false;             // picom (needs windowManager in practice, not enforced)
  std::vector<std::string> extraArgs;  // passed to Xvfb
};

// The compositor as the tests start it. No configuration file: a developer's own would change
// what it draws, and picom looks for one under HOME and crashes where HOME is unset.
inline constexpr const char* kCompositorCommand =
    "picom --config /dev/null --backend xrender --no-fading-openclose";

class XvfbSession {
 public:
  explicit XvfbSession(const XvfbOptions& options = {});
  ~XvfbSession();
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  bool ok() const { return m_ok; }
  const std::string& error() const { return m_error; }
  const std::string& display() const { return m_display; }  // ":N"
  pid_t serverPid() const { return m_server; }

  // Runs a shell command with DISPLAY set to this server; returns its exit status.
  int run(const std::string& command) const;
  // Runs it and returns its standard output.
  std::string output(const std::string& command) const;
  // Starts a command in the background (its own process group); returns its PID, ended with
  // the session or by stop().
  pid_t spawn(const std::string& command);
  void stop(pid_t pid);

 private:
  bool startServer(const XvfbOptions& options);
  bool waitForWindowManager();
  bool m_ok = false;
  std::string m_error;
  std::string m_display;
  pid_t m_server = -1;
  std::vector<pid_t> m_children;
};

// Starts a shell command in a process group of its own, with DISPLAY set to display (if not
// empty), standard input and output on /dev/null, or both output streams into logPath.
pid_t spawnShell(const std::string& command, const std::string& display,
                 const std::string& logPath = "");
// Ends a process that spawnShell started (its group too): SIGTERM, then SIGKILL after graceMs.
void endProcess(pid_t pid, int graceMs = 1000);

// A shell command run with DISPLAY set to display: its exit status (-1 if it did not exit),
// and its standard output.
int runOnDisplay(const std::string& display, const std::string& command);
std::string outputOnDisplay(const std::string& display, const std::string& command);

// Whether a compositor owns _NET_WM_CM_S0 on that display.
bool compositorRunning(const std::string& display);

// Whether the tools for X tests exist on this machine (Xvfb on PATH).
bool haveXvfb();

// Polls cond every 10 ms until it holds or timeoutMs passes; returns whether it held.
bool waitFor(const std::function<bool()>& cond, int timeoutMs);

}  // namespace testsupport
