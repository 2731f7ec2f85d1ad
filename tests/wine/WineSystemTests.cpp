// The Windows program and the system under Wine: a start that fails puts its error on stderr
// and in a message box of the system's (one Wine can show only with a display), and loupe
// mode asks the system to leave the window out of screen captures where the system's version
// has that. What the program asked of the system is read from Wine's relay trace of the
// calls named in the prefix's RelayInclude.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "WineApp.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The argument lists of the calls of one function in a relay trace, in order:
//   0024:Call user32.SetWindowDisplayAffinity(0002004a,00000011) ret=140001728
std::vector<std::string> relayCalls(const std::string& trace, const std::string& function) {
  std::vector<std::string> calls;
  std::istringstream in(trace);
  std::string line, mark = ":Call " + function + "(";
  while (std::getline(in, line)) {
    size_t at = line.find(mark);
    if (at == std::string::npos) continue;
    size_t from = at + mark.size(), to = line.rfind(") ret=");
    if (to != std::string::npos && to >= from) calls.push_back(line.substr(from, to - from));
  }
  return calls;
}

// One word for the shell, whatever quotes the text holds.
std::string shellWord(const std::string& text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// The registry entry that has Wine trace these functions (and only these) under +relay.
std::string relayInclude(const std::string& functions) {
  return "'HKCU\\Software\\Wine\\Debug' /v RelayInclude /t REG_SZ /d '" + functions + "'";
}

wine::Paths pathsOrFail() {
  wine::Paths paths = wine::Paths::fromEnvironment();
  EXPECT_TRUE(paths.complete())
      << "MAGNIFIER_EXE, MAGNIFIER_PROBE and MAGNIFIER_WINE_FOLDER are set by the Windows build's "
         "test run";
  return paths;
}

// The probe's lines in a prefix.
std::vector<wine::ProbeLine> probeIn(const testsupport::XvfbSession& x, const wine::Paths& paths,
                                     const std::string& prefix) {
  return wine::parseProbe(
      x.output(wine::wineEnvOf(prefix) + " wine '" + paths.probe + "' 2>/dev/null"));
}

TEST(WineStartup, WithoutADisplayTheErrorIsOnStderrAndAskedOfAMessageBox) {
  wine::Paths paths = pathsOrFail();
  ASSERT_TRUE(paths.complete());
  testsupport::XvfbSession x;
  ASSERT_TRUE(x.ok()) << x.error();
  std::string prefix = paths.folder + "/prefix-WineStartup-no-display";
  ASSERT_TRUE(wine::makePrefix(x, prefix));
  ASSERT_EQ(0, x.run(wine::wineEnvOf(prefix) + " wine reg add " +
                     relayInclude("user32.MessageBoxW") + " /f >/dev/null 2>&1"));
  // Wine's own words for the failed window creation, in English.
  const std::string message = "Error creating window handle for TForm1: Invalid window handle.";
  struct Case {
    const char* name;
    const char* env;
  } const cases[] = {{"unset", "env -u DISPLAY"}, {"no-server", "env DISPLAY=:4711"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The prefix's processes, the desktop among them, end first: they hold the display they
    // were started with.
    x.run(wine::wineEnvOf(prefix) + " wineserver -k; " + wine::wineEnvOf(prefix) +
          " wineserver -w");
    std::string log = prefix + "/start-" + c.name + ".log";
    int rc = x.run(std::string(c.env) + " LC_ALL=C " + wine::wineEnvOf(prefix, "-all,+relay") +
                   " wine '" + paths.exe + "' >'" + log + "' 2>&1");
    EXPECT_EQ(1, rc);
    std::string trace = readFile(log);
    // The C run time's text mode ends the line with CR LF.
    EXPECT_NE(std::string::npos, trace.find("\nmagnifier: " + message + "\r\n"))
        << relayCalls(trace, "user32.MessageBoxW").size() << " boxes; see " << log;
    // No owner window, the text, the title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND. Wine
    // cannot show it without a display and answers at once.
    std::vector<std::string> boxes = relayCalls(trace, "user32.MessageBoxW");
    ASSERT_EQ(1u, boxes.size()) << "see " << log;
    EXPECT_EQ(0u, boxes[0].find("00000000,")) << boxes[0];
    EXPECT_NE(std::string::npos, boxes[0].find(" L\"" + message + "\",")) << boxes[0];
    EXPECT_NE(std::string::npos, boxes[0].find(" L\"magnifier\",00010010")) << boxes[0];
  }
  x.run(wine::wineEnvOf(prefix) + " wineserver -k");
  if (!::testing::Test::HasFailure()) x.run("rm -rf '" + prefix + "'");
}

TEST(WineStartup, ALayoutThatFailsToLoadShowsItsErrorInAMessageBoxThenExits1) {
  wine::Paths paths = pathsOrFail();
  ASSERT_TRUE(paths.complete());
  testsupport::XvfbOptions o;
  o.windowManager = true;
  testsupport::XvfbSession x(o);
  ASSERT_TRUE(x.ok()) << x.error();
  std::string prefix = paths.folder + "/prefix-WineStartup-layout";
  ASSERT_TRUE(wine::makePrefix(x, prefix));
  // Linked from the library as the magnifier is, with a layout it cannot read.
  std::string exe = paths.probe.substr(0, paths.probe.rfind('/')) + "/broken_layout.exe";
  std::string log = prefix + "/start.log", status = prefix + "/start.status";
  // A shell of its own, as spawn runs its command with exec.
  x.spawn("sh -c " + shellWord(wine::wineEnvOf(prefix) + " wine '" + exe + "' >'" + log +
                               "' 2>&1; echo $? >'" + status + "'"));
  std::string box;
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        box = x.output("xdotool search --onlyvisible --name '^magnifier$' 2>/dev/null | head -n 1");
        return !box.empty();
      },
      60000))
      << "see " << log;
  box.pop_back();  // the line break
  // The title on the X side, the text through the Win32 API from the probe.
  EXPECT_EQ("_NET_WM_NAME(UTF8_STRING) = \"magnifier\"\n",
            x.output("xprop -id " + box + " _NET_WM_NAME"));
  const std::string message = "Invalid property value on layout line 7: a name expected";
  wine::ProbeLine dialog;
  for (const wine::ProbeLine& l : probeIn(x, paths, prefix))
    if (l.at("kind") == "dialog") dialog = l;
  EXPECT_EQ("magnifier", dialog["title"]);
  EXPECT_EQ(message, dialog["text"]);
  x.run("import -window root '" + std::string(MAGNIFIER_BINARY_DIR) + "/wine-startup-error.png'");
  // The program waits for its user: no exit status while the box is up.
  EXPECT_NE(0, x.run("test -e '" + status + "'"));
  x.run("xdotool key Return");  // the box has the focus; OK closes it
  ASSERT_TRUE(testsupport::waitFor([&] { return !readFile(status).empty(); }, 20000));
  EXPECT_EQ("1\n", readFile(status));
  EXPECT_NE(std::string::npos, readFile(log).find("magnifier: " + message + "\r\n"));
  x.run(wine::wineEnvOf(prefix) + " wineserver -k");
  if (!::testing::Test::HasFailure()) x.run("rm -rf '" + prefix + "'");
}

