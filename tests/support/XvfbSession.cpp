/*
 * Starts a private Xvfb, then openbox and picom when asked, and runs shell commands against that
 * display. The constructor waits for each part before it starts the next and sets m_ok only at its
 * end, so a failed step leaves its reason in m_error. Helpers go into m_children and the server's
 * PID into m_server as they start, so the destructor can end them even after a failed start.
 */
#include "support/XvfbSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// X headers last: their macros (Status, None, Bool) break what follows them.
#include <X11/Xlib.h>

namespace testsupport {

pid_t spawnShell(const std::string& command, const std::string& display,
                 const std::string& logPath) {
  pid_t pid = fork();
  if (pid == 0) {
    // A group of its own lets endProcess reach the command's descendants through the negative PID.
    setpgid(0, 0);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
      // Without a log, stderr is kept for diagnostics of the tools under test.
    }
    if (!logPath.empty()) {
      int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
      }
    }
    // The leading exec replaces the shell, so for a simple command the returned PID is the
    // command's own.
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void endProcess(pid_t pid, int graceMs) {
  // Covers the -1 of a failed fork or a server never started: kill(-1) would signal every process
  // this user may signal.
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  // The PID is signalled as well as the group, in case the child has not reached setpgid yet and
  // the group does not exist.
  kill(pid, SIGTERM);
  for (int waited = 0; waited < graceMs; waited += 5) {
    pid_t r = waitpid(pid, nullptr, WNOHANG);
    // A negative result, as for a child already reaped, means there is nothing left to wait for.
    if (r == pid || r < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool compositorRunning(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  // A compositing manager owns this selection while it runs; S0 stands for screen 0.
  Atom cm = XInternAtom(d, "_NET_WM_CM_S0", False);
  bool owned = XGetSelectionOwner(d, cm) != 0;
  XCloseDisplay(d);
  return owned;
}

bool haveXvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

bool waitFor(const std::function<bool()>& cond, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    // The condition is tried before the clock, so it runs at least once even with a timeout of 0.
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

XvfbSession::XvfbSession(const XvfbOptions& options) {
  if (!startServer(options)) return;
  setenv("DISPLAY", m_display.c_str(), 1);
  if (options.windowManager) {
    m_children.push_back(spawnShell("openbox --sm-disable", m_display));
    if (!waitForWindowManager()) {
      m_error = "openbox did not start";
      return;
    }
  }
  if (options.compositor) {
    m_children.push_back(spawnShell(kCompositorCommand, m_display));
    if (!waitFor([&] { return compositorRunning(m_display); }, 10000)) {
      m_error = "picom did not take _NET_WM_CM_S0";
      return;
    }
  }
  m_ok = true;
}

XvfbSession::~XvfbSession() {
  // Newest first: the compositor goes before the window manager, and both before the server they
  // are connected to.
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) endProcess(*it);
  endProcess(m_server);
}

bool XvfbSession::startServer(const XvfbOptions& options) {
  int fds[2];
  if (pipe(fds) != 0) {
    m_error = "pipe failed";
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    std::string screen =
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd,          "-screen", "0",
                                     screen, "-noreset",   "-nolisten", "tcp"};
    for (auto& a : options.extraArgs) args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // With the parent's write end left open, read would not see end of file when Xvfb dies early,
  // and the loop would wait out its 20 seconds.
  close(fds[1]);
  m_server = pid;
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (poll(&p, 1, 100) > 0) {
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      // The number may arrive in pieces, so it is collected up to the newline: "9" and then "9\n"
      // give display ":99".
      number.append(buf, static_cast<size_t>(n));
      if (number.find('\n') != std::string::npos) break;
    }
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    m_error = "Xvfb did not report a display";
    return false;
  }
  m_display = ":" + number;
  return true;
}

namespace {

// openbox sets _NET_SUPPORTING_WM_CHECK before it redirects the root's maps and reads the
// existing windows; a window mapped in between is neither shown nor managed. Ready means: a
// probe window gets WM_STATE, which the window manager sets on the windows it manages.
bool probeManaged(Display* d) {
  // Each attempt maps a fresh window, because one mapped too early stays unmanaged however long it
  // is watched.
  Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom wmState = XInternAtom(d, "WM_STATE", False);
  XMapWindow(d, probe);
  XSync(d, False);
  bool managed = waitFor(
      [&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, rest = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, probe, wmState, 0, 2, False, AnyPropertyType, &type, &format, &count,
                           &rest, &data);
        if (data) XFree(data);
        // The type stays 0 as long as the property does not exist on the window.
        return type != 0;
      },
      500);
  XDestroyWindow(d, probe);
  XSync(d, False);
  return managed;
}

}  // namespace

bool XvfbSession::waitForWindowManager() {
  bool announced = waitFor(
      [&] { return run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window") == 0; },
      10000);
  if (!announced) return false;
  Display* d = XOpenDisplay(m_display.c_str());
  if (!d) return false;
  // Each probe waits up to 500 ms, so the 10 seconds allow about twenty attempts.
  bool ready = waitFor([&] { return probeManaged(d); }, 10000);
  XCloseDisplay(d);
  return ready;
}

int runOnDisplay(const std::string& display, const std::string& command) {
  std::string full = "DISPLAY=" + display + " " + command;
  int status = std::system(full.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string outputOnDisplay(const std::string& display, const std::string& command) {
  std::string full = "DISPLAY=" + display + " " + command;
  std::string result;
  FILE* f = popen(full.c_str(), "r");
  // A failed popen gives the same empty string as a command that prints nothing.
  if (!f) return result;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) result.append(buf.data(), n);
  pclose(f);
  return result;
}

int XvfbSession::run(const std::string& command) const { return runOnDisplay(m_display, command); }

std::string XvfbSession::output(const std::string& command) const {
  return outputOnDisplay(m_display, command);
}

pid_t XvfbSession::spawn(const std::string& command) {
  pid_t pid = spawnShell(command, m_display);
  m_children.push_back(pid);
  return pid;
}

void XvfbSession::stop(pid_t pid) {
  endProcess(pid);
  // The PID is forgotten once reaped: the system may give it to another process, which the
  // destructor would then signal.
  std::erase(m_children, pid);
}

}  // namespace testsupport
