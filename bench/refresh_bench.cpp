// The cost of one whole refresh of the real magnifier (client CPU and X server CPU per tick,
// measured over many ticks under a private Xvfb), set side by side with a bare loop that does
// the same work every 100 ms: SHM capture of the whole view, pixel replication, SHM put.
// Also the magnifier's peak memory at the largest size.
//
//   refresh_bench [seconds-per-turn [WxH]]  the refresh against the bare loop (all sizes, or one)
//   refresh_bench loupe [seconds-per-row]   loupe mode against a plain refresh
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/XScreen.h"
#include "support/XvfbSession.h"

// X headers last: their macros (Status, None, Bool) break what follows them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of every thread of a process, from the scheduler's nanosecond counters.
double cpuSeconds(pid_t pid) {
  double total = 0;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(tasks + "/" + e->d_name + "/schedstat");
    unsigned long long ns = 0;
    if (f >> ns) total += static_cast<double>(ns) / 1e9;
  }
  closedir(dir);
  return total;
}

long peakKiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

pid_t pidOfWindowOwner(const testsupport::XvfbSession& x, const std::string& pattern) {
  std::string out = x.output("xdotool search --name '" + pattern + "' getwindowpid 2>/dev/null");
  return static_cast<pid_t>(std::atoi(out.c_str()));
}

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

// Where the bare loop's window goes: below the magnifier's, wholly on the screen.
constexpr int kBareWindowY = 1150;

// The bare loop, in a child process: capture, replicate, put, every 100 ms.
[[noreturn]] void bareLoop(const std::string& display, int w, int h, int zoom) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) _exit(2);
  int scr = DefaultScreen(d);
  Window root = RootWindow(d, scr);
  Window win = XCreateSimpleWindow(d, root, 0, kBareWindowY, static_cast<unsigned>(w),
                                   static_cast<unsigned>(h), 0, 0, 0);
  XMapWindow(d, win);
  GC gc = XCreateGC(d, win, 0, nullptr);
  auto makeImage = [&](XShmSegmentInfo& info) {
    XImage* img = XShmCreateImage(d, DefaultVisual(d, scr), 24, ZPixmap, nullptr, &info,
                                  static_cast<unsigned>(w), static_cast<unsigned>(h));
    info.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * h, IPC_CREAT | 0600);
    info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    XShmAttach(d, &info);
    XSync(d, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    return img;
  };
  XShmSegmentInfo capInfo{}, outInfo{};
  XImage* cap = makeImage(capInfo);
  XImage* out = makeImage(outInfo);
  int sw = (w + zoom - 1) / zoom, sh = (h + zoom - 1) / zoom;
  auto next = Clock::now();
  while (true) {
    XShmGetImage(d, root, cap, 1280, 300, AllPlanes);
    auto* src = reinterpret_cast<std::uint32_t*>(cap->data);
    auto* dst = reinterpret_cast<std::uint32_t*>(out->data);
    int stride = out->bytes_per_line / 4;
    for (int sy = 0; sy < sh; ++sy) {
      int y0 = sy * zoom;
      if (y0 >= h) break;
      std::uint32_t* row = dst + static_cast<size_t>(y0) * stride;
      for (int sx = 0; sx < sw; ++sx) {
        std::uint32_t p = src[static_cast<size_t>(sy) * (cap->bytes_per_line / 4) + sx];
        for (int k = 0; k < zoom && sx * zoom + k < w; ++k) row[sx * zoom + k] = p;
      }
      for (int k = 1; k < zoom && y0 + k < h; ++k)
        std::memcpy(row + static_cast<size_t>(k) * stride, row, static_cast<size_t>(w) * 4);
    }
    XShmPutImage(d, win, gc, out, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                 False);
    XSync(d, False);
    // After a stop (while the program takes its turn) no catching up.
    next = std::max(next + std::chrono::milliseconds(100), Clock::now());
    std::this_thread::sleep_until(next);
  }
}

struct Row {
  int w, h, zoom;
  Cost program, bare;
};

void setZoom(const testsupport::XvfbSession& x, unsigned long win, int w, int zoom) {
  std::string id = std::to_string(win);
  // A click in the slider gives it the focus; Home is zoom 1, each Down one more.
  x.run("xdotool mousemove --window " + id + " " + std::to_string(w + 15) + " 40 click 1");
  x.run("xdotool key --window " + id + " Home");
  for (int i = 1; i < zoom; ++i) x.run("xdotool key --window " + id + " Down");
  x.run("xdotool mousemove 0 0");
}

// A private screen with a pattern on its root.
std::unique_ptr<testsupport::XvfbSession> startScreen() {
  testsupport::XvfbOptions o;
  o.width = 3400;
  o.height = 2200;
  auto x = std::make_unique<testsupport::XvfbSession>(o);
  if (!x->ok()) {
    std::fprintf(stderr, "refresh_bench: %s\n", x->error().c_str());
    std::exit(1);
  }
  testsupport::paintRootBackground(x->display(), [](int px, int py) {
    return static_cast<std::uint32_t>((px * 7) ^ (py * 13)) & 0xFFFFFF;
  });
  return x;
}

struct Magnifier {
  pid_t launcher = -1;
  pid_t pid = -1;
  unsigned long window = 0;
};

