// The simulated desktop: an image, windows stacked over it, the pointer and the buttons, all in
// memory. Every change of the pointer's shape or visibility gets a new serial, as a real
// server reports it.
#include "platform/SimDesktop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

namespace platform {

// All state of the simulated desktop: the setters change it, the Desktop methods read it. Captures
// are composed from background and windows alone; what puts write goes to surfaces and is read
// back through putPixel(), so a put never shows up in a later capture.
struct SimDesktop::Impl {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> background;
  std::vector<SimMonitor> monitors;
  std::vector<SimWindow> windows;  // bottom to top
  std::uintptr_t nextWindowId = 0x400001;
  // An entry marks its window as layered whatever the opacity, and the id need not belong to a
  // window in `windows`.
  std::map<std::uintptr_t, int> layeredNative;  // native id -> opacity

  int pointerX = 0, pointerY = 0;
  bool pointerFails = false;
  CursorImage cursor;
  std::uint32_t buttons = 0;
  bool swapped = false;
  int dpi = 96;

  bool captureFails = false;
  int captures = 0;
  long long capturedPixels = 0;
  int lastX = 0, lastY = 0, lastW = 0, lastH = 0;
  CaptureLayered lastLayered = CaptureLayered::Include;
  // 0 when the last capture's target did not lie wholly inside memory from allocatePixels().
  std::uintptr_t lastToken = 0;
  int cursorFetches = 0;
  int pointerQueries = 0;

  // What puts left in each native window (window coordinates), grown to what was put.
  struct Surface {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    // Tells a pixel that was put, even with value 0, from one that is 0 only because the surface
    // grew.
    std::vector<bool> written;
    void cover(int w, int h);
  };
  std::map<std::uintptr_t, Surface> surfaces;  // by native window
  int puts = 0;
  int scaledPuts = 0;
  bool scaledAccepted = true;

  // Owns the memory: a block is released by freePixels() or, at the latest, by the destructor.
  std::map<std::uintptr_t, PixelMemory> allocations;  // by token
  std::size_t liveBytes = 0;
  std::size_t peakBytes = 0;
  std::uintptr_t nextToken = 1;
  std::function<void()> displayChanged;

  bool inRoot(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

  // An invisible window is left out in either mode. Otherwise a window is left out only when
  // layered ones are excluded and it is layered by its own flag or through setWindowLayered().
  bool leftOut(const SimWindow& w, CaptureLayered layered) const {
    if (!w.visible) return true;
    if (layered == CaptureLayered::Include) return false;
    return w.layered || layeredNative.count(w.id) != 0;
  }

  // Takes root coordinates that must lie inside the window's area, since nothing is checked here.
  // With the area at (100, 10) and 50 wide, root (103, 12) reads index 2 * 50 + 3 = 103.
  std::uint32_t windowPixel(const SimWindow& w, int x, int y) const {
    if (w.pixels.empty()) return w.color;
    return w.pixels[static_cast<std::size_t>(y - w.area.y) * w.area.width + (x - w.area.x)];
  }

  // Searches from the top window down, so the first one that covers the point wins. The caller
  // must have checked inRoot(), as the background is indexed unchecked.
  std::uint32_t composed(int x, int y, CaptureLayered layered) const {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      const RootRect& a = it->area;
      if (leftOut(*it, layered)) continue;
      // Compares the offset with the width instead of adding a.x + a.width, which could overflow
      // for a window placed far to the right.
      if (x >= a.x && y >= a.y && x - a.x < a.width && y - a.y < a.height) {
        return windowPixel(*it, x, y);
      }
    }
    return background[static_cast<std::size_t>(y) * width + x];
  }

