// The Windows magnifier.exe under Wine on a test X server: a fresh Wine prefix made for it
// (the layout's font mapped to IPAPGothic there), the program started, its X window found,
// its Win32 state read by the probe program in the same prefix, all of it ended at the end.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/XScreen.h"
#include "support/XvfbSession.h"

namespace wine {

// Where the Windows build put its programs and where prefixes go (the environment of the
// Windows build's test run): empty when not set.
struct Paths {
  std::string exe;     // magnifier.exe
  std::string probe;   // probe.exe
  std::string folder;  // the build folder's place for prefixes and pictures
  static Paths fromEnvironment();
  bool complete() const { return !exe.empty() && !probe.empty() && !folder.empty(); }
};

// One line of the probe's output as key=value pairs (text= takes the rest of the line).
using ProbeLine = std::map<std::string, std::string>;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// What a case sets up in its prefix before the program starts, and how the program runs.
struct Setup {
  // Arguments of `wine reg add`, each run in the new prefix before the program starts.
  std::vector<std::string> registry;
  // WINEDEBUG for the program alone, whose output streams go to log.
  std::string debug = "-all";
  std::string log = "/dev/null";
};

// The words that give a shell command the environment of a prefix, with that WINEDEBUG.
std::string wineEnvOf(const std::string& prefix, const std::string& debug = "-all");
// Makes the prefix anew with the test prefixes' font settings; false when Wine could not.
bool makePrefix(const testsupport::XvfbSession& session, const std::string& prefix);
// The probe's output, a line each.
std::vector<ProbeLine> parseProbe(const std::string& out);

class WineApp {
 public:
  WineApp(testsupport::XvfbSession& session, const Paths& paths, const std::string& name,
          const Setup& setup = {});
  ~WineApp();
  WineApp(const WineApp&) = delete;
  WineApp& operator=(const WineApp&) = delete;

  bool started() const { return m_window != 0; }
  const std::string& error() const { return m_error; }
  unsigned long window() const { return m_window; }
  // The X window of the form: under openbox exactly the client area, without a window
  // manager the frame Wine draws itself.
  Rect xWindow() const;
  std::string caption() const;
  // The probe's lines: "font", "form", then one per control; the text extents in the layout's
  // font at fontHeight.
  std::vector<ProbeLine> probe(int fontHeight = -12) const;
  // What the executable's manifest declares ("manifest" line of the probe).
  ProbeLine probeManifest() const;
  // The form's client area on the screen, as the probe reads it.
  Rect client() const;
  testsupport::Image grabClient(int x, int y, int w, int h) const;
  void clickClient(int x, int y) const;
  // The words that give a shell command this prefix's environment.
  std::string wineEnv() const;
  const std::string& prefix() const { return m_prefix; }

 private:
  testsupport::XvfbSession& m_session;
  Paths m_paths;
  std::string m_prefix;
  std::string m_error;
  pid_t m_pid = -1;
  unsigned long m_window = 0;
};

}  // namespace wine
