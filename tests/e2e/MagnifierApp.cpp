#include "MagnifierApp.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>

// X headers last: their macros (Status, None, Bool) break what follows them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

MagnifierApp::MagnifierApp(testsupport::XvfbSession& session, const std::string& extraEnv,
                           const std::string& tail)
    : m_session(session) {
  std::string runtime = std::string(MAGNIFIER_BINARY_DIR) + "/runtime";
  // A UTF-8 locale whatever the caller's: in another, Qt writes the legacy WM_NAME, which
  // xdotool searches, in that locale's encoding, and the caption is not found.
  std::string cmd = "env QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=" + runtime + " " +
                    extraEnv + " " + std::string(MAGNIFIER_BINARY_DIR) + "/ui/magnifier " + tail;
  m_session.run("mkdir -p " + runtime + " && chmod 700 " + runtime);
  m_pid = m_session.spawn(cmd);
  testsupport::waitFor(
      [&] {
        std::string out = m_session.output("xdotool search --name '倍' 2>/dev/null | head -n 1");
        if (!out.empty()) m_window = std::strtoul(out.c_str(), nullptr, 10);
        return m_window != 0;
      },
      20000);
  if (m_window) {
    // The window is mapped once its caption is there; wait until it is viewable.
    testsupport::waitFor([&] { return geometry().width > 0; }, 5000);
  }
}

MagnifierApp::~MagnifierApp() {
  if (m_pid > 0) m_session.stop(m_pid);
}

bool MagnifierApp::running() const {
  if (m_pid <= 0) return false;
  // 0 means still running. The call that finds the child ended also reaps it, and its exit status
  // is dropped.
  return waitpid(m_pid, nullptr, WNOHANG) == 0;
}

ClientGeometry MagnifierApp::geometry() const {
  ClientGeometry g;
  Display* d = XOpenDisplay(m_session.display().c_str());
  if (!d) return g;
  XWindowAttributes a{};
  if (m_window && XGetWindowAttributes(d, m_window, &a) && a.map_state == IsViewable) {
    Window child;
    int x = 0, y = 0;
    // The attributes' own x and y are relative to the parent, which can be a window manager's
    // frame.
    XTranslateCoordinates(d, m_window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    g.window = m_window;
    g.rootX = x;
    g.rootY = y;
    g.width = a.width;
    g.height = a.height;
  }
  XCloseDisplay(d);
  return g;
}

std::string MagnifierApp::caption() const {
  return m_session.output("xdotool getwindowname " + std::to_string(m_window) +
                          " 2>/dev/null | tr -d '\\n'");
}

testsupport::Image MagnifierApp::grabClient(int x, int y, int w, int h) const {
  ClientGeometry g = geometry();
  return testsupport::grabRoot(m_session.display(), g.rootX + x, g.rootY + y, w, h);
}

void MagnifierApp::clickClient(int x, int y) const {
  ClientGeometry g = geometry();
  m_session.run("xdotool mousemove " + std::to_string(g.rootX + x) + " " +
                std::to_string(g.rootY + y) + " click 1");
}

}  // namespace e2e
