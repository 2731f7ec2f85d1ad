/*
 * Runs a Windows program in a Wine prefix of its own and reports what a test can see of it from
 * two sides. The constructor makes the prefix, starts the program and waits for its X window; if a
 * step fails, it leaves a message in m_error and m_window at 0. After that, xWindow() and
 * caption() ask the X server, while probe() and client() start a second program in the same prefix
 * and parse the lines it prints. The prefix path ties these together, since wineEnv() puts it
 * before each Wine command.
 */
#include "WineApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

// X headers last: their macros (Status, None, Bool) break what follows them.
#include <X11/Xlib.h>

namespace wine {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The string must hold no single quote, which would end the quoting early.
std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

Paths Paths::fromEnvironment() {
  return {env("MAGNIFIER_EXE"), env("MAGNIFIER_PROBE"), env("MAGNIFIER_WINE_FOLDER")};
}

WineApp::WineApp(testsupport::XvfbSession& session, const Paths& paths, const std::string& name)
    : m_session(session), m_paths(paths), m_prefix(paths.folder + "/prefix-" + name) {
  // Leftovers of an earlier run go first. Only the parent folder is made here, as Wine fills in
  // the prefix at the first command that uses it.
  m_session.run("rm -rf " + shellQuoted(m_prefix) + " && mkdir -p " + shellQuoted(paths.folder));
  // Making the prefix takes a while. Its font settings: the layout's font drawn with
  // IPAPGothic, and the message boxes' font (Tahoma) linked to it for the characters it lacks,
  // as a Japanese Windows links its UI fonts.
  if (m_session.run(wineEnv() +
                    " wine reg add 'HKCU\\Software\\Wine\\Fonts\\Replacements' /v 'ＭＳ Ｐゴシック'"
                    " /t REG_SZ /d IPAPGothic /f >/dev/null 2>&1 && " +
                    wineEnv() +
                    " wine reg add 'HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\"
                    "FontLink\\SystemLink' /v Tahoma /t REG_MULTI_SZ /d 'ipagp.ttf,IPAPGothic' /f"
                    " >/dev/null 2>&1") != 0) {
    m_error = "could not make the Wine prefix " + m_prefix;
    return;
  }
  m_pid = m_session.spawn(wineEnv() + " wine " + shellQuoted(paths.exe) + " >/dev/null 2>&1");
  testsupport::waitFor(
      [&] {
        std::string out = m_session.output("xdotool search --name '倍' 2>/dev/null | head -n 1");
        // No output, or text that is no number, leaves m_window at 0 and the wait goes on.
        if (!out.empty()) m_window = std::strtoul(out.c_str(), nullptr, 10);
        return m_window != 0;
      },
      60000);
  if (!m_window) {
    m_error = "the magnifier's window did not appear";
    return;
  }
  // The window can be found by name before it is mapped, and xWindow() gives width 0 until it is
  // viewable.
  testsupport::waitFor([&] { return xWindow().width > 0; }, 10000);
}

WineApp::~WineApp() {
  // Ends the prefix's Wine processes before its folder is removed. This also runs after a failed
  // start.
  m_session.run(wineEnv() + " wineserver -k >/dev/null 2>&1");
  if (m_pid > 0) m_session.stop(m_pid);
  // A prefix takes hundreds of megabytes: kept only for a look after a failure.
  if (!::testing::Test::HasFailure()) m_session.run("rm -rf " + shellQuoted(m_prefix));
}

std::string WineApp::wineEnv() const {
  return "env WINEPREFIX=" + shellQuoted(m_prefix) +
         " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=d;mshtml=d'";
}

Rect WineApp::xWindow() const {
  Rect r;
  Display* d = XOpenDisplay(m_session.display().c_str());
  if (!d) return r;
  XWindowAttributes a{};
  if (m_window && XGetWindowAttributes(d, m_window, &a) && a.map_state == IsViewable) {
    Window child;
    // The attributes' own x and y are relative to the parent, which may be a window manager's
    // frame, so the window's (0, 0) is translated to the root.
    XTranslateCoordinates(d, m_window, DefaultRootWindow(d), 0, 0, &r.x, &r.y, &child);
    r.width = a.width;
    r.height = a.height;
  }
  XCloseDisplay(d);
  return r;
}

std::string WineApp::caption() const {
  return m_session.output("xdotool getwindowname " + std::to_string(m_window) +
                          " 2>/dev/null | tr -d '\\n'");
}

namespace {

std::vector<ProbeLine> parseProbe(const std::string& out) {
  std::vector<ProbeLine> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ProbeLine fields;
    std::istringstream words(line);
    std::string word;
    // Creates "kind" even for a blank line, so at("kind") on a parsed line does not throw.
    words >> fields["kind"];
    while (words >> word) {
      auto eq = word.find('=');
      if (eq == std::string::npos) continue;
      std::string key = word.substr(0, eq);
      if (key == "text" || key == "caption") {
        // The rest of the line, spaces included.
        std::string rest;
        // For "text=a b", word is "text=a" and rest is " b", giving "a b".
        std::getline(words, rest);
        fields[key] = word.substr(eq + 1) + rest;
        break;
      }
      fields[key] = word.substr(eq + 1);
    }
    lines.push_back(std::move(fields));
  }
  return lines;
}

}  // namespace

std::vector<ProbeLine> WineApp::probe() const {
  return parseProbe(
      m_session.output(wineEnv() + " wine " + shellQuoted(m_paths.probe) + " 2>/dev/null"));
}

ProbeLine WineApp::probeManifest() const {
  std::vector<ProbeLine> lines =
      parseProbe(m_session.output(wineEnv() + " wine " + shellQuoted(m_paths.probe) + " manifest " +
                                  shellQuoted(m_paths.exe) + " 2>/dev/null"));
  return lines.empty() ? ProbeLine{} : lines.front();
}

Rect WineApp::client() const {
  Rect r;
  for (const ProbeLine& l : probe()) {
    if (l.at("kind") != "form" || !l.count("client")) continue;  // "font" comes first
    // The last two numbers are the client rectangle's right and bottom, which equal its width and
    // height because it starts at (0, 0).
    std::sscanf(l.at("client").c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height);
  }
  return r;
}

testsupport::Image WineApp::grabClient(int x, int y, int w, int h) const {
  // Probed anew at each call, so the grab follows a window that has moved.
  Rect c = client();
  return testsupport::grabRoot(m_session.display(), c.x + x, c.y + y, w, h);
}

void WineApp::clickClient(int x, int y) const {
  Rect c = client();
  m_session.run("xdotool mousemove " + std::to_string(c.x + x) + " " + std::to_string(c.y + y) +
                " sleep 0.1 click 1");
}

}  // namespace wine
