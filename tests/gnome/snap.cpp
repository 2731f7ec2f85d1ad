// The test's eyes on a GNOME session: writes one picture of a PipeWire screen stream (a node of
// the user's PipeWire daemon, e.g. one that mutter's own screen cast opened) as a binary PPM,
// and the pointer that the stream's metadata reports.
//
//   gnome_snap NODE WIDTH HEIGHT OUT.ppm [MIN_FRAMES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/portal/PipeWireScreen.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: gnome_snap NODE WIDTH HEIGHT OUT.ppm [MIN_FRAMES]\n");
    return 2;
  }
  platform::portal::StreamSpec spec;
  spec.node = static_cast<std::uint32_t>(std::atoi(argv[1]));
  spec.place = {0, 0, std::atoi(argv[2]), std::atoi(argv[3])};
  unsigned long minFrames = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 1;
  platform::portal::PipeWireScreen screen(-1, {spec}, nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    screen.lock();
    bool ready = screen.frameCount() >= minFrames && !screen.frames().empty();
    if (ready || screen.ended() || std::chrono::steady_clock::now() > deadline) break;
    screen.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polls the frame counter
  }
  if (screen.frames().empty()) {
    screen.unlock();
    std::fprintf(stderr, "gnome_snap: no picture from node %u\n", spec.node);
    return 1;
  }
  platform::portal::FrameView f = screen.frames()[0];
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(f.width) * f.height);
  platform::PixelTarget target{pixels.data(), f.width, f.height, f.width * 4, 0};
  platform::portal::copyFromFrames(screen.frames(), 0, 0, target);
  int px = -1, py = -1;
  bool pointer = screen.pointer(px, py);
  screen.unlock();
  std::ofstream out(argv[4], std::ios::binary);
  out << "P6\n" << f.width << " " << f.height << "\n255\n";
  for (std::uint32_t p : pixels) {
    char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    out.write(rgb, 3);
  }
  if (pointer) std::printf("pointer %d %d\n", px, py);
  return out ? 0 : 1;
}
