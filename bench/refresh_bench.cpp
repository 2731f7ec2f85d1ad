// The cost of one whole refresh of the real magnifier (client CPU and X server CPU per tick,
// measured over many ticks under a private Xvfb), set side by side with the reference loop
// (floor, built from the shared perf folder next to the repository), which does the same
// work every 100 ms the fastest known way, capturing the whole view or only the shown block
// (--sub). Also peak memory.
//
// The session is a user's: a window manager (openbox), two clocks that redraw every second
// and the pointer moving at 20 Hz in a small circle, outside the magnifier's window or over
// its view (then, in a reference loop's turn, over that loop's own window, whose block it
// magnifies: each magnifies where the pointer is); the idle cost subtracted is that of the same
// session with the program and the reference loops stopped (the clocks and the pointer going on).
// One more row is a still screen: nothing draws, the pointer rests, no clocks.
//
//   refresh_bench [seconds-per-turn [WxH]]  the refresh against floor (all sizes, or one)
//   refresh_bench hold WxH ZOOM SECONDS [pointer] [over|still]  the program alone (for a
//                                           profiler), PIDs printed; pointer: drawn into the
//                                           view; over: the pointer moves over the view;
//                                           still: it does not move
//   REFRESH_BENCH_PROGRAM=path              measures that build of the program instead
//   refresh_bench loupe [seconds-per-turn]  loupe mode against a plain refresh
//   refresh_bench memory                    what the program keeps resident after resizes and
//                                           zoom 1 (1900x1000)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcStats.h"
#include "support/XScreen.h"
#include "support/XvfbSession.h"

// X headers last: their macros (Status, None, Bool) break what follows them.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of every thread of a process, from the scheduler's nanosecond counters.
using bench::cpuSeconds;

// Forgets the peak so far: from now on VmHWM counts what the process uses from here on.
void resetPeak(pid_t pid) {
  std::ofstream f("/proc/" + std::to_string(pid) + "/clear_refs");
  f << "5";
}

// A line of /proc/PID/status in KiB ("VmHWM:", "VmRSS:"), or 0.
long statusKiB(pid_t pid, const std::string& key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return 0;
}

long peakKiB(pid_t pid) { return statusKiB(pid, "VmHWM:"); }
long residentKiB(pid_t pid) { return statusKiB(pid, "VmRSS:"); }

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

struct Cost {
  double clientMs = 0;
  double serverMs = 0;
};

Cost measure(pid_t client, pid_t server, double seconds) {
  double c0 = cpuSeconds(client), s0 = cpuSeconds(server);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double c1 = cpuSeconds(client), s1 = cpuSeconds(server);
  double ticks = seconds / 0.1;
  return {(c1 - c0) * 1000 / ticks, (s1 - s0) * 1000 / ticks};
}

// The screen of the benchmark: the magnifier's window at (0, 0), the reference loops' windows
// beside and below it, none over another, and the block that is magnified (where the pointer
// moves) in the free corner, so that every put reaches a wholly visible window.
constexpr int kRootWidth = 3900;
constexpr int kRootHeight = 2200;
constexpr int kFloorX = 0, kFloorY = 1150;     // `floor`
constexpr int kSubX = 1950, kSubY = 0;         // `floor --sub`
constexpr int kBlockX = 1950, kBlockY = 1150;  // where the pointer moves, 50 x 50 pixels
constexpr int kMoveRange = 50;

// Where the pointer moves in a row: outside the magnifier's window (in the free corner), over
// its view, or nowhere (it rests in the free corner).
enum class Pointer { Outside, OverView, Still };

// The centre of the pointer's circle.
void pointerCentre(Pointer where, int viewW, int viewH, int& x, int& y) {
  if (where == Pointer::OverView) {
    x = viewW / 2;
    y = viewH / 2;
  } else {
    x = kBlockX + kMoveRange / 2;
    y = kBlockY + kMoveRange / 2;
  }
}