  // Gives the same pixels as composed(), but paints from the bottom up so that higher windows
  // overwrite lower ones. Needs x0 <= x1 with both in 0..width and y inside the root; out[0]
  // receives the pixel at x0.
  void composeRow(int x0, int x1, int y, std::uint32_t* out, CaptureLayered layered) const {
    std::copy(background.begin() + static_cast<std::ptrdiff_t>(y) * width + x0,
              background.begin() + static_cast<std::ptrdiff_t>(y) * width + x1, out);
    for (const SimWindow& w : windows) {
      if (leftOut(w, layered) || y < w.area.y || y - w.area.y >= w.area.height) continue;
      int from = std::max(x0, w.area.x);
      // Summed in long long because the window's right edge may exceed an int; the result is at
      // most x1, so the cast back fits.
      int to = static_cast<int>(
          std::min<long long>(x1, static_cast<long long>(w.area.x) + w.area.width));
      for (int x = from; x < to; ++x) out[x - x0] = windowPixel(w, x, y);
    }
  }

  // Whether the target lies inside the memory its token names, as a direct write needs.
  bool tokenCovers(const PixelTarget& t) const {
    auto it = allocations.find(t.token);
    if (t.token == 0 || it == allocations.end() || t.stride <= 0) return false;
    if (t.width <= 0 || t.height <= 0) return false;
    auto begin = reinterpret_cast<std::uintptr_t>(it->second.data);
    auto first = reinterpret_cast<std::uintptr_t>(t.data);
    // The last row counts only its pixels, not its whole stride: a 10x3 target with stride 64
    // needs 2 * 64 + 40 = 168 bytes.
    auto end = first + static_cast<std::uintptr_t>(t.height - 1) * t.stride + t.width * 4u;
    return first >= begin && end <= begin + it->second.bytes;
  }

  void newShapeSerial() {
    // Static, so the count is shared by all simulated desktops and a replaced desktop does not
    // repeat a serial its predecessor used.
    static std::uint64_t serials = 0x5100;
    cursor.serial = ++serials;
  }
};

// Grows each axis on its own and never shrinks: a 10x5 surface asked to cover 4x8 becomes 10x8.
// Rows are copied one by one because a new width moves every row's start.
void SimDesktop::Impl::Surface::cover(int w, int h) {
  if (w <= width && h <= height) return;
  int nw = std::max(w, width), nh = std::max(h, height);
  std::vector<std::uint32_t> np(static_cast<std::size_t>(nw) * nh, 0);
  std::vector<bool> nwr(np.size(), false);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      np[static_cast<std::size_t>(y) * nw + x] = pixels[static_cast<std::size_t>(y) * width + x];
      nwr[static_cast<std::size_t>(y) * nw + x] = written[static_cast<std::size_t>(y) * width + x];
    }
  // The size changes only after the copy, which still indexes the old arrays with the old width.
  width = nw;
  height = nh;
  pixels = std::move(np);
  written = std::move(nwr);
}

namespace {

std::vector<std::uint32_t> defaultArrow() {
  // A 16x16 square outline: black edge, white inside, transparent centre.
  std::vector<std::uint32_t> argb(16 * 16, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      bool edge = x == 0 || y == 0 || x == 15 || y == 15;
      bool inner = x == 1 || y == 1 || x == 14 || y == 14;
      if (edge) argb[y * 16 + x] = 0xFF000000;
      if (inner) argb[y * 16 + x] = 0xFFFFFFFF;
    }
  }
  return argb;
}

}  // namespace

SimDesktop::SimDesktop(int rootWidth, int rootHeight) : m_impl(new Impl) {
  if (rootWidth <= 0 || rootHeight <= 0 || rootWidth > 32768 || rootHeight > 32768) {
    // The destructor does not run when a constructor throws, so Impl has to be deleted here.
    delete m_impl;
    throw std::invalid_argument("simulated desktop: root size out of range");
  }
  m_impl->width = rootWidth;
  m_impl->height = rootHeight;
  m_impl->background.assign(static_cast<std::size_t>(rootWidth) * rootHeight, 0);
  RootRect root{0, 0, rootWidth, rootHeight};
  m_impl->monitors.push_back({"default", root, true, {}});
  m_impl->pointerX = rootWidth / 2;
  m_impl->pointerY = rootHeight / 2;
  m_impl->cursor = {true, 16, 16, 7, 7, 0, defaultArrow()};
  // Replaces the 0 given as serial just above, so the first shape already has one of its own.
  m_impl->newShapeSerial();
}

SimDesktop::~SimDesktop() {
  // Pixel memory not yet freed goes with the desktop, so a PixelMemory must not be used after it.
  for (auto& [token, memory] : m_impl->allocations) std::free(memory.data);
  delete m_impl;
}

