// Screen capture under a private Xvfb: BitBlt from the display DC into a DIB section, the X11
// backend's capture() on its own, and the bare XShmGetImage of the same block that they are
// measured against. Wall time, since most of the work happens in the X server.
//
//   capture_bench [benchmark options]
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/windows.h"

// X headers last: their macros (None, Bool, Status) would break the names above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
// clang-format on

namespace {

constexpr int kRootWidth = 1920;
constexpr int kRootHeight = 1080;

std::string g_display;

// Xvfb on a free display (-displayfd); returns its PID, or -1.
pid_t startXvfb(std::string& display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    std::string screen = std::to_string(kRootWidth) + "x" + std::to_string(kRootHeight) + "x24";
    freopen("/dev/null", "w", stderr);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-noreset",
           "-nolisten", "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  display = ":" + number;
  return pid;
}

void stopXvfb(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Something other than black on the root, with the pad byte set as many clients leave it.
void paintRoot(Display* d) {
  Window root = DefaultRootWindow(d);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kRootWidth) * kRootHeight);
  for (int y = 0; y < kRootHeight; ++y) {
    for (int x = 0; x < kRootWidth; ++x) {
      pixels[static_cast<std::size_t>(y) * kRootWidth + x] = 0xFF000000u | (x * 7 + y * 13);
    }
  }
  Pixmap pm = XCreatePixmap(d, root, kRootWidth, kRootHeight, 24);
  GC gc = XCreateGC(d, pm, 0, nullptr);
  for (int y = 0; y < kRootHeight; y += 64) {
    int rows = std::min(64, kRootHeight - y);
    XImage* img =
        XCreateImage(d, DefaultVisual(d, 0), 24, ZPixmap, 0,
                     reinterpret_cast<char*>(&pixels[static_cast<std::size_t>(y) * kRootWidth]),
                     kRootWidth, rows, 32, kRootWidth * 4);
    XPutImage(d, pm, gc, img, 0, 0, 0, y, kRootWidth, rows);
    img->data = nullptr;
    XDestroyImage(img);
  }
  XFreeGC(d, gc);
  XSetWindowBackgroundPixmap(d, root, pm);
  XClearWindow(d, root);
  XFreePixmap(d, pm);
  XSync(d, False);
}

// A connection with one SHM image of the block, as a client that does nothing else would.
struct BareShm {
  Display* display = XOpenDisplay(g_display.c_str());
  XShmSegmentInfo info{};
  XImage* image = nullptr;

  BareShm(int width, int height) {
    if (!display) return;
    image = XShmCreateImage(display, DefaultVisual(display, 0), 24, ZPixmap, nullptr, &info, width,
                            height);
    info.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height,
                        IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    XShmAttach(display, &info);
    XSync(display, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
  }
  ~BareShm() {
    if (!display) return;
    XShmDetach(display, &info);
    shmdt(info.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    XCloseDisplay(display);
  }
  bool grab() { return XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes); }
};

void reportFrames(benchmark::State& state, int width, int height) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(width) * height * 4);
}

void BM_BareXShmGetImage(benchmark::State& state) {
  int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  BareShm bare(w, h);
  for (auto _ : state) {
    if (!bare.grab()) state.SkipWithError("XShmGetImage failed");
  }
  reportFrames(state, w, h);
}

// The least a capture that hands out 0x00RRGGBB pixels can cost: the grab and one pass that
// clears the pad byte.
void BM_BareXShmGetImageThenClearPadByte(benchmark::State& state) {
  int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  BareShm bare(w, h);
  using Pixels4 = std::uint32_t __attribute__((vector_size(16)));
  const Pixels4 mask = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  for (auto _ : state) {
    if (!bare.grab()) state.SkipWithError("XShmGetImage failed");
    auto* p = reinterpret_cast<Pixels4*>(bare.image->data);
    for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h / 4; i < n; ++i) p[i] &= mask;
    benchmark::ClobberMemory();
  }
  reportFrames(state, w, h);
}

// The first read of pixels the server has just written costs about as much as the pad-byte
// pass: one load per cache line, nothing written.
void BM_BareXShmGetImageThenReadOnce(benchmark::State& state) {
  int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  BareShm bare(w, h);
  for (auto _ : state) {
    if (!bare.grab()) state.SkipWithError("XShmGetImage failed");
    const auto* p = reinterpret_cast<const std::uint32_t*>(bare.image->data);
    std::uint32_t sum = 0;
    for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n; i += 16) sum += p[i];
    benchmark::DoNotOptimize(sum);
  }
  reportFrames(state, w, h);
}

