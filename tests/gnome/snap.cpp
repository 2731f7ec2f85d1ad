// The test's eyes on a GNOME session: keeps one PipeWire screen stream open (a node of the
// user's PipeWire daemon, e.g. one that mutter's own screen cast opened) and, for each line
// "PATH" on standard input, writes the latest picture as a binary PPM to PATH and answers
// "ok N" (or "none N" when no picture came within 10 s), N the pictures the stream has sent so
// far, followed by " ended" once the stream has ended. A still screen keeps its last picture:
// the compositor sends pictures only on change.
//
//   gnome_snap NODE WIDTH HEIGHT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/portal/PipeWireScreen.h"

namespace {

bool writePicture(platform::portal::PipeWireScreen& screen, const std::string& path,
                  std::uint64_t& frames, bool& ended) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    screen.lock();
    if (!screen.frames().empty() || screen.ended() || std::chrono::steady_clock::now() > deadline)
      break;
    screen.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polls for the first picture
  }
  frames = screen.frameCount();
  ended = screen.ended();
  if (screen.frames().empty()) {
    screen.unlock();
    return false;
  }
  platform::portal::FrameView f = screen.frames()[0];
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(f.width) *
                                    static_cast<std::size_t>(f.height));
  platform::PixelTarget target{pixels.data(), f.width, f.height, f.width * 4, 0};
  platform::portal::copyFromFrames(screen.frames(), 0, 0, target);
  screen.unlock();
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << f.width << " " << f.height << "\n255\n";
  for (std::uint32_t p : pixels) {
    char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    out.write(rgb, 3);
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: gnome_snap NODE WIDTH HEIGHT\n");
    return 2;
  }
  platform::portal::AnnouncedStream announced;
  announced.node = static_cast<std::uint32_t>(std::atoi(argv[1]));
  announced.place = {0, 0, std::atoi(argv[2]), std::atoi(argv[3])};
  platform::portal::PipeWireScreen screen(-1, {announced}, nullptr);
  std::string path;
  while (std::getline(std::cin, path)) {
    std::uint64_t frames = 0;
    bool ended = false;
    bool ok = writePicture(screen, path, frames, ended);
    std::cout << (ok ? "ok" : "none") << " " << frames << (ended ? " ended" : "") << std::endl;
  }
  return 0;
}
