// A block of pixels to show in a window: what the platform hands to the window system's put
// and, where that refuses, to the toolkit's paint.
#pragma once

#include <cstdint>

namespace platform {

// 32-bit x8r8g8b8 pixels: the source of a BitBlt onto a window DC.
struct PixelSource {
  const std::uint32_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes
  // PixelMemory::token of the installed backend's memory that data lies in, or 0.
  std::uintptr_t token = 0;
};

}  // namespace platform
