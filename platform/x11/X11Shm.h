// Shared memory that the X server reads and writes for us (MIT-SHM): bitmap memory handed out
// to the platform, and the segments the capture and the put name in their requests. Whether
// the server takes it is probed once at connect time; a refusal later turns it off for good.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Desktop.h"

struct _XDisplay;

namespace platform::x11 {

// One segment, attached by us and by the server. The kernel object is marked for removal as
// soon as both are attached, so it goes away with the last detach even on a crash. The fields
// are those of Xlib's XShmSegmentInfo, kept here without the X headers.
struct ShmSegment {
  unsigned long serverId = 0;  // the server's name for it (ShmSeg)
  int id = -1;                 // the kernel's
  char* data = nullptr;        // our mapping
  std::size_t bytes = 0;
  _XDisplay* attachedTo = nullptr;  // the connection the server attached it for, or null
};

enum class ShmAttach { Attached, NoMemory, Refused };

class X11Shm {
 public:
  // wanted: the server has MIT-SHM and nothing forbids it; probed here before it is trusted.
  X11Shm(_XDisplay* display, bool wanted);
  // Detaches what the server holds; memory handed out stays mapped until freePixels.
  ~X11Shm();
  X11Shm(const X11Shm&) = delete;
  X11Shm& operator=(const X11Shm&) = delete;

  bool enabled() const { return m_enabled; }
  // Turns shared memory off for the rest of the run, saying why.
  void disable(const char* why);

  // A segment of at least `bytes`, attached for this connection; on NoMemory or Refused the
  // segment is left empty.
  ShmAttach create(std::size_t bytes, ShmSegment& segment);
  void destroy(ShmSegment& segment);

  // Bitmap memory: a segment when shared memory is on (token != 0), else ordinary memory.
  PixelMemory allocatePixels(std::size_t bytes);
  void freePixels(const PixelMemory& memory);

  // The handed-out segment of `token`, attached here, if it holds the rows [firstRow,
  // firstRow + rows) of `stride` bytes from data; else null.
  const ShmSegment* find(std::uintptr_t token, const void* data, int stride, int firstRow,
                         int rows) const;

 private:
  _XDisplay* m_display;
  bool m_enabled = false;
};

}  // namespace platform::x11
