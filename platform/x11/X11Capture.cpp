#include "platform/x11/X11Capture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

// Xlibint.h for a GetImage request whose reply lands in our own buffer: XGetImage would
// allocate a new image of the whole block on every call. It defines min and max as macros.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#undef min
#undef max

#include "platform/x11/X11Errors.h"

namespace platform::x11 {
namespace {

// A shared-memory segment attached by us and by the server. The kernel object is marked for
// removal as soon as both are attached, so it goes away with the last detach even on a crash.
struct Segment {
  XShmSegmentInfo info{};
  std::size_t bytes = 0;
  Display* attachedTo = nullptr;  // the connection the server attached it for, or null
};

// Segments handed out as bitmap memory, by token. Process-wide: a bitmap may outlive the
// backend that allocated it, and its memory must stay mapped until it is freed.
std::unordered_map<std::uintptr_t, std::unique_ptr<Segment>>& handedOut() {
  static std::unordered_map<std::uintptr_t, std::unique_ptr<Segment>> segments;
  return segments;
}

enum class AttachResult { Attached, NoMemory, Refused };

AttachResult createSegment(Display* display, std::size_t bytes, Segment& segment) {
  bytes = std::max<std::size_t>(bytes, 4);
  int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return AttachResult::NoMemory;
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return AttachResult::NoMemory;
  }
  segment.info.shmid = id;
  segment.info.shmaddr = static_cast<char*>(addr);
  segment.info.readOnly = False;
  segment.bytes = bytes;
  bool refused;
  {
    ErrorTrap trap(display);
    refused = !XShmAttach(display, &segment.info) || trap.failed();
  }
  shmctl(id, IPC_RMID, nullptr);
  if (refused) {
    shmdt(addr);
    segment = Segment{};
    return AttachResult::Refused;
  }
  segment.attachedTo = display;
  return AttachResult::Attached;
}

void destroySegment(Segment& segment) {
  if (segment.attachedTo) XShmDetach(segment.attachedTo, &segment.info);
  if (segment.info.shmaddr) shmdt(segment.info.shmaddr);
  segment = Segment{};
}

// Depth-24 pixels keep the pad byte as the server stored it (0xff from many clients). It is
// no part of a pixel's colour (x8r8g8b8), so a capture straight into a bitmap leaves it as it
// comes: clearing it would be one more pass over the frame. Where the pixels are copied
// anyway it is cleared on the way. Four pixels per step; GCC at -O2 leaves the plain loop
// scalar, at a third of the speed.
using Pixels4 = std::uint32_t __attribute__((vector_size(16), aligned(4), may_alias));
constexpr Pixels4 kColourBits = {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu};

void maskRow(const std::uint32_t* from, std::uint32_t* to, int width) {
  int i = 0;
  for (; i + 4 <= width; i += 4) {
    *reinterpret_cast<Pixels4*>(to + i) = *reinterpret_cast<const Pixels4*>(from + i) & kColourBits;
  }
  for (; i < width; ++i) to[i] = from[i] & 0x00FFFFFFu;
}

void copyRows(const std::uint32_t* from, std::uint32_t* to, int width, int height,
              std::size_t toStridePixels) {
  for (int row = 0; row < height; ++row) {
    maskRow(from + static_cast<std::size_t>(row) * width, to + row * toStridePixels, width);
  }
}

enum class ReadResult { Done, BadBlock, Failed };

ReadResult classify(const ErrorTrap& trap) {
  unsigned char code = trap.errorCode();
  return code == BadMatch || code == BadDrawable ? ReadResult::BadBlock : ReadResult::Failed;
}

// GetImage (ZPixmap, 32 bits per pixel) with the reply read straight into `out`.
ReadResult plainGetImage(Display* dpy, Drawable drawable, int x, int y, int width, int height,
                         std::uint32_t* out) {
  ErrorTrap trap(dpy);
  LockDisplay(dpy);
  xGetImageReq* req;
  GetReq(GetImage, req);
  req->drawable = drawable;
  req->x = static_cast<INT16>(x);
  req->y = static_cast<INT16>(y);
  req->width = static_cast<CARD16>(width);
  req->height = static_cast<CARD16>(height);
  req->planeMask = 0xFFFFFFFFu;
  req->format = ZPixmap;
  xGetImageReply rep;
  bool replied = _XReply(dpy, reinterpret_cast<xReply*>(&rep), 0, xFalse) != 0;
  std::size_t expected = static_cast<std::size_t>(width) * height * 4;
  bool fits = replied && (static_cast<std::size_t>(rep.length) << 2) == expected;
  if (fits) {
    _XRead(dpy, reinterpret_cast<char*>(out), static_cast<long>(expected));
  } else if (replied) {
    _XEatDataWords(dpy, rep.length);
  }
  UnlockDisplay(dpy);
  SyncHandle();
  if (fits) return ReadResult::Done;
  return replied ? ReadResult::Failed : classify(trap);
}

}  // namespace