// The new list is in place before the handler runs, so a handler that calls monitors() sees it.
// The root keeps its size.
void SimDesktop::setMonitors(std::vector<SimMonitor> monitors) {
  m_impl->monitors = std::move(monitors);
  announceDisplayChange();
}

void SimDesktop::fillPattern() {
  for (int y = 0; y < m_impl->height; ++y) {
    for (int x = 0; x < m_impl->width; ++x) {
      m_impl->background[static_cast<std::size_t>(y) * m_impl->width + x] = patternPixel(x, y);
    }
  }
}

void SimDesktop::fill(std::uint32_t color) {
  std::fill(m_impl->background.begin(), m_impl->background.end(), color);
}

void SimDesktop::setPixel(int x, int y, std::uint32_t color) {
  if (m_impl->inRoot(x, y)) {
    m_impl->background[static_cast<std::size_t>(y) * m_impl->width + x] = color;
  }
}

// Reads the background alone, without windows; screenPixel() gives the composed picture. Outside
// the root both return 0.
std::uint32_t SimDesktop::desktopPixel(int x, int y) const {
  if (!m_impl->inRoot(x, y)) return 0;
  return m_impl->background[static_cast<std::size_t>(y) * m_impl->width + x];
}

std::uintptr_t SimDesktop::addWindow(SimWindow window) {
  // windowPixel() indexes without a check, so a pixel list must be empty (one plain colour) or
  // match the area exactly.
  if (window.area.width < 0 || window.area.height < 0 ||
      (!window.pixels.empty() &&
       window.pixels.size() != static_cast<std::size_t>(window.area.width) * window.area.height)) {
    throw std::invalid_argument("simulated window: pixels do not match its area");
  }
  // Id 0 asks for a generated one. A given id is not compared with those in use, and moveWindow()
  // and removeWindow() act on every window that carries it.
  if (window.id == 0) window.id = m_impl->nextWindowId++;
  // The end of the list is the top of the stack.
  m_impl->windows.push_back(std::move(window));
  return m_impl->windows.back().id;
}

void SimDesktop::moveWindow(std::uintptr_t id, int x, int y) {
  for (SimWindow& w : m_impl->windows) {
    // Only the position changes: the size must stay as it was for the pixel list to keep matching.
    if (w.id == id) w.area.x = x, w.area.y = y;
  }
}

void SimDesktop::removeWindow(std::uintptr_t id) {
  std::erase_if(m_impl->windows, [id](const SimWindow& w) { return w.id == id; });
}

std::uint32_t SimDesktop::screenPixel(int x, int y, bool includeLayered) const {
  if (!m_impl->inRoot(x, y)) return 0;
  return m_impl->composed(x, y, includeLayered ? CaptureLayered::Include : CaptureLayered::Exclude);
}

void SimDesktop::setPointer(int x, int y) {
  m_impl->pointerX = x;
  m_impl->pointerY = y;
}

void SimDesktop::setPointerQueryFails(bool fails) { m_impl->pointerFails = fails; }

void SimDesktop::setCursorShape(int width, int height, int xHot, int yHot,
                                std::vector<std::uint32_t> argb) {
  if (width < 0 || height < 0 || argb.size() != static_cast<std::size_t>(width) * height) {
    throw std::invalid_argument("simulated cursor: pixels do not match its size");
  }
  CursorImage& c = m_impl->cursor;
  c.width = width;
  c.height = height;
  c.xHot = xHot;
  c.yHot = yHot;
  c.argb = std::move(argb);
  // A new serial even if the shape equals the old one, unlike setCursorVisible(), which ignores a
  // repeated value.
  m_impl->newShapeSerial();
}

void SimDesktop::setCursorVisible(bool visible) {
  if (m_impl->cursor.visible == visible) return;
  m_impl->cursor.visible = visible;
  m_impl->newShapeSerial();
}

