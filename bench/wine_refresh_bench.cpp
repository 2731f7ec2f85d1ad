// The Windows program under Wine against the Linux program, on one private screen: the CPU of
// one refresh tick (100 ms) at an 800x600 view, zoom 2. The two take turns, the other one
// stopped, five rounds; the round of median total is reported for each.
//   wine_refresh_bench PATH/magnifier.exe [seconds per turn]
#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcStats.h"
#include "support/XScreen.h"
#include "support/XvfbSession.h"

namespace {

// place() asks for a window 30 pixels wider and 93 taller than this view, so 830x693.
constexpr int kViewW = 800, kViewH = 600;
// Odd, so that the sorted rounds have a middle one: 5 / 2 = 2 is the index of the third of five.
constexpr int kRounds = 5;

using bench::cpuSeconds;

// The wineserver of a prefix: the process of that name (wineserver64 on 64-bit Wine) whose
// environment names the prefix.
pid_t wineserverOf(const std::string& prefix) {
  DIR* dir = opendir("/proc");
  pid_t found = -1;
  // A null dir ends the loop at once, so a failed opendir gives -1, as does a scan without a
  // match.
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    pid_t pid = std::atoi(e->d_name);
    // Names that don't start with a number, such as "self", convert to 0 and are skipped.
    if (pid <= 0) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!(comm >> name) || name.rfind("wineserver", 0) != 0) continue;  // wineserver64 too
    std::ifstream env("/proc/" + std::to_string(pid) + "/environ");
    std::string all((std::istreambuf_iterator<char>(env)), {});
    // The entries of environ end in a zero byte. Searching for it too keeps the prefix "/a/p" from
    // matching a server that runs with "/a/p2".
    if (all.find("WINEPREFIX=" + prefix + '\0') != std::string::npos) found = pid;
  }
  if (dir) closedir(dir);
  return found;
}

// Filled in steps: findWindow() gives the window, place() the pid, and main() the helper. The
// Linux program keeps helper at -1, which turn() counts as no cost.
struct Program {
  std::string name;
  unsigned long window = 0;
  pid_t pid = -1;
  pid_t helper = -1;  // wineserver
};

unsigned long findWindow(const testsupport::XvfbSession& x, const std::string& cls) {
  unsigned long w = 0;
  testsupport::waitFor(
      [&] {
        // Empty output converts to 0, which means the window isn't there yet and the wait goes on.
        // With several matches the last one is taken.
        w = std::strtoul(
            x.output("xdotool search --class '" + cls + "' 2>/dev/null | tail -n 1").c_str(),
            nullptr, 10);
        return w != 0;
      },
      60000);
  return w;
}

// Must run before turn(), which sends its signals to the pid that is read here from the window.
void place(const testsupport::XvfbSession& x, Program& p, int left) {
  std::string id = std::to_string(p.window);
  x.run("xdotool windowmove " + id + " " + std::to_string(left) + " 0 windowsize " + id + " " +
        std::to_string(kViewW + 30) + " " + std::to_string(kViewH + 93));
  p.pid = std::atoi(x.output("xdotool getwindowpid " + id + " 2>/dev/null").c_str());
}

// CPU milliseconds per refresh tick, split by the process that spent them.
struct Cost {
  double program = 0, helper = 0, server = 0;
  double total() const { return program + helper + server; }
};

Cost turn(const Program& self, const Program& other, pid_t server, double seconds) {
  // The other program is stopped before the readings, so that its drawing isn't counted in the X
  // server's share. The pause below lets the switch settle first.
  kill(other.pid, SIGSTOP);
  kill(self.pid, SIGCONT);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double p0 = cpuSeconds(self.pid), h0 = self.helper > 0 ? cpuSeconds(self.helper) : 0,
         s0 = cpuSeconds(server);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double p1 = cpuSeconds(self.pid), h1 = self.helper > 0 ? cpuSeconds(self.helper) : 0,
         s1 = cpuSeconds(server);
  // One tick is 0.1 s, so a turn of 3 s has 30. If the program used 0.06 s of CPU in it, the cost
  // is 0.06 * 1000 / 30 = 2 ms per tick.
  double ticks = seconds / 0.1;
  return {(p1 - p0) * 1000 / ticks, (h1 - h0) * 1000 / ticks, (s1 - s0) * 1000 / ticks};
}