// The backend on its own: into its own shared memory (straight), or into rows it must copy.
void backendCapture(benchmark::State& state, bool noShm, int padPixels) {
  int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  if (noShm) setenv("MAGNIFIER_NO_SHM", "1", 1);
  std::unique_ptr<platform::Desktop> desktop = platform::createX11Desktop(g_display.c_str());
  unsetenv("MAGNIFIER_NO_SHM");
  int stride = (w + padPixels) * 4;
  platform::PixelMemory memory = desktop->allocatePixels(static_cast<std::size_t>(stride) * h);
  platform::PixelTarget target{memory.data, w, h, stride, memory.token};
  for (auto _ : state) {
    if (!desktop->capture(0, 0, target, platform::CaptureLayered::Include)) {
      state.SkipWithError("capture failed");
    }
  }
  desktop->freePixels(memory);
  reportFrames(state, w, h);
}

// Leaving layered windows out: with none on the screen (a plain capture), and with a 400x300
// layered window of another client in the block (composed from the windows' pixmaps).
void BM_BackendCaptureExclude(benchmark::State& state) {
  int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::unique_ptr<platform::Desktop> desktop = platform::createX11Desktop(g_display.c_str());
  Display* other = XOpenDisplay(g_display.c_str());
  Window layered = 0;
  if (state.range(2)) {
    layered = XCreateSimpleWindow(other, DefaultRootWindow(other), w / 2 - 200, h / 2 - 150, 400,
                                  300, 0, 0, 0x336699);
    XMapWindow(other, layered);
    XSync(other, False);
    desktop->setWindowLayered(layered, true, 255);
  }
  platform::PixelMemory memory = desktop->allocatePixels(static_cast<std::size_t>(w) * h * 4);
  platform::PixelTarget target{memory.data, w, h, w * 4, memory.token};
  for (auto _ : state) {
    if (!desktop->capture(0, 0, target, platform::CaptureLayered::Exclude)) {
      state.SkipWithError("capture failed");
    }
  }
  desktop->freePixels(memory);
  XCloseDisplay(other);
  reportFrames(state, w, h);
}

void BM_BackendCaptureStraight(benchmark::State& state) { backendCapture(state, false, 0); }
void BM_BackendCaptureCopied(benchmark::State& state) { backendCapture(state, false, 16); }
void BM_BackendCaptureNoShm(benchmark::State& state) { backendCapture(state, true, 0); }

// BitBlt from the display DC into a top-down DIB section, the whole of it read. SRCCOPY
// leaves layered windows out; with CAPTUREBLT they are included.
void BM_BitBltFromDisplay(benchmark::State& state) {
  int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  DWORD rop = state.range(2) ? SRCCOPY | CAPTUREBLT : SRCCOPY;
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HDC memoryDc = CreateCompatibleDC(screen);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = w;
  bmi.bmiHeader.biHeight = -h;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memoryDc, dib);
  if (!screen || !dib || !bits) state.SkipWithError("no display DC or DIB section");
  for (auto _ : state) {
    if (!BitBlt(memoryDc, 0, 0, w, h, screen, 0, 0, rop)) state.SkipWithError("BitBlt failed");
    GdiFlush();  // a capture is carried out where its bitmap is read: all of it, here
  }
  SelectObject(memoryDc, old);
  DeleteObject(dib);
  DeleteDC(memoryDc);
  DeleteDC(screen);
  reportFrames(state, w, h);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({800, 600})->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_BareXShmGetImage)->Apply(sizes);
BENCHMARK(BM_BareXShmGetImageThenClearPadByte)->Apply(sizes);
BENCHMARK(BM_BareXShmGetImageThenReadOnce)->Apply(sizes);
BENCHMARK(BM_BackendCaptureStraight)->Apply(sizes);
BENCHMARK(BM_BackendCaptureCopied)->Apply(sizes);
BENCHMARK(BM_BackendCaptureNoShm)->Apply(sizes);
BENCHMARK(BM_BackendCaptureExclude)
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->Args({800, 600, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitBltFromDisplay)
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({800, 600, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  pid_t server = startXvfb(g_display);
  if (server < 0) {
    std::fprintf(stderr, "capture_bench: Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", g_display.c_str(), 1);
  if (Display* d = XOpenDisplay(g_display.c_str())) {
    paintRoot(d);
    XCloseDisplay(d);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The platform's backend lets go of the server before it ends.
  platform::installDesktop(nullptr);
  stopXvfb(server);
  return 0;
}