void SimDesktop::setButtons(std::uint32_t physicalButtons) { m_impl->buttons = physicalButtons; }
void SimDesktop::setSwapped(bool swapped) { m_impl->swapped = swapped; }
void SimDesktop::setDotsPerInch(int dpi) { m_impl->dpi = dpi; }
int SimDesktop::dotsPerInch() { return m_impl->dpi; }
void SimDesktop::setCaptureFails(bool fails) { m_impl->captureFails = fails; }

int SimDesktop::captureCount() const { return m_impl->captures; }
long long SimDesktop::capturedPixelCount() const { return m_impl->capturedPixels; }
int SimDesktop::lastCaptureX() const { return m_impl->lastX; }
int SimDesktop::lastCaptureY() const { return m_impl->lastY; }
int SimDesktop::lastCaptureWidth() const { return m_impl->lastW; }
int SimDesktop::lastCaptureHeight() const { return m_impl->lastH; }
CaptureLayered SimDesktop::lastCaptureLayered() const { return m_impl->lastLayered; }
std::uintptr_t SimDesktop::lastCaptureToken() const { return m_impl->lastToken; }
int SimDesktop::cursorImageCount() const { return m_impl->cursorFetches; }
int SimDesktop::pointerQueryCount() const { return m_impl->pointerQueries; }

void SimDesktop::announceDisplayChange() {
  if (m_impl->displayChanged) m_impl->displayChanged();
}

std::string SimDesktop::name() const { return "sim"; }
int SimDesktop::rootWidth() { return m_impl->width; }
int SimDesktop::rootHeight() { return m_impl->height; }

std::vector<MonitorDesc> SimDesktop::monitors() {
  std::vector<MonitorDesc> out;
  for (const SimMonitor& m : m_impl->monitors) {
    // A monitor with an empty work area reports its whole area as the work area.
    bool noWork = m.work.width <= 0 || m.work.height <= 0;
    out.push_back({m.name, m.area, noWork ? m.area : m.work, m.primary});
  }
  return out;
}

bool SimDesktop::capture(int x, int y, const PixelTarget& target, CaptureLayered layered) {
  Impl& s = *m_impl;
  // Counted and recorded before any check, so failed captures show in captureCount() and the
  // last-capture values too.
  ++s.captures;
  s.lastX = x;
  s.lastY = y;
  s.lastW = target.width;
  s.lastH = target.height;
  s.lastLayered = layered;
  s.lastToken = s.tokenCovers(target) ? target.token : 0;
  if (s.captureFails || !target.data || target.width <= 0 || target.height <= 0) return false;
  // Counts the full target, including any part outside the root.
  s.capturedPixels += static_cast<long long>(target.width) * target.height;
  // The wanted area is cut to the root in long long, so x + width cannot overflow. With x = -10, a
  // width of 100 and a root of 1920, columns 0 to 89 are composed and written from the row's
  // eleventh pixel on; target pixels outside the root keep their old content.
  long long x0 = std::max<long long>(x, 0), y0 = std::max<long long>(y, 0);
  long long x1 = std::min<long long>(static_cast<long long>(x) + target.width, s.width);
  long long y1 = std::min<long long>(static_cast<long long>(y) + target.height, s.height);
  if (x1 <= x0 || y1 <= y0) return false;
  for (long long ry = y0; ry < y1; ++ry) {
    // The stride is in bytes, hence the step through a byte pointer; ry - y is the row within the
    // target.
    auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(target.data) +
                                                 (ry - y) * target.stride);
    s.composeRow(static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(ry), row + (x0 - x),
                 layered);
  }
  return true;
}

bool SimDesktop::pointerPosition(int& x, int& y) {
  ++m_impl->pointerQueries;
  // On failure x and y are left as the caller had them, though the query is counted.
  if (m_impl->pointerFails) return false;
  x = m_impl->pointerX;
  y = m_impl->pointerY;
  return true;
}

CursorImage SimDesktop::cursorImage() {
  ++m_impl->cursorFetches;
  return m_impl->cursor;
}
std::uint64_t SimDesktop::cursorSerial() { return m_impl->cursor.serial; }
std::uint32_t SimDesktop::physicalButtons() { return m_impl->buttons; }
bool SimDesktop::buttonsSwapped() { return m_impl->swapped; }

