// The real magnifier on a Wayland session (weston, headless, with Xwayland): it says once, on
// stderr and in a box on its window, that only X11 windows can be magnified there, and runs
// on; also where its screen-cast module is missing or does not load, which it then says in one
// line. No input is sent: XTEST input crashes that Xwayland.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/WestonSession.h"
#include "support/XvfbSession.h"  // waitFor

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

unsigned long firstWindow(const testsupport::WestonSession& w, const std::string& name) {
  std::string out =
      w.output("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null | head -n 1");
  return std::strtoul(out.c_str(), nullptr, 10);
}

enum class Module {
  Beside,     // the build tree's: beside the program
  Installed,  // as cmake --install lays them out
  Missing,    // a copy of the program with no module anywhere near it
  Broken,     // a copy with a file of the module's name that is no module
};

// The program to start: the build's own, or a copy in a folder of the case's name.
std::string programFor(Module module, const std::string& name) {
  std::string built = std::string(MAGNIFIER_BINARY_DIR) + "/ui/magnifier";
  if (module == Module::Beside) return built;
  namespace fs = std::filesystem;
  fs::path dir = fs::path(MAGNIFIER_BINARY_DIR) / ("wayland-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (module == Module::Installed) {
    std::string install = std::string(CMAKE_COMMAND) + " --install '" + MAGNIFIER_BINARY_DIR +
                          "' --prefix '" + dir.string() + "' >/dev/null";
    if (std::system(install.c_str()) != 0) return {};
    return (dir / "bin" / "magnifier").string();
  }
  fs::copy_file(built, dir / "magnifier");
  if (module == Module::Broken) std::ofstream(dir / "magnifier-portal.so") << "not a module\n";
  return (dir / "magnifier").string();
}

std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) lines.push_back(line);
  return lines;
}

bool maps(pid_t pid, const std::string& name) {
  return readFile("/proc/" + std::to_string(pid) + "/maps").find(name) != std::string::npos;
}

TEST(WaylandSession, TellsOnceThatOnlyX11WindowsCanBeMagnifiedAndRunsOn) {
  if (!testsupport::haveWeston()) GTEST_SKIP() << "weston or Xwayland is not installed";
  struct Case {
    const char* name;
    bool waylandDisplay;  // as a session's programs have it; without: only the X side tells
    Module module;
  } cases[] = {{"x-signs-only", false, Module::Beside},
               {"session-environment", true, Module::Beside},
               {"installed", true, Module::Installed},
               {"module-missing", true, Module::Missing},
               {"module-broken", false, Module::Broken}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WestonSession w;
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_NE(std::string::npos, w.output("xrandr --listmonitors").find("XWAYLAND"));

    std::string program = programFor(c.module, c.name);
    ASSERT_FALSE(program.empty()) << "cmake --install failed";
    std::string err = std::string(MAGNIFIER_BINARY_DIR) + "/wayland-" + c.name + "-stderr.txt";
    // A UTF-8 locale whatever the caller's, for the caption xdotool searches (../e2e).
    std::string env = "env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 XDG_RUNTIME_DIR='" +
                      w.runtimeDir() + "'" +
                      (c.waylandDisplay ? " WAYLAND_DISPLAY=" + w.socket() : std::string());
    pid_t app = w.spawn(env + " " + program + " 2>" + err);

    unsigned long window = 0, box = 0;
    ASSERT_TRUE(testsupport::waitFor([&] { return (window = firstWindow(w, "倍")) != 0; }, 20000))
        << "the magnifier's window did not appear:\n"
        << readFile(err);
    ASSERT_TRUE(
        testsupport::waitFor([&] { return (box = firstWindow(w, "^magnifier$")) != 0; }, 10000))
        << "no message box:\n"
        << readFile(err);
    std::ostringstream owner;
    owner << "window id # 0x" << std::hex << window << "\n";
    std::string transientFor = w.output("xprop -id " + std::to_string(box) + " WM_TRANSIENT_FOR");
    EXPECT_NE(std::string::npos, transientFor.find(owner.str()))
        << "the box is not on the window: " << transientFor;
    EXPECT_EQ("2倍",
              w.output("xdotool getwindowname " + std::to_string(window) + " | tr -d '\\n'"));
    std::string said = readFile(err);
    EXPECT_EQ(1u, countOf(said, "On a Wayland session only X11 windows can be magnified")) << said;
    EXPECT_EQ(0u, countOf(said, "X error")) << said;  // the unreadable root is expected
    // The screen-cast module is loaded here, and only here are PipeWire and GIO mapped;
    // without it the program says why in one line.
    bool loads = c.module == Module::Beside || c.module == Module::Installed;
    EXPECT_EQ(loads, maps(app, "/magnifier-portal.so"));
    EXPECT_EQ(loads, maps(app, "libpipewire-0.3.so"));
    EXPECT_EQ(loads, maps(app, "libgio-2.0.so"));
    std::vector<std::string> told = linesWith(said, "screen-cast module");
    ASSERT_EQ(loads ? 0u : 1u, told.size()) << said;
    if (!loads) {
      EXPECT_EQ(0u, told[0].find("magnifier: the screen-cast module could not be loaded (/"))
          << told[0];
      EXPECT_TRUE(told[0].ends_with("); going on with X11 alone")) << told[0];
    }

    // Runs on: the box does not end the program, and its window stays.
    EXPECT_EQ(0, w.run("xprop -id " + std::to_string(window) + " WM_NAME >/dev/null"));
    EXPECT_TRUE(w.running(app));
    EXPECT_EQ(1u, countOf(readFile(err), "On a Wayland session"));
  }
}

}  // namespace
