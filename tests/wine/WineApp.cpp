/*
 * Runs the program under Wine by handing shell commands to an Xvfb session. The constructor works
 * in a fixed order: prefix, registry entries, program, window search, then a wait for the window
 * to be on screen; the first step that fails leaves its text in m_error and m_window at 0. Win32
 * state comes from a second Wine program whose printed lines parseProbe turns into maps, while the
 * window's place and caption are asked of the X server.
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
  // A std::string cannot be built from a null pointer; an unset variable thus reads as empty,
  // which complete() tests for.
  return v ? v : "";
}

std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

Paths Paths::fromEnvironment() {
  return {env("MAGNIFIER_EXE"), env("MAGNIFIER_PROBE"), env("MAGNIFIER_WINE_FOLDER")};
}

// The result goes straight before a command. Disabling mscoree and mshtml keeps Wine from offering
// to install Mono and Gecko while it sets up a prefix.
std::string wineEnvOf(const std::string& prefix, const std::string& debug) {
  return "env WINEPREFIX=" + shellQuoted(prefix) + " WINEDEBUG=" + shellQuoted(debug) +
         " WINEDLLOVERRIDES='mscoree=d;mshtml=d'";
}

bool makePrefix(const testsupport::XvfbSession& session, const std::string& prefix) {
  std::string env = wineEnvOf(prefix);
  // Only the parent folder is made here: the first wine command below creates the prefix itself.
  session.run("rm -rf " + shellQuoted(prefix) + " && mkdir -p \"$(dirname " + shellQuoted(prefix) +
              ")\"");
  // Making the prefix takes a while. Its font settings: the layout's font drawn with
  // IPAPGothic, and the message boxes' font (Tahoma) linked to it for the characters it lacks,
  // as a Japanese Windows links its UI fonts.
  return session.run(
             env +
             " wine reg add 'HKCU\\Software\\Wine\\Fonts\\Replacements' /v 'ＭＳ Ｐゴシック'"
             " /t REG_SZ /d IPAPGothic /f >/dev/null 2>&1 && " +
             env +
             " wine reg add 'HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\"
             "FontLink\\SystemLink' /v Tahoma /t REG_MULTI_SZ /d 'ipagp.ttf,IPAPGothic' /f"
             " >/dev/null 2>&1") == 0;
}

WineApp::WineApp(testsupport::XvfbSession& session, const Paths& paths, const std::string& name,
                 const Setup& setup)
    : m_session(session), m_paths(paths), m_prefix(paths.folder + "/prefix-" + name) {
  if (!makePrefix(m_session, m_prefix)) {
    m_error = "could not make the Wine prefix " + m_prefix;
    return;
  }
  for (const std::string& entry : setup.registry) {
    // The entry is pasted in unquoted because it holds several shell words, so the caller quotes
    // its own keys and values.
    if (m_session.run(wineEnv() + " wine reg add " + entry + " /f >/dev/null 2>&1") != 0) {
      m_error = "could not set " + entry;
      return;
    }
  }
  m_pid = m_session.spawn(wineEnvOf(m_prefix, setup.debug) + " wine " + shellQuoted(paths.exe) +
                          " >" + shellQuoted(setup.log) + " 2>&1");
  testsupport::waitFor(
      [&] {
        std::string out = m_session.output("xdotool search --name '倍' 2>/dev/null | head -n 1");
        // The first poll that prints an id ends the wait; strtoul stops at the line break, and 0
        // keeps the search going.
        if (!out.empty()) m_window = std::strtoul(out.c_str(), nullptr, 10);
        return m_window != 0;
      },
      60000);
  if (!m_window) {
    m_error = "the magnifier's window did not appear";
    return;
  }
  // The window can be found by name before it is mapped, and until then xWindow() gives a width of
  // 0. Running out of time here sets no error.
  testsupport::waitFor([&] { return xWindow().width > 0; }, 10000);
}

WineApp::~WineApp() {
  // Ends every process of the prefix before its folder may be removed.
  m_session.run(wineEnv() + " wineserver -k >/dev/null 2>&1");
  if (m_pid > 0) m_session.stop(m_pid);
  // A prefix takes hundreds of megabytes: kept only for a look after a failure.
  if (!::testing::Test::HasFailure()) m_session.run("rm -rf " + shellQuoted(m_prefix));
}

std::string WineApp::wineEnv() const { return wineEnvOf(m_prefix); }

Rect WineApp::xWindow() const {
  Rect r;
  Display* d = XOpenDisplay(m_session.display().c_str());
  if (!d) return r;
  XWindowAttributes a{};
  if (m_window && XGetWindowAttributes(d, m_window, &a) && a.map_state == IsViewable) {
    Window child;
    // The attributes' own x and y are relative to the parent, which can be a window manager's
    // frame, so the window's origin is translated to the root instead.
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

std::vector<ProbeLine> parseProbe(const std::string& out) {
  std::vector<ProbeLine> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // The probe's lines can end in CR LF, and getline takes off only the LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ProbeLine fields;
    std::istringstream words(line);
    std::string word;
    // Creates the entry even for a blank line, so at("kind") cannot throw on a parsed line.
    words >> fields["kind"];
    while (words >> word) {
      auto eq = word.find('=');
      if (eq == std::string::npos) continue;
      std::string key = word.substr(0, eq);
      if (key == "text" || key == "caption") {
        // The rest of the line, spaces included.
        std::string rest;
        // For "text=a b c" the word is "text=a" and the rest " b c", giving "a b c". Such a key
        // has to be the line's last.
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

std::vector<ProbeLine> WineApp::probe(int fontHeight) const {
  return parseProbe(m_session.output(wineEnv() + " wine " + shellQuoted(m_paths.probe) + " " +
                                     std::to_string(fontHeight) + " 2>/dev/null"));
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
    std::sscanf(l.at("client").c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height);
  }
  return r;
}

testsupport::Image WineApp::grabClient(int x, int y, int w, int h) const {
  // Asked anew on each call, at the cost of a probe run, so the grab follows a window that has
  // moved.
  Rect c = client();
  return testsupport::grabRoot(m_session.display(), c.x + x, c.y + y, w, h);
}

void WineApp::clickClient(int x, int y) const {
  Rect c = client();
  m_session.run("xdotool mousemove " + std::to_string(c.x + x) + " " + std::to_string(c.y + y) +
                " sleep 0.1 click 1");
}

}  // namespace wine