PixelMemory SimDesktop::allocatePixels(std::size_t bytes) {
  // Rounded up to whole cache lines, as aligned_alloc wants a multiple of the alignment.
  std::size_t rounded = (bytes + 63) / 64 * 64;
  // A request for 100 bytes takes 128, and one for 0 still takes 64, so that it too gets a real
  // block.
  auto* data = static_cast<std::uint32_t*>(std::aligned_alloc(64, rounded ? rounded : 64));
  if (!data) return {};
  std::memset(data, 0, rounded ? rounded : 64);
  // Keeps the requested size, not the rounded one: tokenCovers() and the byte counts go by it.
  // Tokens start at 1, which leaves 0 to mean no token.
  PixelMemory m{data, bytes, m_impl->nextToken++};
  m_impl->allocations[m.token] = m;
  m_impl->liveBytes += bytes;
  m_impl->peakBytes = std::max(m_impl->peakBytes, m_impl->liveBytes);
  return m;
}

void SimDesktop::freePixels(const PixelMemory& memory) {
  auto it = m_impl->allocations.find(memory.token);
  // Token and address must both match, so an unknown block or a second free of the same one
  // changes nothing.
  if (it == m_impl->allocations.end() || it->second.data != memory.data) return;
  std::free(it->second.data);
  m_impl->liveBytes -= it->second.bytes;
  m_impl->allocations.erase(it);
}

std::size_t SimDesktop::livePixelBytes() const { return m_impl->liveBytes; }
std::size_t SimDesktop::peakPixelBytes() const { return m_impl->peakBytes; }
// The peak restarts from what is still allocated, not from 0.
void SimDesktop::resetPixelPeak() { m_impl->peakBytes = m_impl->liveBytes; }

void SimDesktop::setWindowLayered(std::uintptr_t nativeWindow, bool layered, int alpha) {
  if (layered) {
    m_impl->layeredNative[nativeWindow] = std::clamp(alpha, 0, 255);
  } else {
    m_impl->layeredNative.erase(nativeWindow);
  }
}

// Writes the window block (x, y, w, h), cut to clip, into a surface: window pixel (wx, wy)
// takes src's pixel at sourceOf(wx, wy).
template <typename Surface, typename SourceOf>
void putPixels(Surface& surface, const PixelSource& src, int x, int y, int w, int h,
               const std::vector<RootRect>& clip, SourceOf sourceOf) {
  // Clip rectangles are in window coordinates, and each is cut with the block separately; an empty
  // list writes nothing.
  for (const RootRect& r : clip) {
    int x0 = std::max(r.x, x), y0 = std::max(r.y, y);
    int x1 = std::min(r.x + r.width, x + w), y1 = std::min(r.y + r.height, y + h);
    // A cut that is empty, or that starts left of or above the window, is skipped whole.
    if (x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0) continue;
    // Must come before the indexing below, as growing changes surface.width. x1 and y1 are
    // exclusive, so they serve as the needed size.
    surface.cover(x1, y1);
    for (int wy = y0; wy < y1; ++wy)
      for (int wx = x0; wx < x1; ++wx) {
        auto [sx, sy] = sourceOf(wx, wy);
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(src.data) +
                                                   static_cast<std::ptrdiff_t>(sy) * src.stride);
        std::size_t at = static_cast<std::size_t>(wy) * surface.width + wx;
        surface.pixels[at] = row[sx];
        surface.written[at] = true;
      }
  }
}

// As the X11 backend: only from memory allocated here, and only into a native window; the
// block is cut to the clip rectangles and to the source.
bool SimDesktop::putToWindow(std::uintptr_t nativeWindow, const PixelSource& src, int srcX,
                             int srcY, int x, int y, int w, int h,
                             const std::vector<RootRect>& clip) {
  Impl& s = *m_impl;
  // The cast only serves to build the PixelTarget that tokenCovers() takes; the source is not
  // written.
  PixelTarget whole{const_cast<std::uint32_t*>(src.data), src.width, src.height, src.stride,
                    src.token};
  if (nativeWindow == 0 || !s.tokenCovers(whole)) return false;
  // A block that reaches past the source is refused whole, since putPixels() reads the source
  // unchecked.
  if (srcX < 0 || srcY < 0 || w <= 0 || h <= 0 || srcX + w > src.width || srcY + h > src.height)
    return false;
  // The first put creates the window's surface. With srcX = 5 and x = 20, window column 23 takes
  // source column 8. A put whose clip leaves nothing still counts and succeeds.
  putPixels(s.surfaces[nativeWindow], src, x, y, w, h, clip, [&](int wx, int wy) {
    return std::pair<long long, long long>{srcX + wx - x, srcY + wy - y};
  });
  ++s.puts;
  return true;
}