struct X11Capture::Impl {
  Display* display;
  bool shm;
  Segment scratch;
  XImage header{};  // describes a block for XShmGetImage; never owns memory
  std::vector<std::uint32_t> plainScratch;

  ~Impl();
  void useShm(bool wanted);
  void dropShm(const char* why);
  Segment* segmentOf(std::uintptr_t token, const void* data, int stride, int dy, int height);
  ReadResult shmRead(Drawable d, int x, int y, int w, int h, const PixelTarget& t, int dx, int dy);
  ReadResult shmInto(Drawable d, Segment& segment, std::uint32_t* at, int x, int y, int w, int h);
  ReadResult plainRead(Drawable d, int x, int y, int w, int h, const PixelTarget& t, int dx,
                       int dy);
};

X11Capture::Impl::~Impl() {
  destroySegment(scratch);
  for (auto& [token, segment] : handedOut()) {
    if (segment->attachedTo != display) continue;
    XShmDetach(display, &segment->info);
    segment->attachedTo = nullptr;  // stays mapped for its bitmap until freePixels
  }
}

void X11Capture::Impl::useShm(bool wanted) {
  shm = false;
  if (!wanted) return;
  header.format = ZPixmap;
  header.obdata = reinterpret_cast<char*>(&scratch.info);
  // The first scratch segment doubles as the probe: a remote server cannot attach it.
  AttachResult r = createSegment(display, 256 * 1024, scratch);
  shm = r == AttachResult::Attached;
  if (!shm) {
    std::fprintf(
        stderr, "magnifier: MIT-SHM %s; capturing with XGetImage (slower)\n",
        r == AttachResult::Refused ? "is refused by the X server" : "memory cannot be allocated");
  }
}

void X11Capture::Impl::dropShm(const char* why) {
  std::fprintf(stderr, "magnifier: MIT-SHM %s; capturing with XGetImage (slower) from now on\n",
               why);
  shm = false;
  destroySegment(scratch);
}

Segment* X11Capture::Impl::segmentOf(std::uintptr_t token, const void* data, int stride, int dy,
                                     int height) {
  if (token == 0 || stride <= 0 || dy < 0 || height < 0) return nullptr;
  auto it = handedOut().find(token);
  if (it == handedOut().end() || it->second->attachedTo != display) return nullptr;
  Segment& s = *it->second;
  const char* first = static_cast<const char*>(data) + static_cast<std::size_t>(dy) * stride;
  const char* end = first + static_cast<std::size_t>(height) * stride;
  if (first < s.info.shmaddr || end > s.info.shmaddr + s.bytes) return nullptr;
  return &s;
}

ReadResult X11Capture::Impl::shmInto(Drawable d, Segment& segment, std::uint32_t* at, int x, int y,
                                     int w, int h) {
  header.width = w;
  header.height = h;
  header.bytes_per_line = w * 4;
  header.data = reinterpret_cast<char*>(at);
  header.obdata = reinterpret_cast<char*>(&segment.info);
  ErrorTrap trap(display);
  if (XShmGetImage(display, d, &header, x, y, AllPlanes)) return ReadResult::Done;
  return classify(trap);
}

ReadResult X11Capture::Impl::shmRead(Drawable d, int x, int y, int w, int h, const PixelTarget& t,
                                     int dx, int dy) {
  std::size_t stridePixels = static_cast<std::size_t>(t.stride) / 4;
  std::uint32_t* first = t.data + dy * stridePixels + dx;
  bool wholeRows = dx == 0 && w == t.width && t.stride == w * 4;
  if (Segment* own = wholeRows ? segmentOf(t.token, t.data, t.stride, dy, h) : nullptr) {
    return shmInto(d, *own, first, x, y, w, h);
  }
  std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
  if (bytes > scratch.bytes) {
    destroySegment(scratch);
    AttachResult grown = createSegment(display, bytes, scratch);
    if (grown == AttachResult::Refused) return ReadResult::Failed;
    // Out of shared memory for this size only: this block goes the slow way.
    if (grown == AttachResult::NoMemory) return plainRead(d, x, y, w, h, t, dx, dy);
  }
  auto* pixels = reinterpret_cast<std::uint32_t*>(scratch.info.shmaddr);
  ReadResult r = shmInto(d, scratch, pixels, x, y, w, h);
  if (r == ReadResult::Done) copyRows(pixels, first, w, h, stridePixels);
  return r;
}

