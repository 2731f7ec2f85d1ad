// The latest picture of each monitor's stream, and the copy of a root block out of them into
// a capture target. Pure memory work: no PipeWire, no D-Bus.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Desktop.h"

namespace platform::portal {

// 32-bit pixel layouts a stream may carry, named by their bytes in memory (PipeWire's names:
// BGRx is B, G, R, x; on little-endian machines that is our own 0x00RRGGBB).
enum class PixelLayout { BGRx, BGRA, RGBx, RGBA, xRGB, ARGB, xBGR, ABGR };

// One monitor's latest picture: `width` x `height` pixels in rows of `stride` bytes, shown at
// `place` on the root (its top-left corner; the picture's size is the monitor's size).
struct FrameView {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  PixelLayout layout = PixelLayout::BGRx;
  RootRect place;
};

// Converts `count` pixels of `layout` to 0x00RRGGBB.
void convertRow(const std::uint8_t* src, PixelLayout layout, int count, std::uint32_t* dst);

// Copies the root block (x, y, target.width, target.height) into target (0, 0) from the frames
// that cover it. Target pixels that no frame covers stay as they were. Returns false when no
// frame covers any pixel of the block.
bool copyFromFrames(const std::vector<FrameView>& frames, int x, int y, const PixelTarget& target);

}  // namespace platform::portal
