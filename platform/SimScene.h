// What a simulated desktop for tests is made of: the known test pattern, its monitors and its
// windows, in root coordinates. Plain data, shared by the simulated desktop (SimDesktop.h) and
// by the Windows build of the contract tests, which has no simulated desktop but the same
// cases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Desktop.h"

namespace platform {

// The known test pattern: a pixel's colour from its root coordinates (distinct for every
// point of a 4096x4096 root).
inline std::uint32_t patternPixel(int x, int y) {
  return (static_cast<std::uint32_t>(x & 0xFFF) << 12 | static_cast<std::uint32_t>(y & 0xFFF)) &
         0x00FFFFFF;
}

struct SimMonitor {
  std::string name;
  RootRect area;
  bool primary = false;
  RootRect work{};  // empty: equal to area
};

struct SimWindow {
  std::uintptr_t id = 0;
  RootRect area;
  std::uint32_t color = 0;            // fill, when pixels is empty
  std::vector<std::uint32_t> pixels;  // area.width*area.height, or empty
  bool layered = false;
  bool visible = true;
};

}  // namespace platform