// The system's version as Wine reports it (RtlGetVersion), set in the prefix's registry.
struct LoupeCase {
  const char* name;
  const char* build;
  std::vector<const char*> affinities;  // asked on entering and on leaving loupe mode
};

class WineLoupe : public ::testing::TestWithParam<LoupeCase> {};

TEST_P(WineLoupe, TheWindowIsLayeredAndAsksToBeLeftOutOfCapturesWhereTheSystemHasThat) {
  const LoupeCase& c = GetParam();
  wine::Paths paths = pathsOrFail();
  ASSERT_TRUE(paths.complete());
  testsupport::XvfbOptions o;
  o.width = 1280;
  o.height = 1024;
  o.windowManager = true;
  testsupport::XvfbSession x(o);
  ASSERT_TRUE(x.ok()) << x.error();
  const std::string version = "'HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion' /v ";
  wine::Setup setup;
  setup.registry = {
      version + "CurrentVersion /t REG_SZ /d 10.0",
      version + "CurrentBuild /t REG_SZ /d " + c.build,
      version + "CurrentBuildNumber /t REG_SZ /d " + c.build,
      relayInclude("user32.SetWindowDisplayAffinity;user32.SetLayeredWindowAttributes;"
                   "user32.RedrawWindow")};
  setup.debug = "-all,+relay";
  setup.log = paths.folder + "/loupe-" + c.name + ".log";
  auto app = std::make_unique<wine::WineApp>(x, paths, std::string("WineLoupe-") + c.name, setup);
  ASSERT_TRUE(app->started()) << app->error();
  auto form = [&] {
    for (const wine::ProbeLine& l : app->probe())
      if (l.at("kind") == "form") return l;
    return wine::ProbeLine{};
  };
  wine::ProbeLine f = form();
  ASSERT_EQ("0", f["layered"]);
  const std::string hwnd = f["hwnd"];
  auto traced = [&](const char* function, const std::string& args) {
    for (const std::string& call : relayCalls(readFile(setup.log), function))
      if (call == hwnd + "," + args) return true;
    return false;
  };
  const int loupeX = 8 + 20, loupeY = 156 + 8 + 16 * 4 + 8;  // "ルーペモード"

  app->clickClient(loupeX, loupeY);
  ASSERT_TRUE(testsupport::waitFor([&] { return form()["layered"] == "1"; }, 5000));
  f = form();
  EXPECT_EQ("255", f["alpha"]);
  EXPECT_EQ("2", f["flags"]);  // LWA_ALPHA alone
  x.run("import -window root '" + std::string(MAGNIFIER_BINARY_DIR) + "/wine-loupe-" + c.name +
        ".png'");
  app->clickClient(loupeX, loupeY);
  EXPECT_TRUE(testsupport::waitFor([&] { return form()["layered"] == "0"; }, 5000));
  // Each affinity call comes before the attributes are set (on) and before the window is
  // redrawn (off): once both are in the trace, so are all the affinity calls there will be.
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        return traced("user32.SetLayeredWindowAttributes", "00000000,000000ff,00000002") &&
               traced("user32.RedrawWindow", "00000000,00000000,00000485");
      },
      5000))
      << "see " << setup.log;
  std::vector<std::string> expected;
  for (const char* a : c.affinities) expected.push_back(hwnd + "," + a);
  EXPECT_EQ(expected, relayCalls(readFile(setup.log), "user32.SetWindowDisplayAffinity"));
  app.reset();
  if (!::testing::Test::HasFailure()) x.run("rm -f '" + setup.log + "'");
}

// Windows 10 2004 (build 19041) is the first with WDA_EXCLUDEFROMCAPTURE; 1909 (18363) would
// take its value as WDA_MONITOR.
INSTANTIATE_TEST_SUITE_P(
    Version, WineLoupe,
    ::testing::Values(LoupeCase{"build19041", "19041", {"00000011", "00000000"}},
                      LoupeCase{"build18363", "18363", {}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