bool SimDesktop::putScaledToWindow(std::uintptr_t nativeWindow, const PixelSource& src,
                                   long long originX, long long originY, int zx, int zy, int x,
                                   int y, int w, int h, const std::vector<RootRect>& clip) {
  Impl& s = *m_impl;
  PixelTarget whole{const_cast<std::uint32_t*>(src.data), src.width, src.height, src.stride,
                    src.token};
  if (!s.scaledAccepted || nativeWindow == 0 || !s.tokenCovers(whole)) return false;
  // The origin is where source pixel (0, 0) begins in the window. It may not lie right of or below
  // the block, so no source index is negative, and the block's last pixel must still fall inside
  // the source.
  if (zx < 1 || zy < 1 || w <= 0 || h <= 0 || originX > x || originY > y ||
      (x + w - 1 - originX) / zx >= src.width || (y + h - 1 - originY) / zy >= src.height)
    return false;
  putPixels(s.surfaces[nativeWindow], src, x, y, w, h, clip, [&](int wx, int wy) {
    // Each source pixel covers zx by zy window pixels: with originX = -3 and zx = 4, window column
    // 6 takes source column 9 / 4 = 2.
    return std::pair<long long, long long>{(wx - originX) / zx, (wy - originY) / zy};
  });
  ++s.puts;
  ++s.scaledPuts;
  return true;
}

// Any positive count gets the answer set by setScaledPuts(), which also decides whether
// putScaledToWindow() accepts.
bool SimDesktop::putsScaled(long long pixels) { return pixels > 0 && m_impl->scaledAccepted; }

int SimDesktop::scaledPutCount() const { return m_impl->scaledPuts; }

void SimDesktop::setScaledPuts(bool accepted) { m_impl->scaledAccepted = accepted; }

int SimDesktop::putCount() const { return m_impl->puts; }

bool SimDesktop::putPixel(std::uintptr_t nativeWindow, int x, int y, std::uint32_t& pixel) const {
  auto it = m_impl->surfaces.find(nativeWindow);
  if (it == m_impl->surfaces.end()) return false;
  const Impl::Surface& surface = it->second;
  if (x < 0 || y < 0 || x >= surface.width || y >= surface.height) return false;
  std::size_t at = static_cast<std::size_t>(y) * surface.width + x;
  // False for a pixel inside the surface that no put has reached; `pixel` is then left unchanged.
  if (!surface.written[at]) return false;
  pixel = surface.pixels[at];
  return true;
}

bool SimDesktop::isWindowLayered(std::uintptr_t nativeWindow) {
  // Either source suffices: a mark from setWindowLayered(), or the flag of a simulated window with
  // this id, visible or not.
  if (m_impl->layeredNative.count(nativeWindow)) return true;
  for (const SimWindow& w : m_impl->windows) {
    if (w.id == nativeWindow && w.layered) return true;
  }
  return false;
}

void SimDesktop::setDisplayChangeHandler(std::function<void()> handler) {
  m_impl->displayChanged = std::move(handler);
}

// No descriptor to wait on: display changes reach the handler directly from
// announceDisplayChange().
int SimDesktop::eventFd() { return -1; }
void SimDesktop::processEvents() {}

SimDesktop& installSimDesktop(int rootWidth, int rootHeight) {
  auto desktop = std::make_unique<SimDesktop>(rootWidth, rootHeight);
  // Taken before the move, which leaves `desktop` null; the object itself stays where it is. The
  // reference holds only as long as the installed desktop lives.
  SimDesktop& ref = *desktop;
  installDesktop(std::move(desktop));
  return ref;
}

}  // namespace platform
