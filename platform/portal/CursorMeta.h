// The pointer as a stream's cursor metadata tells it: its position on that monitor and its
// shape. The metadata comes with every buffer; a shape comes only when it changed (a bitmap of
// 0x0 means "as before"), and the id is 0 (invalid) until the pointer first moved, and again
// while the pointer is not on that monitor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Desktop.h"
#include "platform/portal/PortalFrames.h"

namespace platform::portal {

class CursorTracker {
 public:
  enum class Seen { Never, OnMonitor, Away };

  // Takes one buffer's cursor metadata: `bytes` bytes at `meta` (PipeWire's spa_meta_cursor
  // with its bitmap). Malformed metadata (a bitmap that does not fit) is ignored. Returns
  // true when the position or the shape changed.
  bool take(const void* meta, std::size_t bytes);

  Seen seen() const { return m_seen; }
  // Relative to the monitor's top-left corner; meaningful once seen() is not Never.
  int x() const { return m_x; }
  int y() const { return m_y; }
  // The last shape reported (visible false and serial 0 before any).
  const CursorImage& image() const { return m_image; }

 private:
  bool takeBitmap(const std::uint8_t* base, std::size_t bytes, std::uint32_t offset);

  Seen m_seen = Seen::Never;
  int m_x = 0;
  int m_y = 0;
  int m_xHot = 0;
  int m_yHot = 0;
  CursorImage m_image;
};

// One stream's buffers as they arrive: the newest picture is held, and the pointer is taken
// from every buffer that counts, also from one that carries no picture (only the pointer).
struct StreamBuffers {
  struct Taken {
    void* giveBack = nullptr;  // the buffer to return to the stream now (nullptr: none)
    bool counted = false;      // the buffer counts (not flagged corrupted as a whole)
    bool picture = false;      // it carried a new picture, now held
    bool pointer = false;      // the pointer's position or shape changed
  };
  // `buffer` stands for `spa` (PipeWire's pw_buffer); width 0: no format agreed yet.
  Taken take(void* buffer, const spa_buffer& spa, int width, int height, PixelLayout layout,
             RootRect place);

  HeldPicture held;
  CursorTracker cursor;
};

// One monitor's stream as pointerOnDesktop() weighs it: its tracker, the monitor's place on
// the root, and when the tracker last changed (larger: later).
struct PointerReport {
  const CursorTracker* cursor = nullptr;
  RootRect place;
  std::uint64_t stamp = 0;
};

// The pointer on the root from all monitors' streams: a stream that sees it on its monitor
// wins over one that saw it leave, and the later report wins among equals. False while no
// stream has seen it (then only the X server can tell).
bool pointerOnDesktop(std::span<const PointerReport> reports, int& x, int& y);

// Serials of shapes from every stream, unique in the process and never 0.
std::uint64_t nextCursorSerial();

}  // namespace platform::portal
