// The latest picture of each monitor's stream, and the copy of a root block out of them into
// a capture target. Pure memory work: no PipeWire, no D-Bus (a buffer is read through SPA's
// plain structures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Desktop.h"

struct spa_buffer;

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

// What one buffer of a stream carries, checked before anything in it is read. Compositors
// send buffers that carry only the pointer (a chunk of size 0, or one flagged corrupted,
// which in PipeWire's terms means "do not look at the picture"); a buffer whose header is
// flagged corrupted carries nothing that counts, its pointer included.
struct BufferContents {
  bool usable = false;           // false: nothing in it counts
  const void* cursor = nullptr;  // its cursor metadata block (nullptr: none)
  std::size_t cursorBytes = 0;   // the block's size, as the buffer declares it
  bool picture = false;          // `frame` holds a whole picture of the negotiated size
  FrameView frame;
};

// Reads a buffer of a stream whose negotiated format is `width` x `height` pixels of `layout`
// (width 0: none agreed yet, so no picture can be read). `place`: the monitor's place.
BufferContents readBuffer(const spa_buffer& buffer, int width, int height, PixelLayout layout,
                          RootRect place);

// The buffer that holds a stream's picture: kept until a newer picture arrives, so that a
// buffer with no picture (only the pointer) never takes the last picture away.
class HeldPicture {
 public:
  // Offers a buffer and what it carries; returns the buffer to give back to the stream now
  // (nullptr: none): the offered one when it carries no picture, else the one held before.
  void* offer(void* buffer, const BufferContents& contents);
  // Gives up the held buffer and returns it (nullptr: none was held).
  void* release();
  // The held picture; nullptr when none is held.
  const FrameView* frame() const { return m_buffer ? &m_frame : nullptr; }

 private:
  void* m_buffer = nullptr;
  FrameView m_frame;
};

// Converts `count` pixels of `layout` to 0x00RRGGBB.
void convertRow(const std::uint8_t* src, PixelLayout layout, int count, std::uint32_t* dst);

// Copies the root block (x, y, target.width, target.height) into target (0, 0) from the frames
// that cover it. Target pixels that no frame covers stay as they were. Returns false when no
// frame covers any pixel of the block.
bool copyFromFrames(const std::vector<FrameView>& frames, int x, int y, const PixelTarget& target);

}  // namespace platform::portal
