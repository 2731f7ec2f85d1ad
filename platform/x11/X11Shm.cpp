/*
 * Creates System V segments that this process and the X server both map, and lends them out as
 * bitmap memory, with calloc as the fallback. The constructor probes once; allocatePixels then
 * goes through create and files the segment in a process-wide table under a token, which find
 * turns back into a segment and freePixels into a release. A refusal by the server clears
 * m_enabled, after which new bitmaps come from calloc while those already lent keep their memory.
 */
#include "platform/x11/X11Shm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "platform/x11/X11Errors.h"
#include "platform/x11/X11Headers.h"

namespace platform::x11 {
namespace {

// Segments handed out as bitmap memory, by token. Process-wide: a bitmap may outlive the
// backend that allocated it, and its memory must stay mapped until it is freed.
std::unordered_map<std::uintptr_t, std::unique_ptr<ShmSegment>>& handedOut() {
  static std::unordered_map<std::uintptr_t, std::unique_ptr<ShmSegment>> segments;
  return segments;
}

// The probe: a remote server cannot attach a segment of ours.
constexpr std::size_t kProbeBytes = 4096;

}  // namespace

XShmSegmentInfo shmInfoOf(const ShmSegment& segment) {
  XShmSegmentInfo info{};
  info.shmseg = segment.serverId;
  info.shmid = segment.id;
  info.shmaddr = segment.data;
  info.readOnly = False;
  return info;
}

X11Shm::X11Shm(Display* display, bool wanted) : m_display(display) {
  if (!wanted) return;
  ShmSegment probe;
  ShmAttach r = create(kProbeBytes, probe);
  destroy(probe);
  m_enabled = r == ShmAttach::Attached;
  if (!m_enabled) {
    std::fprintf(
        stderr, "magnifier: MIT-SHM %s; capturing with XGetImage (slower)\n",
        r == ShmAttach::Refused ? "is refused by the X server" : "memory cannot be allocated");
  }
}

X11Shm::~X11Shm() {
  for (auto& [token, segment] : handedOut()) {
    if (segment->attachedTo != m_display) continue;
    XShmSegmentInfo info = shmInfoOf(*segment);
    XShmDetach(m_display, &info);
    segment->attachedTo = nullptr;  // stays mapped for its bitmap until freePixels
  }
}

void X11Shm::disable(const char* why) {
  if (!m_enabled) return;
  std::fprintf(stderr, "magnifier: MIT-SHM %s; capturing with XGetImage (slower) from now on\n",
               why);
  m_enabled = false;
}

ShmAttach X11Shm::create(std::size_t bytes, ShmSegment& segment) {
  // shmget rejects a size of 0, so an empty request still gets 4 bytes.
  bytes = std::max<std::size_t>(bytes, 4);
  int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return ShmAttach::NoMemory;
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return ShmAttach::NoMemory;
  }
  XShmSegmentInfo info{};
  info.shmid = id;
  info.shmaddr = static_cast<char*>(addr);
  info.readOnly = False;
  bool refused;
  {
    ErrorTrap trap(m_display);
    // A true result from XShmAttach only means the request was sent; a refusal by the server comes
    // as an X error, hence the trap.
    refused = !XShmAttach(m_display, &info) || trap.failed();
  }
  // Not before the server has answered, since it attaches by id and some systems refuse that once
  // a segment is marked for removal. After a refusal the shmdt below drops our mapping, and the
  // memory goes with it.
  shmctl(id, IPC_RMID, nullptr);
  if (refused) {
    shmdt(addr);
    segment = ShmSegment{};
    return ShmAttach::Refused;
  }
  segment = {info.shmseg, id, info.shmaddr, bytes, m_display};
  return ShmAttach::Attached;
}

void X11Shm::destroy(ShmSegment& segment) {
  // Null for a bitmap that outlived its connection: then only our mapping goes, and no request is
  // made on the old display.
  if (segment.attachedTo) {
    XShmSegmentInfo info = shmInfoOf(segment);
    XShmDetach(segment.attachedTo, &info);
  }
  if (segment.data) shmdt(segment.data);
  segment = ShmSegment{};
}

PixelMemory X11Shm::allocatePixels(std::size_t bytes) {
  if (m_enabled) {
    auto segment = std::make_unique<ShmSegment>();
    ShmAttach r = create(bytes, *segment);
    if (r == ShmAttach::Attached) {
      PixelMemory memory{reinterpret_cast<std::uint32_t*>(segment->data), bytes,
                         reinterpret_cast<std::uintptr_t>(segment.get())};
      handedOut().emplace(memory.token, std::move(segment));
      return memory;
    }
    // NoMemory leaves shared memory on: this bitmap falls back to calloc and the next one tries a
    // segment again.
    if (r == ShmAttach::Refused) disable("is refused by the X server");
  }
  void* data = std::calloc(std::max<std::size_t>(bytes, 4), 1);
  return {static_cast<std::uint32_t*>(data), data ? bytes : 0, 0};
}

void X11Shm::freePixels(const PixelMemory& memory) {
  if (memory.token == 0) {
    std::free(memory.data);
    return;
  }
  auto it = handedOut().find(memory.token);
  if (it == handedOut().end()) return;
  destroy(*it->second);
  handedOut().erase(it);
}

const ShmSegment* X11Shm::find(std::uintptr_t token, const void* data, int stride, int firstRow,
                               int rows) const {
  if (token == 0 || stride <= 0 || firstRow < 0 || rows < 0) return nullptr;
  auto it = handedOut().find(token);
  if (it == handedOut().end() || it->second->attachedTo != m_display) return nullptr;
  const ShmSegment& s = *it->second;
  // data may point into the middle of the segment. With stride 400, firstRow 10 and rows 5, the
  // bytes from data + 4000 up to data + 6000 must lie within it.
  const char* first = static_cast<const char*>(data) + static_cast<std::size_t>(firstRow) * stride;
  const char* end = first + static_cast<std::size_t>(rows) * stride;
  if (first < s.data || end > s.data + s.bytes) return nullptr;
  return &s;
}

}  // namespace platform::x11
