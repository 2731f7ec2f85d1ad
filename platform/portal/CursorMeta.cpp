// Reading spa_meta_cursor and its bitmap out of a buffer's metadata.
#include "platform/portal/CursorMeta.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/portal/PortalFrames.h"

namespace platform::portal {

namespace {

// Turns the cursor metadata of a stream's buffers into a tracked position and shape, and chooses
// between the trackers of several streams. StreamBuffers::take reads a buffer, passes its cursor
// part to CursorTracker::take and offers its picture to the holder. The tracker updates the
// position and hands a bitmap to takeBitmap, which checks its bounds, converts it and stores it
// only when it differs from the last. Each stored shape gets a fresh serial, so readers can
// compare serials instead of pixels.
bool alphaLayout(std::uint32_t format, PixelLayout& layout) {
  switch (format) {
    case SPA_VIDEO_FORMAT_BGRA:
      layout = PixelLayout::BGRA;
      return true;
    case SPA_VIDEO_FORMAT_RGBA:
      layout = PixelLayout::RGBA;
      return true;
    case SPA_VIDEO_FORMAT_ARGB:
      layout = PixelLayout::ARGB;
      return true;
    case SPA_VIDEO_FORMAT_ABGR:
      layout = PixelLayout::ABGR;
      return true;
    default:
      return false;
  }
}

// The alpha byte's index in a pixel of the layout.
int alphaByte(PixelLayout layout) {
  return layout == PixelLayout::ARGB || layout == PixelLayout::ABGR ? 0 : 3;
}

}  // namespace

std::uint64_t nextCursorSerial() {
  // Atomic, so that calls from PipeWire's thread and from the desktop's constructor cannot get the
  // same value. The first serial is 2^63 + 1.
  static std::atomic<std::uint64_t> serial{0};
  // The top bit keeps them apart from the X server's cursor serials.
  return std::uint64_t{1} << 63 | ++serial;
}

bool pointerOnDesktop(std::span<const PointerReport> reports, int& x, int& y) {
  const PointerReport* best = nullptr;
  for (const PointerReport& r : reports) {
    if (!r.cursor || r.cursor->seen() == CursorTracker::Seen::Never) continue;
    bool on = r.cursor->seen() == CursorTracker::Seen::OnMonitor;
    bool bestOn = best && best->cursor->seen() == CursorTracker::Seen::OnMonitor;
    // With A Away at stamp 9 and B OnMonitor at stamp 4, B wins in either order; were both Away, A
    // would win by its stamp.
    if (!best || (on && !bestOn) || (on == bestOn && r.stamp > best->stamp)) best = &r;
  }
  if (!best) return false;
  x = best->place.x + best->cursor->x();
  y = best->place.y + best->cursor->y();
  return true;
}

StreamBuffers::Taken StreamBuffers::take(void* buffer, const spa_buffer& spa, int width, int height,
                                         PixelLayout layout, RootRect place) {
  BufferContents contents = readBuffer(spa, width, height, layout, place);
  Taken t;
  t.counted = contents.usable;
  // An unusable buffer leaves the tracker as it was, since the test stops before cursor.take.
  t.pointer =
      contents.usable && contents.cursor && cursor.take(contents.cursor, contents.cursorBytes);
  t.picture = contents.usable && contents.picture;
  t.giveBack = held.offer(buffer, contents);
  return t;
}

bool CursorTracker::take(const void* meta, std::size_t bytes) {
  if (!meta || bytes < sizeof(spa_meta_cursor)) return false;
  spa_meta_cursor c;
  std::memcpy(&c, meta, sizeof c);
  if (c.id == 0) {
    // Only the first report after OnMonitor counts as a change. The last position stays, so
    // pointerOnDesktop can still answer with it, and Never stays Never because no position was
    // seen yet.
    bool changed = m_seen == Seen::OnMonitor;
    if (m_seen != Seen::Never) m_seen = Seen::Away;
    return changed;
  }
  bool changed = m_seen != Seen::OnMonitor || c.position.x != m_x || c.position.y != m_y;
  m_seen = Seen::OnMonitor;
  m_x = c.position.x;
  m_y = c.position.y;
  // Stored before takeBitmap runs, which copies the hotspot into the image.
  m_xHot = c.hotspot.x;
  m_yHot = c.hotspot.y;
  if (c.bitmap_offset != 0 &&
      takeBitmap(static_cast<const std::uint8_t*>(meta), bytes, c.bitmap_offset))
    changed = true;
  return changed;
}

bool CursorTracker::takeBitmap(const std::uint8_t* base, std::size_t bytes, std::uint32_t offset) {
  // The offset is compared first because bytes - offset is unsigned and would wrap.
  if (offset > bytes || bytes - offset < sizeof(spa_meta_bitmap)) return false;
  spa_meta_bitmap b;
  std::memcpy(&b, base + offset, sizeof b);
  PixelLayout layout;
  if (b.size.width == 0 || b.size.height == 0 || !alphaLayout(b.format, layout)) return false;
  std::size_t w = b.size.width, h = b.size.height;
  // A negative stride must be refused before the cast, which would turn it into a huge value that
  // passes the row-length test.
  if (w > 1024 || h > 1024 || b.stride < 0 || static_cast<std::size_t>(b.stride) < 4 * w)
    return false;
  std::size_t start = static_cast<std::size_t>(offset) + b.offset;
  // The last row needs only its pixels, not a full stride: 24x24 at stride 128 needs 23 * 128 + 96
  // = 3040 bytes.
  std::size_t need = (h - 1) * static_cast<std::size_t>(b.stride) + 4 * w;
  if (b.offset < sizeof(spa_meta_bitmap) || start > bytes || bytes - start < need) return false;

  CursorImage image;
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
  image.xHot = m_xHot;
  image.yHot = m_yHot;
  image.argb.resize(w * h);
  const int a = alphaByte(layout);
  bool anyOpaque = false;
  for (std::size_t row = 0; row < h; ++row) {
    const std::uint8_t* src = base + start + row * b.stride;
    std::uint32_t* dst = image.argb.data() + row * w;
    convertRow(src, layout, static_cast<int>(w), dst);
    for (std::size_t i = 0; i < w; ++i) {
      // The compositor hands premultiplied pixels; a colour above its alpha is clamped so that
      // a straight-alpha bitmap cannot overflow the blend.
      std::uint32_t alpha = src[4 * i + a];
      std::uint32_t r = std::min(dst[i] >> 16 & 0xFF, alpha);
      std::uint32_t g = std::min(dst[i] >> 8 & 0xFF, alpha);
      std::uint32_t bl = std::min(dst[i] & 0xFF, alpha);
      dst[i] = alpha << 24 | r << 16 | g << 8 | bl;
      anyOpaque = anyOpaque || alpha != 0;
    }
  }
  // A fully transparent bitmap is how a hidden pointer is told.
  image.visible = anyOpaque;
  // Serial 0 means no shape is stored yet, so the first one is always taken. A repeated bitmap
  // keeps its old serial and reports no change.
  if (m_image.serial != 0 && image.visible == m_image.visible && image.width == m_image.width &&
      image.height == m_image.height && image.xHot == m_image.xHot && image.yHot == m_image.yHot &&
      image.argb == m_image.argb)
    return false;
  image.serial = nextCursorSerial();
  m_image = std::move(image);
  return true;
}

}  // namespace platform::portal