// The pointer mover, in a process of its own: a warp every 50 ms on a circle of 10 pixels
// around (cx, cy), once round a second.
[[noreturn]] void pointerMover(const std::string& display, int cx, int cy) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) _exit(2);
  Window root = DefaultRootWindow(d);
  constexpr int kSteps = 20;
  constexpr int kRadius = 10;
  for (long i = 0;; ++i) {
    const double a = 2 * 3.14159265358979 * static_cast<double>(i % kSteps) / kSteps;
    XWarpPointer(d, 0, root, 0, 0, 0, 0, cx + static_cast<int>(std::lround(kRadius * std::cos(a))),
                 cy + static_cast<int>(std::lround(kRadius * std::sin(a))));
    XFlush(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The pointer mover for a display, as a process of its own (a fresh one: the bench has
// threads, and a forked copy may only exec).
pid_t startMover(const std::string& display, int cx, int cy) {
  pid_t mover = fork();
  if (mover == 0) {
    execl("/proc/self/exe", "refresh_bench", "--mover", display.c_str(), std::to_string(cx).c_str(),
          std::to_string(cy).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return mover;
}

void clickAt(const testsupport::XvfbSession& x, unsigned long win, int px, int py) {
  x.run("xdotool mousemove --window " + std::to_string(win) + " " + std::to_string(px) + " " +
        std::to_string(py) + " click 1");
}

void setZoom(const testsupport::XvfbSession& x, unsigned long win, int w, int h, int zoom) {
  std::string id = std::to_string(win);
  // A click near the slider's bottom end gives it the focus (and a larger zoom); End is zoom
  // 10, each Up one less. Never zoom 1 in a row measured, which reads the whole view: the row's
  // peak would count it.
  clickAt(x, win, w + 15, h - 5);
  x.run("xdotool key --window " + id + " End");
  for (int i = zoom; i < 10; ++i) x.run("xdotool key --window " + id + " Up");
}

// A private screen with a pattern on its root; a user's session has a window manager and,
// unless the screen is to stay still, two clocks that redraw every second, away from every
// window and block measured.
std::unique_ptr<testsupport::XvfbSession> startScreen(bool windowManager, bool clocks) {
  testsupport::XvfbOptions o;
  o.width = kRootWidth;
  o.height = kRootHeight;
  o.windowManager = windowManager;
  auto x = std::make_unique<testsupport::XvfbSession>(o);
  if (!x->ok()) {
    std::fprintf(stderr, "refresh_bench: %s\n", x->error().c_str());
    std::exit(1);
  }
  testsupport::paintRootBackground(x->display(), [](int px, int py) {
    return static_cast<std::uint32_t>((px * 7) ^ (py * 13)) & 0xFFFFFF;
  });
  if (clocks) {
    x->spawn("xclock -update 1 -geometry 120x120+3740+1780");
    x->spawn("xclock -update 1 -geometry 120x120+3740+2040");
  }
  return x;
}

struct Magnifier {
  pid_t launcher = -1;
  pid_t pid = -1;
  unsigned long window = 0;
};

// The program measured: this build's, or the one REFRESH_BENCH_PROGRAM names (another build
// of it, for a before-and-after in one run).
std::string programPath() {
  const char* other = std::getenv("REFRESH_BENCH_PROGRAM");
  return other && *other ? other : std::string(MAGNIFIER_BINARY_DIR) + "/ui/magnifier";
}

// The real program with its window at (0, 0) and a view of w x h; `other`: the window of an
// instance already running, which is not this one.
Magnifier startMagnifier(testsupport::XvfbSession& x, int w, int h, unsigned long other = 0) {
  Magnifier m;
  std::string runtime = std::string(MAGNIFIER_BINARY_DIR) + "/runtime";
  x.run("mkdir -p " + runtime + " && chmod 700 " + runtime);
  m.launcher = x.spawn("env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=" + runtime + " " + programPath());
  testsupport::waitFor(
      [&] {
        std::istringstream ids(x.output("xdotool search --name '倍'"));
        for (unsigned long id = 0; ids >> id;)
          if (id != other) m.window = id;
        return m.window != 0;
      },
      20000);
  if (!m.window) {
    std::fprintf(stderr, "refresh_bench: the magnifier did not start\n");
    std::exit(1);
  }
  std::string id = std::to_string(m.window);
  m.pid = static_cast<pid_t>(std::atoi(x.output("xdotool getwindowpid " + id).c_str()));
  if (m.pid <= 0) m.pid = m.launcher;
  x.run("xdotool windowmove " + id + " 0 0 windowsize " + id + " " + std::to_string(w + 30) + " " +
        std::to_string(h + 93));
  return m;
}

#ifdef MAGNIFIER_FLOOR
// A reference loop with its window moved to (wx, wy). Every loop's window is named "floor";
// the new one is the one not in `known`.
// It magnifies the block at (ax, ay).
pid_t startFloor(testsupport::XvfbSession& x, int w, int h, int zoom, bool sub, int wx, int wy,
                 int ax, int ay, std::vector<std::string>& known) {
  std::string args = std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(zoom) +
                     " --at " + std::to_string(ax) + " " + std::to_string(ay) +
                     (sub ? " --sub" : "");
  pid_t pid = x.spawn(std::string(MAGNIFIER_FLOOR) + " run " + args);
  std::string fresh;
  testsupport::waitFor(
      [&] {
        std::istringstream ids(x.output("xdotool search --name '^floor$'"));
        for (std::string id; ids >> id;)
          if (std::find(known.begin(), known.end(), id) == known.end()) fresh = id;
        return !fresh.empty();
      },
      10000);
  if (fresh.empty()) {
    std::fprintf(stderr, "refresh_bench: the reference loop did not start\n");
    std::exit(1);
  }
  known.push_back(fresh);
  x.run("xdotool windowmove " + fresh + " " + std::to_string(wx) + " " + std::to_string(wy));
  return pid;
}
#endif

struct Size {
  int w, h;
};

// The contestants take turns on the same screen, the others stopped, for kRounds rounds:
// all see the same machine, and the round of median total is each one's figure.
constexpr int kRounds = 5;

// self -1: everyone stopped, for the X server's idle cost (the pointer mover's included).
Cost turn(pid_t self, const std::vector<pid_t>& all, pid_t server, double seconds) {
  for (pid_t p : all)
    if (p != self) kill(p, SIGSTOP);
  if (self > 0) kill(self, SIGCONT);
  // A stopped loop catches up on the periods it missed; that is over well before this.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return measure(self, server, seconds);
}

Cost median(std::vector<Cost> costs) {
  std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) {
    return a.clientMs + a.serverMs < b.clientMs + b.serverMs;
  });
  return costs[costs.size() / 2];
}

struct Row {
  int w, h, zoom;
  Pointer pointer;
  Cost program, floor, sub;
  bool haveFloor;
  long peakKiB, floorPeakKiB;
  long startupPeakKiB = 0;  // before the zoom and the follow switch were set
};

double total(const Cost& c) { return c.clientMs + c.serverMs; }

const char* pointerName(Pointer p) {
  switch (p) {
    case Pointer::Outside:
      return "outside";
    case Pointer::OverView:
      return "over";
    case Pointer::Still:
      return "still";
  }
  return "";
}

Row measureRow(Size s, int zoom, Pointer where, double seconds) {
  const bool still = where == Pointer::Still;
  auto x = startScreen(true, !still);
  Magnifier m = startMagnifier(*x, s.w, s.h);
  setZoom(*x, m.window, s.w, s.h, zoom);
  // "カーソル追従": the fourth switch of the bottom panel; the view then follows the pointer.
  clickAt(*x, m.window, 28, s.h + 56 + 8);
  long startupPeak = peakKiB(m.pid);
  resetPeak(m.pid);
  std::vector<pid_t> all{m.pid};
  Row row{s.w, s.h, zoom, where, {}, {}, {}, false, 0, 0};
#ifdef MAGNIFIER_FLOOR
  // With the pointer over the view, each reference loop has the pointer over its own window in
  // its turn and magnifies the block there, as the program does (the block's corner at the
  // pointer, kept on the screen); else they magnify the free corner the pointer moves in.
  const bool over = where == Pointer::OverView;
  const int subW = (s.w + zoom - 1) / zoom, subH = (s.h + zoom - 1) / zoom;
  const int floorCx = kFloorX + s.w / 2, floorCy = kFloorY + s.h / 2;
  const int subCx = kSubX + s.w / 2, subCy = kSubY + s.h / 2;
  const int blockCx = kBlockX + kMoveRange / 2, blockCy = kBlockY + kMoveRange / 2;
  std::vector<std::string> known;
  pid_t floorPid = startFloor(*x, s.w, s.h, zoom, false, kFloorX, kFloorY,
                              over ? std::min(floorCx, kRootWidth - s.w) : blockCx,
                              over ? std::min(floorCy, kRootHeight - s.h) : blockCy, known);
  pid_t subPid = startFloor(*x, s.w, s.h, zoom, true, kSubX, kSubY,
                            over ? std::min(subCx, kRootWidth - subW) : blockCx,
                            over ? std::min(subCy, kRootHeight - subH) : blockCy, known);
  all.push_back(floorPid);
  all.push_back(subPid);
  row.haveFloor = true;
#endif
  int cx = 0, cy = 0;
  pointerCentre(where, s.w, s.h, cx, cy);
  pid_t mover = -1;
  if (still)
    x->run("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy));
  else
    mover = startMover(x->display(), cx, cy);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<Cost> program, floor, sub;
  auto aboveIdle = [&](Cost c, const Cost& idle) {
    c.serverMs -= idle.serverMs;
    return c;
  };
  // Over the view, the mover goes where the one whose turn it is has its view.
  auto moveTo = [&](int px, int py) {
    if (where != Pointer::OverView) return;
    kill(mover, SIGKILL);
    waitpid(mover, nullptr, 0);
    mover = startMover(x->display(), px, py);
  };
  for (int round = 0; round < kRounds; ++round) {
    moveTo(cx, cy);
    Cost idle = turn(-1, all, x->serverPid(), seconds);
    program.push_back(aboveIdle(turn(m.pid, all, x->serverPid(), seconds), idle));
#ifdef MAGNIFIER_FLOOR
    moveTo(floorCx, floorCy);
    floor.push_back(aboveIdle(turn(floorPid, all, x->serverPid(), seconds), idle));
    moveTo(subCx, subCy);
    sub.push_back(aboveIdle(turn(subPid, all, x->serverPid(), seconds), idle));
#endif
  }
  for (pid_t p : all) kill(p, SIGCONT);
  row.program = median(program);
  row.peakKiB = peakKiB(m.pid);
  row.startupPeakKiB = startupPeak;
#ifdef MAGNIFIER_FLOOR
  row.floor = median(floor);
  row.sub = median(sub);
  row.floorPeakKiB = peakKiB(floorPid);
  x->stop(subPid);
  x->stop(floorPid);
#endif
  if (mover > 0) {
    kill(mover, SIGKILL);
    waitpid(mover, nullptr, 0);
  }
  x->stop(m.launcher);
  return row;
}

void refreshRows(double seconds, const std::vector<Size>& sizes) {
#ifndef MAGNIFIER_FLOOR
  std::printf(
      "refresh_bench: the reference loop (perf/floor.c of the shared folder next to the "
      "repository) was not found at configure time; only the magnifier is measured\n");
#endif
  std::vector<Row> rows;
  for (Size s : sizes)
    for (int zoom : {2, 4}) rows.push_back(measureRow(s, zoom, Pointer::Outside, seconds));
  for (Size s : sizes) {
    if (s.w < 1900) continue;  // the views that fill most of the screen have the pointer over them
    for (int zoom : {2, 4}) rows.push_back(measureRow(s, zoom, Pointer::OverView, seconds));
    rows.push_back(measureRow(s, 2, Pointer::Still, seconds));
  }
  std::printf(
      "total CPU per refresh (client + X server above the idle of the same session), median "
      "of %d turns of %.1f s each; openbox, follow on; pointer: moving at 20 Hz outside the "
      "window or over the view with two clocks redrawing every second, or a still screen\n",
      kRounds, seconds);
  std::printf("%-10s %4s %-7s | %8s %8s %8s | %8s %8s | %8s %8s | %6s %6s %6s\n", "view", "zoom",
              "pointer", "client", "server", "total", "floor", "--sub", "/floor", "/--sub", "peak",
              "start", "floor");
  for (const Row& r : rows) {
    double pt = total(r.program), ft = total(r.floor), st = total(r.sub);
    std::printf(
        "%4dx%-5d %4d %-7s | %8.3f %8.3f %8.3f | %8.3f %8.3f | %8.2f %8.2f | %6.1f %6.1f "
        "%6.1f\n",
        r.w, r.h, r.zoom, pointerName(r.pointer), r.program.clientMs, r.program.serverMs, pt, ft,
        st, ft > 0 ? pt / ft : 0.0, st > 0 ? pt / st : 0.0, mib(r.peakKiB), mib(r.startupPeakKiB),
        mib(r.floorPeakKiB));
  }
  std::printf(
      "(ms per refresh; floor and --sub: the reference loop capturing the whole view or only "
      "the shown block; peak: the magnifier's peak resident memory in MiB while measured, "
      "start: before its zoom was set, floor: the reference loop's)\n");
  std::printf("\n%-10s %4s %-7s | %8s %8s | %8s %8s | %8s %8s\n", "view", "zoom", "pointer",
              "client", "server", "floor c", "floor s", "--sub c", "--sub s");
  for (const Row& r : rows) {
    std::printf("%4dx%-5d %4d %-7s | %8.3f %8.3f | %8.3f %8.3f | %8.3f %8.3f\n", r.w, r.h, r.zoom,
                pointerName(r.pointer), r.program.clientMs, r.program.serverMs, r.floor.clientMs,
                r.floor.serverMs, r.sub.clientMs, r.sub.serverMs);
  }
}

// Loupe mode against a plain refresh of an 800x600 view at zoom 2, with other windows on the
// screen: two instances take turns, one plain (follow off: it reads the block at (0, 0), over
// the windows), one in loupe mode over the windows (which composes them without itself).
void loupeRows(double seconds) {
  std::printf("%-8s | %8s %8s %8s | %8s %8s %8s | %6s\n", "windows", "client", "server", "plain",
              "client", "server", "loupe", "ratio");
  for (int count : {1, 5, 20}) {
    auto x = startScreen(false, false);
    std::vector<std::unique_ptr<testsupport::PatternWindow>> windows;
    for (int i = 0; i < count; ++i) {
      int wx = 40 + (i % 5) * 220, wy = 60 + (i / 5) * 170;
      windows.push_back(std::make_unique<testsupport::PatternWindow>(
          x->display(), wx, wy, 300, 200,
          [i](int px, int py) {
            return static_cast<std::uint32_t>(px * 3 + py * 5 + i * 977) & 0xFFFFFF;
          },
          "window " + std::to_string(i)));
    }
    Magnifier plain = startMagnifier(*x, 800, 600);
    x->run("xdotool windowmove " + std::to_string(plain.window) + " 1300 1200");
    Magnifier loupe = startMagnifier(*x, 800, 600, plain.window);
    x->run("xdotool windowmove " + std::to_string(loupe.window) + " 100 100");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // "ルーペモード": the fifth switch of the bottom panel.
    x->run("xdotool mousemove --window " + std::to_string(loupe.window) + " 28 " +
           std::to_string(600 + 72 + 8) + " click 1 mousemove 3000 1300");
    // Loupe mode makes the window layered, which X11 shows as an opacity property.
    bool layered = testsupport::waitFor(
        [&] {
          return x->output("xprop -id " + std::to_string(loupe.window) + " _NET_WM_WINDOW_OPACITY")
                     .find(" = ") != std::string::npos;
        },
        5000);
    if (!layered) {
      std::fprintf(stderr, "refresh_bench: loupe mode did not come on\n");
      std::exit(1);
    }
    std::vector<pid_t> all{plain.pid, loupe.pid};
    std::vector<Cost> plainCosts, loupeCosts;
    for (int round = 0; round < kRounds; ++round) {
      Cost idle = turn(-1, all, x->serverPid(), seconds);
      Cost p = turn(plain.pid, all, x->serverPid(), seconds);
      Cost l = turn(loupe.pid, all, x->serverPid(), seconds);
      p.serverMs -= idle.serverMs;
      l.serverMs -= idle.serverMs;
      plainCosts.push_back(p);
      loupeCosts.push_back(l);
    }
    for (pid_t pid : all) kill(pid, SIGCONT);
    x->stop(loupe.launcher);
    x->stop(plain.launcher);
    Cost p = median(plainCosts), l = median(loupeCosts);
    std::printf("%8d | %8.3f %8.3f %8.3f | %8.3f %8.3f %8.3f | %6.2f\n", count, p.clientMs,
                p.serverMs, total(p), l.clientMs, l.serverMs, total(l),
                total(p) > 0 ? total(l) / total(p) : 0.0);
  }
  std::printf("(ms per refresh, client + X server above its idle, median of %d turns of %.1f s)\n",
              kRounds, seconds);
}

// What the program keeps resident with a 1900x1000 view at zoom 2: just started, after its
// window has taken 30 other sizes and come back (as when a user drags its edge), and after the
// zoom has been 1 (which reads and writes the whole view) and is 2 again.
void memoryRows() {
  auto x = startScreen(true, false);
  const int w = 1900, h = 1000;
  Magnifier m = startMagnifier(*x, w, h);
  const std::string id = std::to_string(m.window);
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); };
  auto row = [&](const char* what) {
    std::printf("%-44s | %8.1f %8.1f\n", what, mib(residentKiB(m.pid)), mib(peakKiB(m.pid)));
    std::fflush(stdout);
  };
  std::printf("%-44s | %8s %8s\n", "1900x1000, zoom 2", "resident", "peak");
  settle();
  row("started");
  for (int i = 1; i <= 30; ++i) {
    x->run("xdotool windowsize " + id + " " + std::to_string(300 + i * 53) + " " +
           std::to_string(200 + i * 29));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  x->run("xdotool windowsize " + id + " " + std::to_string(w + 30) + " " + std::to_string(h + 93));
  settle();
  row("after 30 other sizes");
  setZoom(*x, m.window, w, h, 1);
  settle();
  row("at zoom 1");
  x->run("xdotool key --window " + id + " Down");
  settle();
  row("at zoom 2 again");
  std::printf("(MiB; resident: VmRSS now, peak: VmHWM since the start)\n");
  x->stop(m.launcher);
}

}  // namespace

// The magnifier alone at one size and zoom, following the pointer, for a profiler.
void hold(Size s, int zoom, double seconds, bool pointer, Pointer where) {
  auto x = startScreen(true, where != Pointer::Still);
  Magnifier m = startMagnifier(*x, s.w, s.h);
  setZoom(*x, m.window, s.w, s.h, zoom);
  clickAt(*x, m.window, 28, s.h + 56 + 8);
  // "マウスカーソル": the third switch; the pointer is drawn into the view.
  if (pointer) clickAt(*x, m.window, 28, s.h + 40 + 8);
  resetPeak(m.pid);
  int cx = 0, cy = 0;
  pointerCentre(where, s.w, s.h, cx, cy);
  pid_t mover = -1;
  if (where == Pointer::Still)
    x->run("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy));
  else
    mover = startMover(x->display(), cx, cy);
  std::printf("magnifier %d server %d display %s\n", m.pid, x->serverPid(), x->display().c_str());
  std::fflush(stdout);
  Cost c = measure(m.pid, x->serverPid(), seconds);
  std::printf("client %.3f ms server %.3f ms per refresh, peak %.1f MiB\n", c.clientMs, c.serverMs,
              mib(peakKiB(m.pid)));
  if (mover > 0) {
    kill(mover, SIGKILL);
    waitpid(mover, nullptr, 0);
  }
  x->stop(m.launcher);
}

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--mover")
    pointerMover(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc >= 5 && argc <= 7 && std::string(argv[1]) == "hold") {
    Size one{};
    std::sscanf(argv[2], "%dx%d", &one.w, &one.h);
    bool pointer = false;
    Pointer where = Pointer::Outside;
    for (int i = 5; i < argc; ++i) {
      std::string a = argv[i];
      if (a == "pointer") pointer = true;
      if (a == "over") where = Pointer::OverView;
      if (a == "still") where = Pointer::Still;
    }
    hold(one, std::atoi(argv[3]), std::atof(argv[4]), pointer, where);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "memory") {
    memoryRows();
    return 0;
  }
  bool loupe = argc > 1 && std::string(argv[1]) == "loupe";
  int secondsArg = loupe ? 2 : 1;
  double seconds = argc > secondsArg ? std::atof(argv[secondsArg]) : 2.0;
  std::vector<Size> sizes{{194, 156}, {800, 600}, {1900, 1000}};
  if (!loupe && argc > 2) {
    Size one{};
    if (std::sscanf(argv[2], "%dx%d", &one.w, &one.h) != 2 || one.w <= 0 || one.h <= 0) {
      std::fprintf(stderr, "refresh_bench: a size is WxH, such as 194x156\n");
      return 2;
    }
    sizes = {one};
  }
  if (loupe)
    loupeRows(seconds);
  else
    refreshRows(seconds, sizes);
  return 0;
}
