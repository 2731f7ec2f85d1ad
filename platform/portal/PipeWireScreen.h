// The monitors' streams of a screen-cast session: one PipeWire stream per monitor, memory
// buffers only, and of each stream the latest picture and the pointer's metadata. PipeWire
// runs on a thread of its own; the GUI thread reads between lock() and unlock(). Declared
// without PipeWire headers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/portal/CursorMeta.h"
#include "platform/portal/PortalFrames.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;

namespace platform::portal {

// A stream as the session announced it: PipeWire's node, and the monitor's place and size in
// the compositor's layout.
struct AnnouncedStream {
  std::uint32_t node = 0;
  RootRect place;
};

class PipeWireScreen {
 public:
  // Connects through `fd` (owned from now on; -1: the user's default PipeWire daemon) and
  // opens one stream per announced monitor. `changed` runs on PipeWire's thread whenever what
  // monitors() or ended() answer changes. Throws std::runtime_error when PipeWire cannot be
  // reached.
  PipeWireScreen(int fd, const std::vector<AnnouncedStream>& streams,
                 std::function<void()> changed);
  ~PipeWireScreen();
  PipeWireScreen(const PipeWireScreen&) = delete;
  PipeWireScreen& operator=(const PipeWireScreen&) = delete;

  // Everything below is read between these (no PipeWire callback runs in between).
  void lock();
  void unlock();

  // The latest picture of each stream that has delivered one; places follow the streams'
  // negotiated sizes.
  const std::vector<FrameView>& frames() const { return m_frames; }
  // The monitors: each stream's place (its negotiated size once known).
  std::vector<MonitorDesc> monitors() const;
  // Where the pointer was last reported on a monitor (root coordinates). False before any
  // stream has reported it.
  bool pointer(int& x, int& y) const;
  // Some stream has seen the pointer and none sees it on its monitor now: it is on a monitor
  // that is not shared.
  bool pointerAway() const;
  // When a stream last reported a change of the pointer (CLOCK_MONOTONIC, nanoseconds; 0:
  // never).
  std::int64_t pointerArrival() const { return m_pointerArrival; }
  // The pointer's shape last reported by any stream (serial 0: none yet).
  const CursorImage& cursorImage() const { return m_cursorImage; }
  // A stream, or the connection, has ended or failed.
  bool ended() const { return m_ended; }
  // Why, in PipeWire's words, where it gave any ("" else).
  const std::string& endReason() const { return m_endReason; }
  // Pictures received so far (all streams).
  std::uint64_t frameCount() const { return m_frameCount; }
  // Buffers received so far that count (all streams), with or without a picture: a stream
  // that sends only the pointer is alive.
  std::uint64_t bufferCount() const { return m_bufferCount; }

  struct Stream;

 private:
  friend struct Stream;
  void streamChanged(bool structural);
  void connectionLost();

  pw_thread_loop* m_loop = nullptr;
  pw_context* m_context = nullptr;
  pw_core* m_core = nullptr;
  struct CoreHook;
  std::unique_ptr<CoreHook> m_coreHook;
  std::vector<std::unique_ptr<Stream>> m_streams;
  std::function<void()> m_changed;

  std::vector<FrameView> m_frames;
  CursorImage m_cursorImage;
  bool m_ended = false;
  std::string m_endReason;
  std::uint64_t m_frameCount = 0;
  std::uint64_t m_bufferCount = 0;
  std::int64_t m_pointerArrival = 0;
  std::uint64_t m_stamp = 0;  // orders the streams' pointer reports
  mutable std::vector<PointerReport> m_reports;
};

}  // namespace platform::portal
