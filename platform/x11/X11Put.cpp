#include "platform/x11/X11Put.h"

#include <algorithm>

#include "platform/x11/X11Errors.h"
#include "platform/x11/X11Headers.h"
#include "platform/x11/X11Shm.h"

namespace platform::x11 {
namespace {

// Window coordinates of a toolkit window always fit X's 16-bit fields; others are cut. Into
// rects, which keeps its capacity from one put to the next.
void clipRectangles(const std::vector<RootRect>& clip, std::vector<XRectangle>& rects) {
  rects.clear();
  for (const RootRect& r : clip) {
    if (r.width <= 0 || r.height <= 0) continue;
    long long x0 = std::clamp<long long>(r.x, -32768, 32767);
    long long y0 = std::clamp<long long>(r.y, -32768, 32767);
    long long x1 = std::clamp<long long>(static_cast<long long>(r.x) + r.width, -32768, 32767);
    long long y1 = std::clamp<long long>(static_cast<long long>(r.y) + r.height, -32768, 32767);
    if (x1 <= x0 || y1 <= y0) continue;
    rects.push_back({static_cast<short>(x0), static_cast<short>(y0),
                     static_cast<unsigned short>(x1 - x0), static_cast<unsigned short>(y1 - y0)});
  }
}

}  // namespace

X11Put::X11Put(Display* display, unsigned long root, int screen, X11Shm& shm)
    : m_display(display), m_root(root), m_screen(screen), m_shm(shm) {}

X11Put::~X11Put() {
  if (m_gc) XFreeGC(m_display, m_gc);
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
  if (!m_gc) {
    m_gc = XCreateGC(m_display, m_root, 0, nullptr);
    XSetGraphicsExposures(m_display, m_gc, False);
  }
  static thread_local std::vector<XRectangle> rects;  // puts come one at a time
  clipRectangles(clip, rects);
  if (rects.empty()) return true;  // nothing of the block is visible
  XShmSegmentInfo info{};
  info.shmseg = segment->serverId;
  info.shmid = segment->id;
  info.shmaddr = segment->data;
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
    m_newClip.clear();
    for (const XRectangle& r : rects) m_newClip.push_back({r.x, r.y, r.width, r.height});
    if (m_newClip != m_gcClip) {
      XSetClipRectangles(m_display, m_gc, 0, 0, rects.data(), static_cast<int>(rects.size()),
                         Unsorted);
      m_gcClip.swap(m_newClip);
    }
    sent = XShmPutImage(m_display, static_cast<Window>(window), m_gc, &image, srcX, srcY, x, y,
                        static_cast<unsigned>(w), static_cast<unsigned>(h), False) != 0;
  }
  sendBuffered(m_display);
  return sent;
}

}  // namespace platform::x11