// Picks one whole round by its total, so the printed parts still add up to the printed total.
// Medians taken column by column might not. The vector is a copy because sorting reorders it.
Cost median(std::vector<Cost> c) {
  std::sort(c.begin(), c.end(), [](const Cost& a, const Cost& b) { return a.total() < b.total(); });
  return c[c.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wine_refresh_bench PATH/magnifier.exe [seconds per turn]\n");
    return 2;
  }
  std::string exe = argv[1];
  double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  testsupport::XvfbOptions o;
  // Wide enough for the two windows side by side: 830 pixels each, placed at 0 and at 1000,
  // without overlap.
  o.width = 2000;
  o.height = 1000;
  o.windowManager = true;
  testsupport::XvfbSession x(o);
  if (!x.ok()) {
    std::fprintf(stderr, "wine_refresh_bench: %s\n", x.error().c_str());
    return 1;
  }
  testsupport::paintRootBackground(x.display(), [](int px, int py) {
    return static_cast<std::uint32_t>((px * 7) ^ (py * 13)) & 0xFFFFFF;
  });
  std::string bin = MAGNIFIER_BINARY_DIR;
  std::string prefix = bin + "/wine-bench-prefix";
  std::string wineEnv =
      "env WINEPREFIX='" + prefix + "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=d;mshtml=d'";
  // An interrupted run may have left its prefix behind. Each run starts from a fresh one.
  x.run("rm -rf '" + prefix + "'");
  x.run(wineEnv +
        " wine reg add 'HKCU\\Software\\Wine\\Fonts\\Replacements' /v 'ＭＳ Ｐゴシック'"
        " /t REG_SZ /d IPAPGothic /f >/dev/null 2>&1");

  // The XDG runtime directory has to be accessible to its user alone, hence mode 700.
  x.run("mkdir -p '" + bin + "/runtime' && chmod 700 '" + bin + "/runtime'");
  x.spawn("env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR='" + bin + "/runtime' '" + bin +
          "/ui/magnifier'");
  Program native{"Linux (Qt, X11 layer)"};
  // The anchors matter: without the $ this pattern would also match the class magnifier.exe of the
  // other program.
  native.window = findWindow(x, "^magnifier$");
  x.spawn(wineEnv + " wine '" + exe + "' >/dev/null 2>&1");
  Program windows{"Windows under Wine"};
  windows.window = findWindow(x, "^magnifier\\.exe$");
  if (!native.window || !windows.window) {
    std::fprintf(stderr, "wine_refresh_bench: a program did not start\n");
    x.run(wineEnv + " wineserver -k");
    return 1;
  }
  place(x, native, 0);
  place(x, windows, 1000);
  windows.helper = wineserverOf(prefix);
  // Parks the pointer in the bottom right corner, outside both windows.
  x.run("xdotool mousemove 1999 999");
  std::this_thread::sleep_for(std::chrono::seconds(1));

  std::vector<Cost> lc, wc;
  // Alternating the turns spreads a slow drift in the machine's speed over both programs.
  for (int r = 0; r < kRounds; ++r) {
    lc.push_back(turn(native, windows, x.serverPid(), seconds));
    wc.push_back(turn(windows, native, x.serverPid(), seconds));
  }
  // The last turn leaves the Linux program stopped. Both are set running again before the
  // shutdown.
  kill(native.pid, SIGCONT);
  kill(windows.pid, SIGCONT);
  std::printf("refresh at %dx%d, zoom 2, CPU ms per tick (median of %d turns of %.1f s):\n", kViewW,
              kViewH, kRounds, seconds);
  std::printf("  %-24s %8s %11s %9s %7s\n", "", "program", "wineserver", "X server", "total");
  for (const auto& [p, c] : {std::pair{native, median(lc)}, std::pair{windows, median(wc)}})
    std::printf("  %-24s %8.2f %11.2f %9.2f %7.2f\n", p.name.c_str(), c.program, c.helper, c.server,
                c.total());
  // The server goes first, since it works with files in the prefix that is removed next.
  x.run(wineEnv + " wineserver -k");
  x.run("rm -rf '" + prefix + "'");  // hundreds of megabytes
  return 0;
}
