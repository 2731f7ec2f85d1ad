#include "platform/x11/X11Put.h"

#include <algorithm>
#include <cmath>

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

// Whether RENDER's 16.16 step of 1/z, added up across `span` pixels, still lands every
// pixel on its own source pixel: each sample lies 0.5/z or more from a source pixel's edge,
// and the step's rounding error grows with the span (kept below half of that).
bool exactAcross(int z, long long span) {
  if ((z & (z - 1)) == 0) return true;  // a power of two: 1/z is exact
  const long long step = (65536 + z / 2) / z;
  const double error = std::fabs(static_cast<double>(step) / 65536.0 - 1.0 / z);
  return 2.0 * static_cast<double>(span) * error + 4.0 / 65536.0 < 0.5 / z;
}

XFixed fixedStep(int z) { return static_cast<XFixed>((65536 + z / 2) / z); }

}  // namespace

X11Put::X11Put(Display* display, unsigned long root, int screen, X11Shm& shm)
    : m_display(display), m_root(root), m_screen(screen), m_shm(shm) {}

X11Put::~X11Put() {
  for (SharedSource& s : m_sources) freeSource(s);
  if (m_gc) XFreeGC(m_display, m_gc);
}

bool X11Put::canEnlarge() {
  if (m_enlarge >= 0) return m_enlarge == 1;
  int event = 0, error = 0, major = 0, minor = 0;
  Bool pixmaps = False;
  m_enlarge = XRenderQueryExtension(m_display, &event, &error) &&
                      XShmQueryVersion(m_display, &major, &minor, &pixmaps) && pixmaps &&
                      XShmPixmapFormat(m_display) == ZPixmap &&
                      XRenderFindStandardFormat(m_display, PictStandardRGB24)
                  ? 1
                  : 0;
  return m_enlarge == 1;
}

bool X11Put::putsScaled(long long pixels) {
  // The server's nearest-pixel enlargement costs more per pixel than the program's own
  // replication and put while the view's bitmap stays in the caches (800x600: about 1.25
  // times the CPU per refresh), about the same beyond (1900x1000); there it also spares the
  // view-sized bitmap, which is never written. A million pixels: a bitmap of 4 MiB.
  constexpr long long kLargeBlock = 1'000'000;
  return pixels >= kLargeBlock && m_shm.enabled() && canEnlarge();
}

void X11Put::freeSource(SharedSource& s) {
  ErrorsExpected expected(m_display);
  if (s.picture) XRenderFreePicture(m_display, s.picture);
  if (s.pixmap) XFreePixmap(m_display, s.pixmap);
  s = SharedSource{};
}

void X11Put::forgetMemory(std::uintptr_t token) {
  bool any = false;
  for (SharedSource& s : m_sources) {
    if (s.token != token) continue;
    freeSource(s);
    any = true;
  }
  if (!any) return;
  std::erase_if(m_sources, [](const SharedSource& s) { return s.pixmap == 0; });
  sendBuffered(m_display);
}

X11Put::SharedSource* X11Put::sourceFor(const PixelSource& src) {
  const int width = src.stride / 4;
  for (SharedSource& s : m_sources)
    if (s.token == src.token && s.data == src.data && s.width == width && s.height == src.height)
      return &s;
  const ShmSegment* segment = m_shm.find(src.token, src.data, src.stride, 0, src.height);
  if (!segment) return nullptr;
  XShmSegmentInfo info{};
  info.shmseg = segment->serverId;
  info.shmid = segment->id;
  info.shmaddr = segment->data;
  SharedSource s;
  s.token = src.token;
  s.data = src.data;
  s.width = width;
  s.height = src.height;
  {
    ErrorTrap trap(m_display);
    s.pixmap = XShmCreatePixmap(
        m_display, m_root, const_cast<char*>(reinterpret_cast<const char*>(src.data)), &info,
        static_cast<unsigned>(width), static_cast<unsigned>(src.height), 24);
    if (s.pixmap)
      s.picture = XRenderCreatePicture(
          m_display, s.pixmap, XRenderFindStandardFormat(m_display, PictStandardRGB24), 0, nullptr);
    if (s.picture) XRenderSetPictureFilter(m_display, s.picture, FilterNearest, nullptr, 0);
    if (trap.failed() || !s.pixmap || !s.picture) {
      freeSource(s);
      m_enlarge = 0;  // the server refuses: not asked again
      return nullptr;
    }
  }
  constexpr std::size_t kMostSources = 4;
  if (m_sources.size() >= kMostSources) {
    freeSource(m_sources.front());
    m_sources.erase(m_sources.begin());
  }
  m_sources.push_back(s);
  return &m_sources.back();
}

bool X11Put::putScaled(std::uintptr_t window, const PixelSource& src, long long originX,
                       long long originY, int zx, int zy, int x, int y, int w, int h,
                       const std::vector<RootRect>& clip) {
  if (!window || src.token == 0 || !m_shm.enabled() || !src.data || src.stride <= 0 ||
      src.stride % 4 != 0 || src.width <= 0 || src.height <= 0 || src.width > src.stride / 4)
    return false;
  if (zx < 1 || zy < 1 || w <= 0 || h <= 0 || originX > x || originY > y) return false;
  const long long spanX = x - originX + w, spanY = y - originY + h;
  if ((spanX - 1) / zx >= src.width || (spanY - 1) / zy >= src.height) return false;
  if (spanX > 32767 || spanY > 32767 || !exactAcross(zx, spanX) || !exactAcross(zy, spanY))
    return false;
  if (!canEnlarge() || !takesOurPixels(window)) return false;
  SharedSource* source = sourceFor(src);
  if (!source) return false;
  static thread_local std::vector<XRectangle> rects;  // puts come one at a time
  clipRectangles(clip, rects);
  if (rects.empty()) return true;  // nothing of the block is visible
  {
    ErrorsExpected expected(m_display);  // the window may vanish at any moment
    if (source->zx != zx || source->zy != zy) {
      XTransform t{};
      t.matrix[0][0] = fixedStep(zx);
      t.matrix[1][1] = fixedStep(zy);
      t.matrix[2][2] = XDoubleToFixed(1);
      XRenderSetPictureTransform(m_display, source->picture, &t);
      source->zx = zx;
      source->zy = zy;
    }
    // A picture of the window for this put alone: one kept would outlive the window unseen.
    Picture target =
        XRenderCreatePicture(m_display, static_cast<Window>(window),
                             XRenderFindStandardFormat(m_display, PictStandardRGB24), 0, nullptr);
    XRenderSetPictureClipRectangles(m_display, target, 0, 0, rects.data(),
                                    static_cast<int>(rects.size()));
    XRenderComposite(m_display, PictOpSrc, source->picture, None, target,
                     static_cast<int>(x - originX), static_cast<int>(y - originY), 0, 0, x, y,
                     static_cast<unsigned>(w), static_cast<unsigned>(h));
    XRenderFreePicture(m_display, target);
  }
  sendBuffered(m_display);
  return true;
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
