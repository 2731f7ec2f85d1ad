#include "platform/x11/X11Capture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/x11/X11Errors.h"
#include "platform/x11/X11Headers.h"
#include "platform/x11/X11Shm.h"

namespace platform::x11 {
namespace {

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

// How big a scratch buffer is to be. It grows at once, by half again at least, so that a view
// growing in a resize drag reattaches every few steps, not on every one. It shrinks, or goes,
// once 50 reads in a row (5 s of the view's refresh) needed a quarter of it or less (none,
// for reads straight into their target), so a view that shrinks for a moment keeps it.
class ScratchSize {
 public:
  std::size_t forBlock(std::size_t bytes, std::size_t current) {
    if (bytes > current) {
      restart();
      return pages(std::max(bytes, current + current / 2));
    }
    if (current <= kKeptBytes || bytes > current / 4) {
      restart();
      return current;
    }
    m_peak = std::max(m_peak, bytes);
    if (++m_smallReads < kReads) return current;
    std::size_t peak = m_peak;
    restart();
    return pages(peak + peak / 2);
  }

 private:
  static constexpr int kReads = 50;
  static constexpr std::size_t kKeptBytes = 256 * 1024;  // not worth giving back
  static std::size_t pages(std::size_t bytes) { return (bytes + 4095) / 4096 * 4096; }
  void restart() {
    m_peak = 0;
    m_smallReads = 0;
  }
  std::size_t m_peak = 0;
  int m_smallReads = 0;
};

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
  req->drawable = static_cast<CARD32>(drawable);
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
  X11Shm& shm;
  ShmSegment scratch;
  ScratchSize scratchSize;
  std::vector<std::uint32_t> plainScratch;
  ScratchSize plainScratchSize;

  Impl(Display* d, X11Shm& s) : display(d), shm(s) {}
  ~Impl() { shm.destroy(scratch); }
  ReadResult shmRead(Drawable d, int x, int y, int w, int h, const PixelTarget& t, int dx, int dy);
  ReadResult shmInto(Drawable d, const ShmSegment& segment, std::uint32_t* at, int x, int y, int w,
                     int h);
  ReadResult plainRead(Drawable d, int x, int y, int w, int h, const PixelTarget& t, int dx,
                       int dy);
};

ReadResult X11Capture::Impl::shmInto(Drawable d, const ShmSegment& segment, std::uint32_t* at,
                                     int x, int y, int w, int h) {
  XShmSegmentInfo info = shmInfoOf(segment);
  // Describes the block for XShmGetImage; owns no memory.
  XImage header{};
  header.format = ZPixmap;
  header.width = w;
  header.height = h;
  header.bytes_per_line = w * 4;
  header.data = reinterpret_cast<char*>(at);
  header.obdata = reinterpret_cast<char*>(&info);
  ErrorTrap trap(display);
  if (XShmGetImage(display, d, &header, x, y, AllPlanes)) return ReadResult::Done;
  return classify(trap);
}

ReadResult X11Capture::Impl::shmRead(Drawable d, int x, int y, int w, int h, const PixelTarget& t,
                                     int dx, int dy) {
  std::size_t stridePixels = static_cast<std::size_t>(t.stride) / 4;
  std::uint32_t* first = t.data + dy * stridePixels + dx;
  bool wholeRows = dx == 0 && w == t.width && t.stride == w * 4;
  const ShmSegment* own = wholeRows ? shm.find(t.token, t.data, t.stride, dy, h) : nullptr;
  // A read straight into the target needs no scratch memory at all.
  std::size_t bytes = own ? 0 : static_cast<std::size_t>(w) * h * 4;
  std::size_t wanted = scratchSize.forBlock(bytes, scratch.bytes);
  if (wanted != scratch.bytes) {
    shm.destroy(scratch);
    ShmAttach made = wanted ? shm.create(wanted, scratch) : ShmAttach::Attached;
    if (made == ShmAttach::Refused) return ReadResult::Failed;
    // Out of shared memory for this size only: this block goes the slow way.
    if (made == ShmAttach::NoMemory && !own) return plainRead(d, x, y, w, h, t, dx, dy);
  }
  if (own) return shmInto(d, *own, first, x, y, w, h);
  auto* pixels = reinterpret_cast<std::uint32_t*>(scratch.data);
  ReadResult r = shmInto(d, scratch, pixels, x, y, w, h);
  if (r == ReadResult::Done) copyRows(pixels, first, w, h, stridePixels);
  return r;
}

ReadResult X11Capture::Impl::plainRead(Drawable d, int x, int y, int w, int h, const PixelTarget& t,
                                       int dx, int dy) {
  std::size_t stridePixels = static_cast<std::size_t>(t.stride) / 4;
  std::uint32_t* first = t.data + dy * stridePixels + dx;
  bool wholeRows = dx == 0 && w == t.width && t.stride == w * 4;
  std::size_t pixels = wholeRows ? 0 : static_cast<std::size_t>(w) * h;
  std::size_t wanted = plainScratchSize.forBlock(pixels * 4, plainScratch.size() * 4) / 4;
  if (wanted != plainScratch.size()) plainScratch = std::vector<std::uint32_t>(wanted);
  if (wholeRows) return plainGetImage(display, d, x, y, w, h, first);
  ReadResult r = plainGetImage(display, d, x, y, w, h, plainScratch.data());
  if (r == ReadResult::Done) copyRows(plainScratch.data(), first, w, h, stridePixels);
  return r;
}

X11Capture::X11Capture(Display* display, X11Shm& shm)
    : m_impl(std::make_unique<Impl>(display, shm)) {}

X11Capture::~X11Capture() = default;

bool X11Capture::read(unsigned long drawable, int x, int y, int width, int height,
                      const PixelTarget& target, int dx, int dy) {
  if (!m_impl->shm.enabled() && m_impl->scratch.data) m_impl->shm.destroy(m_impl->scratch);
  if (m_impl->shm.enabled()) {
    ReadResult r = m_impl->shmRead(drawable, x, y, width, height, target, dx, dy);
    if (r != ReadResult::Failed) return r == ReadResult::Done;
    m_impl->shm.destroy(m_impl->scratch);
    m_impl->shm.disable("failed");
  }
  return m_impl->plainRead(drawable, x, y, width, height, target, dx, dy) == ReadResult::Done;
}

}  // namespace platform::x11