// The real program with its window at (0, 0) and a view of w x h.
Magnifier startMagnifier(testsupport::XvfbSession& x, int w, int h) {
  Magnifier m;
  std::string runtime = std::string(MAGNIFIER_BINARY_DIR) + "/runtime";
  x.run("mkdir -p " + runtime + " && chmod 700 " + runtime);
  m.launcher = x.spawn("env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=" + runtime + " " +
                       std::string(MAGNIFIER_BINARY_DIR) + "/ui/magnifier");
  testsupport::waitFor(
      [&] {
        m.window =
            std::strtoul(x.output("xdotool search --name '倍' | head -n 1").c_str(), nullptr, 10);
        return m.window != 0;
      },
      20000);
  if (!m.window) {
    std::fprintf(stderr, "refresh_bench: the magnifier did not start\n");
    std::exit(1);
  }
  m.pid = pidOfWindowOwner(x, "倍");
  if (m.pid <= 0) m.pid = m.launcher;
  x.run("xdotool windowmove " + std::to_string(m.window) + " 0 0 windowsize " +
        std::to_string(m.window) + " " + std::to_string(w + 30) + " " + std::to_string(h + 93));
  return m;
}

struct Size {
  int w, h;
};

// The program and the bare loop take turns on the same screen, the other one stopped, for
// kRounds rounds: both see the same machine, and the round of median total is the figure.
constexpr int kRounds = 5;

Cost turn(pid_t self, pid_t other, pid_t server, double seconds) {
  kill(other, SIGSTOP);
  kill(self, SIGCONT);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return measure(self, server, seconds);
}

Cost median(std::vector<Cost> costs) {
  std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) {
    return a.clientMs + a.serverMs < b.clientMs + b.serverMs;
  });
  return costs[costs.size() / 2];
}

void refreshRows(double seconds, const std::vector<Size>& sizes) {
  std::vector<Row> rows;
  long peak = 0;
  for (Size s : sizes) {
    for (int zoom : {2, 4}) {
      auto x = startScreen();
      Magnifier m = startMagnifier(*x, s.w, s.h);
      setZoom(*x, m.window, s.w, zoom);
      pid_t bare = fork();
      if (bare == 0) {
        // A fresh process: the bench has threads, and a forked copy may only exec.
        std::string w = std::to_string(s.w), h = std::to_string(s.h), z = std::to_string(zoom);
        const std::string display = x->display();
        execl("/proc/self/exe", "refresh_bench", "--bare", display.c_str(), w.c_str(), h.c_str(),
              z.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::vector<Cost> program, loop;
      for (int round = 0; round < kRounds; ++round) {
        program.push_back(turn(m.pid, bare, x->serverPid(), seconds));
        loop.push_back(turn(bare, m.pid, x->serverPid(), seconds));
      }
      kill(m.pid, SIGCONT);
      if (s.w == 1900) peak = std::max(peak, peakKiB(m.pid));
      kill(bare, SIGKILL);
      waitpid(bare, nullptr, 0);
      x->stop(m.launcher);
      rows.push_back({s.w, s.h, zoom, median(program), median(loop)});
    }
  }
  std::printf("%-10s %4s | %12s %12s %10s | %12s %12s %10s | %6s\n", "view", "zoom", "prog client",
              "prog server", "prog total", "bare client", "bare server", "bare total", "ratio");
  for (const Row& r : rows) {
    double pt = r.program.clientMs + r.program.serverMs, bt = r.bare.clientMs + r.bare.serverMs;
    std::printf("%4dx%-5d %4d | %9.3f ms %9.3f ms %7.3f ms | %9.3f ms %9.3f ms %7.3f ms | %6.2f\n",
                r.w, r.h, r.zoom, r.program.clientMs, r.program.serverMs, pt, r.bare.clientMs,
                r.bare.serverMs, bt, bt > 0 ? pt / bt : 0.0);
  }
  std::printf("peak resident memory of the magnifier at 1900x1000: %.1f MiB\n", static_cast<double>(peak) / 1024.0);
}

// Loupe mode against a plain refresh of the same 800x600 view at zoom 2, with other windows
// on the screen, some of them under the view.
void loupeRows(double seconds) {
  std::printf("%-8s | %12s %12s %10s | %12s %12s %10s | %6s\n", "windows", "plain client",
              "plain server", "plain", "loupe client", "loupe server", "loupe", "ratio");
  for (int count : {1, 5, 20}) {
    auto x = startScreen();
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
    Magnifier m = startMagnifier(*x, 800, 600);
    x->run("xdotool windowmove " + std::to_string(m.window) + " 100 100");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Cost plain = measure(m.pid, x->serverPid(), seconds);
    // "ルーペモード": the fifth switch of the bottom panel.
    x->run("xdotool mousemove --window " + std::to_string(m.window) + " 28 " +
           std::to_string(600 + 72 + 8) + " click 1 mousemove 3000 1300");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Cost loupe = measure(m.pid, x->serverPid(), seconds);
    x->stop(m.launcher);
    double pt = plain.clientMs + plain.serverMs, lt = loupe.clientMs + loupe.serverMs;
    std::printf("%8d | %9.3f ms %9.3f ms %7.3f ms | %9.3f ms %9.3f ms %7.3f ms | %6.2f\n", count,
                plain.clientMs, plain.serverMs, pt, loupe.clientMs, loupe.serverMs, lt,
                pt > 0 ? lt / pt : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--bare")
    bareLoop(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  bool loupe = argc > 1 && std::string(argv[1]) == "loupe";
  int secondsArg = loupe ? 2 : 1;
  double seconds = argc > secondsArg ? std::atof(argv[secondsArg]) : loupe ? 5.0 : 2.0;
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
