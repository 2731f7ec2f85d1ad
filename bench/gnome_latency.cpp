// For bench/gnome_bench: waits on standard input for lines "X Y RRGGBB"; after each, reads the
// pixel at (X, Y) of an X window about every millisecond until it has that colour, and prints
// the milliseconds that took (or "timeout" after 2 s). Reading one pixel costs the X server
// far less than a tick of the magnifier, so the figure is the magnifier's own latency.
//
//   gnome_latency WINDOW
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gnome_latency WINDOW\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  Window w = std::strtoul(argv[1], nullptr, 0);
  int x, y;
  unsigned rgb;
  while (std::scanf("%d %d %x", &x, &y, &rgb) == 3) {
    auto start = std::chrono::steady_clock::now();
    double ms = -1;
    while (true) {
      XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
      unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
      if (image) XDestroyImage(image);
      double elapsed =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (pixel == rgb) {
        ms = elapsed;
        break;
      }
      if (elapsed > 2000) break;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (ms < 0)
      std::printf("timeout\n");
    else
      std::printf("%.1f\n", ms);
    std::fflush(stdout);
  }
  XCloseDisplay(d);
  return 0;
}