ReadResult X11Capture::Impl::plainRead(Drawable d, int x, int y, int w, int h, const PixelTarget& t,
                                       int dx, int dy) {
  std::size_t stridePixels = static_cast<std::size_t>(t.stride) / 4;
  std::uint32_t* first = t.data + dy * stridePixels + dx;
  if (dx == 0 && w == t.width && t.stride == w * 4) {
    return plainGetImage(display, d, x, y, w, h, first);
  }
  std::size_t pixels = static_cast<std::size_t>(w) * h;
  if (plainScratch.size() < pixels) plainScratch.resize(pixels);
  ReadResult r = plainGetImage(display, d, x, y, w, h, plainScratch.data());
  if (r == ReadResult::Done) copyRows(plainScratch.data(), first, w, h, stridePixels);
  return r;
}

X11Capture::X11Capture(Display* display, bool useShm) : m_impl(std::make_unique<Impl>()) {
  m_impl->display = display;
  m_impl->useShm(useShm);
}

X11Capture::~X11Capture() = default;

bool X11Capture::usingShm() const { return m_impl->shm; }

PixelMemory X11Capture::allocatePixels(std::size_t bytes) {
  if (m_impl->shm) {
    auto segment = std::make_unique<Segment>();
    AttachResult r = createSegment(m_impl->display, bytes, *segment);
    if (r == AttachResult::Attached) {
      PixelMemory memory{reinterpret_cast<std::uint32_t*>(segment->info.shmaddr), bytes,
                         reinterpret_cast<std::uintptr_t>(segment.get())};
      handedOut().emplace(memory.token, std::move(segment));
      return memory;
    }
    if (r == AttachResult::Refused) m_impl->dropShm("is refused by the X server");
  }
  void* data = std::calloc(std::max<std::size_t>(bytes, 4), 1);
  return {static_cast<std::uint32_t*>(data), data ? bytes : 0, 0};
}

void X11Capture::freePixels(const PixelMemory& memory) {
  if (memory.token == 0) {
    std::free(memory.data);
    return;
  }
  auto it = handedOut().find(memory.token);
  if (it == handedOut().end()) return;
  destroySegment(*it->second);
  handedOut().erase(it);
}

bool X11Capture::read(unsigned long drawable, int x, int y, int width, int height,
                      const PixelTarget& target, int dx, int dy) {
  if (m_impl->shm) {
    ReadResult r = m_impl->shmRead(drawable, x, y, width, height, target, dx, dy);
    if (r != ReadResult::Failed) return r == ReadResult::Done;
    m_impl->dropShm("failed");
  }
  return m_impl->plainRead(drawable, x, y, width, height, target, dx, dy) == ReadResult::Done;
}

bool X11Capture::put(unsigned long drawable, GC gc, const PixelSource& src, int srcX, int srcY,
                     int x, int y, int w, int h) {
  if (!m_impl->shm || !src.data || src.stride % 4 != 0 || src.width <= 0 || src.height <= 0)
    return false;
  if (srcX < 0 || srcY < 0 || w <= 0 || h <= 0 || srcX + w > src.width || srcY + h > src.height)
    return false;
  Segment* segment = m_impl->segmentOf(src.token, src.data, src.stride, 0, src.height);
  if (!segment) return false;
  // The whole memory as one image of stride/4 columns; the request names the block in it.
  XImage image{};
  image.width = src.stride / 4;
  image.height = src.height;
  image.format = ZPixmap;
  image.depth = 24;
  image.bits_per_pixel = 32;
  image.bytes_per_line = src.stride;
  image.data = const_cast<char*>(reinterpret_cast<const char*>(src.data));
  image.obdata = reinterpret_cast<char*>(&segment->info);
  return XShmPutImage(m_impl->display, drawable, gc, &image, srcX, srcY, x, y,
                      static_cast<unsigned>(w), static_cast<unsigned>(h), False) != 0;
}

}  // namespace platform::x11
