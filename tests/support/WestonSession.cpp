/*
 * Starts a headless weston with Xwayland and keeps it for as long as the object lives. The
 * constructor works in a fixed order: runtime directory, weston, the display number read from
 * weston's log, then a first client that Xwayland must answer. A failed step leaves its reason in
 * m_error and m_ok false, and the destructor still clears up what was made until then. Commands
 * run later use the display number from the log, so they need a session that started.
 */
#include "support/WestonSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/XvfbSession.h"  // waitFor, spawnShell, endProcess

namespace testsupport {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool haveWeston() {
  return std::system("command -v weston >/dev/null && command -v Xwayland >/dev/null") == 0;
}

WestonSession::WestonSession() {
  // The PID keeps test processes apart and the counter keeps sessions of one process apart: the
  // first session of process 4711 gets the tag "4711-0".
  static std::atomic<int> counter{0};
  std::string tag = std::to_string(getpid()) + "-" + std::to_string(counter++);
  m_runtimeDir = std::string(MAGNIFIER_BINARY_DIR) + "/runtime-weston-" + tag;
  m_socket = "magnifier-test-" + tag;
  // mkdir fails on an existing directory, such as one left by an earlier process with the same
  // PID.
  std::system(("rm -rf '" + m_runtimeDir + "'").c_str());
  if (mkdir(m_runtimeDir.c_str(), 0700) != 0) {
    m_error = "cannot make " + m_runtimeDir;
    return;
  }
  std::string log = m_runtimeDir + "/weston.log";
  // weston starts Xwayland when the first X client connects.
  m_weston = spawnShell("env XDG_RUNTIME_DIR='" + m_runtimeDir +
                            "' weston --no-config --backend=headless-backend.so --use-pixman "
                            "--xwayland --idle-time=0 --socket=" +
                            m_socket,
                        "", log);
  std::regex listening("xserver listening on display (:[0-9]+)");
  bool up = waitFor(
      [&] {
        std::smatch m;
        std::string text = readFile(log);
        if (!std::regex_search(text, m, listening)) return false;
        // The match points into text, so the number is copied out here, before text goes.
        m_display = m[1];
        return true;
      },
      15000);
  if (!up) {
    m_error = "weston did not start Xwayland's listener:\n" + readFile(log);
    return;
  }
  // The first client starts Xwayland; wait until it answers.
  if (!waitFor([&] { return run("xdpyinfo >/dev/null 2>&1") == 0; }, 15000)) {
    m_error = "Xwayland on " + m_display + " does not answer:\n" + readFile(log);
    return;
  }
  m_ok = true;
}

WestonSession::~WestonSession() {
  // Newest first, and weston after them, so the clients end while their server still runs.
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) endProcess(*it, 2000);
  endProcess(m_weston, 2000);
  if (!m_runtimeDir.empty()) std::system(("rm -rf '" + m_runtimeDir + "'").c_str());
}

int WestonSession::run(const std::string& command) const {
  return runOnDisplay(m_display, command);
}

std::string WestonSession::output(const std::string& command) const {
  return outputOnDisplay(m_display, command);
}

pid_t WestonSession::spawn(const std::string& command) {
  pid_t pid = spawnShell(command, m_display, "");
  m_children.push_back(pid);
  return pid;
}

// waitpid gives 0 while the child runs. The first call after its end reaps it, and later calls
// give -1, which also reads as not running.
bool WestonSession::running(pid_t pid) const { return waitpid(pid, nullptr, WNOHANG) == 0; }

}  // namespace testsupport
