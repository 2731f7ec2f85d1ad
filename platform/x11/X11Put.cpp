#include "platform/x11/X11Put.h"

#include <algorithm>

#include "platform/gdi/PixelLoops.h"
#include "platform/x11/X11Errors.h"
#include "platform/x11/X11Headers.h"
#include "platform/x11/X11Shm.h"

namespace platform::x11 {
namespace {

// Window coordinates of a toolkit window always fit X's 16-bit fields; others are cut. Into
// rects (x, y, width, height), which keeps its capacity from one put to the next.
void clipRectangles(const std::vector<RootRect>& clip, std::vector<std::array<int, 4>>& rects) {
  rects.clear();
  for (const RootRect& r : clip) {
    if (r.width <= 0 || r.height <= 0) continue;
    long long x0 = std::clamp<long long>(r.x, -32768, 32767);
    long long y0 = std::clamp<long long>(r.y, -32768, 32767);
    long long x1 = std::clamp<long long>(static_cast<long long>(r.x) + r.width, -32768, 32767);
    long long y1 = std::clamp<long long>(static_cast<long long>(r.y) + r.height, -32768, 32767);
    if (x1 <= x0 || y1 <= y0) continue;
    rects.push_back({static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                     static_cast<int>(y1 - y0)});
  }
}

bool anyRowsVisible(const std::vector<std::array<int, 4>>& rects, int top, int rows) {
  for (const auto& r : rects)
    if (r[1] < top + rows && r[1] + r[3] > top) return true;
  return false;
}

// The view is enlarged into a small band of shared memory at a time and put from there: the
// band is still in the caches when the server copies it, and the view-sized bitmap is never
// written. Each half of the band takes this many bytes at most (whole rows, one row at least).
constexpr std::size_t kHalfBandBytes = 1 << 20;

}  // namespace

X11Put::X11Put(Display* display, unsigned long root, int screen, X11Shm& shm)
    : m_display(display), m_root(root), m_screen(screen), m_shm(shm) {}

X11Put::~X11Put() {
  m_shm.destroy(m_band);
  if (m_gc) XFreeGC(m_display, m_gc);
}

bool X11Put::putsScaled(long long pixels) { return pixels > 0 && m_shm.enabled(); }

bool X11Put::putScaled(std::uintptr_t window, const PixelSource& src, long long originX,
                       long long originY, int zx, int zy, int x, int y, int w, int h,
                       const std::vector<RootRect>& clip) {
  if (!window || !m_shm.enabled() || !src.data || src.stride <= 0 || src.stride % 4 != 0 ||
      src.width <= 0 || src.height <= 0 || src.width > src.stride / 4)
    return false;
  if (zx < 1 || zy < 1 || w <= 0 || h <= 0 || originX > x || originY > y) return false;
  const long long spanX = x - originX + w, spanY = y - originY + h;
  if ((spanX - 1) / zx >= src.width || (spanY - 1) / zy >= src.height) return false;
  // The put's coordinates are X's 16-bit fields.
  if (x < -32768 || y < -32768 || static_cast<long long>(x) + w > 32767 ||
      static_cast<long long>(y) + h > 32767)
    return false;
  if (!takesOurPixels(window)) return false;
  clipRectangles(clip, m_newClip);
  if (m_newClip.empty()) return true;  // nothing of the block is visible
  const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
  const int bandRows = static_cast<int>(
      std::clamp<std::size_t>(kHalfBandBytes / rowBytes, 1, static_cast<std::size_t>(h)));
  const std::size_t halfBytes = rowBytes * static_cast<std::size_t>(bandRows);
  if (m_band.bytes < 2 * halfBytes) {
    // The server reads what was put from the old band before it detaches it.
    m_bandRequest = {0, 0};
    m_shm.destroy(m_band);
    if (m_shm.create(2 * halfBytes, m_band) != ShmAttach::Attached) {
      m_shm.destroy(m_band);
      return false;
    }
  }
  if (halfBytes != m_bandHalfBytes) {
    // Halves of another size lie across the old ones (a view of another width or height):
    // both must have been read before either is written.
    waitForBand(0);
    waitForBand(1);
    m_bandHalfBytes = halfBytes;
  }
  XShmSegmentInfo info = shmInfoOf(m_band);
  // The band as one image of two halves; each put names the rows of one half.
  XImage image{};
  image.width = w;
  image.height = 2 * bandRows;
  image.format = ZPixmap;
  image.depth = 24;
  image.bits_per_pixel = 32;
  image.bytes_per_line = static_cast<int>(rowBytes);
  image.data = m_band.data;
  image.obdata = reinterpret_cast<char*>(&info);
  const auto* pixels = static_cast<const std::uint32_t*>(src.data);
  const std::size_t stridePixels = static_cast<std::size_t>(src.stride) / 4;
  const long long fromX = x - originX;
  {
    ErrorsExpected expected(m_display);  // the window may vanish at any moment
    useClip();
    int half = 0;
    for (int top = 0; top < h; top += bandRows) {
      const int rows = std::min(bandRows, h - top);
      if (!anyRowsVisible(m_gcClip, y + top, rows)) continue;
      // The half is written again only once the server has read what was put from it.
      waitForBand(half);
      auto* band = reinterpret_cast<std::uint32_t*>(m_band.data +
                                                    static_cast<std::size_t>(half) * halfBytes);
      const long long fromY = y + top - originY;
      detail::replicatePixels(pixels + static_cast<std::size_t>(fromY / zy) * stridePixels +
                                  static_cast<std::size_t>(fromX / zx),
                              src.stride, band, static_cast<std::ptrdiff_t>(rowBytes), w, rows, zx,
                              zy, static_cast<int>(fromX % zx), static_cast<int>(fromY % zy));
      XShmPutImage(m_display, static_cast<Window>(window), m_gc, &image, 0, half * bandRows, x,
                   y + top, static_cast<unsigned>(w), static_cast<unsigned>(rows), False);
      m_bandRequest[half] = NextRequest(m_display) - 1;
      half ^= 1;
    }
  }
  // Sent now (the waits above sent what came before them): one wake-up of the server per
  // pair of bands, not one per band.
  sendBuffered(m_display);
  return true;
}

void X11Put::waitForBand(int half) {
  if (m_bandRequest[half] == 0) return;
  if (m_bandRequest[half] > LastKnownRequestProcessed(m_display)) XSync(m_display, False);
  m_bandRequest[half] = 0;
}

void X11Put::useClip() {
  if (!m_gc) {
    m_gc = XCreateGC(m_display, m_root, 0, nullptr);
    XSetGraphicsExposures(m_display, m_gc, False);
  }
  if (m_newClip == m_gcClip) return;
  static thread_local std::vector<XRectangle> rects;  // puts come one at a time
  rects.clear();
  for (const auto& r : m_newClip)
    rects.push_back({static_cast<short>(r[0]), static_cast<short>(r[1]),
                     static_cast<unsigned short>(r[2]), static_cast<unsigned short>(r[3])});
  XSetClipRectangles(m_display, m_gc, 0, 0, rects.data(), static_cast<int>(rects.size()), Unsorted);
  m_gcClip.swap(m_newClip);
}

bool X11Put::takesOurPixels(unsigned long window) {
  auto known = m_windows.find(window);
  if (known != m_windows.end()) return known->second;
  XWindowAttributes attributes{};
  bool takes = false;
  {
    ErrorTrap trap(m_display);  // the window may be gone by now
    Status ok = XGetWindowAttributes(m_display, static_cast<Window>(window), &attributes);
    takes = ok && !trap.caught() && attributes.depth == 24 && attributes.visual &&
            attributes.visual->red_mask == 0xff0000 && attributes.visual->green_mask == 0xff00 &&
            attributes.visual->blue_mask == 0xff &&
            attributes.screen == ScreenOfDisplay(m_display, m_screen);
    if (trap.caught()) return false;  // not remembered: the id may be taken again
  }
  m_windows[window] = takes;
  return takes;
}

bool X11Put::put(std::uintptr_t window, const PixelSource& src, int srcX, int srcY, int x, int y,
                 int w, int h, const std::vector<RootRect>& clip) {
  if (!window || src.token == 0 || !m_shm.enabled()) return false;
  if (!src.data || src.stride % 4 != 0 || src.width <= 0 || src.height <= 0) return false;
  if (srcX < 0 || srcY < 0 || w <= 0 || h <= 0 || srcX + w > src.width || srcY + h > src.height)
    return false;
  const ShmSegment* segment = m_shm.find(src.token, src.data, src.stride, 0, src.height);
  if (!segment || !takesOurPixels(window)) return false;
  clipRectangles(clip, m_newClip);
  if (m_newClip.empty()) return true;  // nothing of the block is visible
  XShmSegmentInfo info = shmInfoOf(*segment);
  // The whole memory as one image of stride/4 columns; the request names the block in it.
  XImage image{};
  image.width = src.stride / 4;
  image.height = src.height;
  image.format = ZPixmap;
  image.depth = 24;
  image.bits_per_pixel = 32;
  image.bytes_per_line = src.stride;
  image.data = const_cast<char*>(reinterpret_cast<const char*>(src.data));
  image.obdata = reinterpret_cast<char*>(&info);
  bool sent;
  {
    // The window may vanish at any moment; then there is nothing left to draw on.
    ErrorsExpected expected(m_display);
    useClip();
    sent = XShmPutImage(m_display, static_cast<Window>(window), m_gc, &image, srcX, srcY, x, y,
                        static_cast<unsigned>(w), static_cast<unsigned>(h), False) != 0;
  }
  sendBuffered(m_display);
  return sent;
}

}  // namespace platform::x11
