// The copy of a root block out of the monitors' pictures, converting their pixel layout.
#include "platform/portal/PortalFrames.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>

#include <algorithm>
#include <cstring>

namespace platform::portal {

namespace {

// Copies through memcpy because a row pointer need not be aligned for a 32-bit read. The value is
// in host byte order, so byte(v, 0) is the first byte in memory only on a little-endian machine.
std::uint32_t load(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// v holds the pixel's bytes b0 b1 b2 b3 from the lowest to the highest byte.
constexpr std::uint32_t byte(std::uint32_t v, int n) { return v >> (8 * n) & 0xFF; }

std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return r << 16 | g << 8 | b;
}

}  // namespace

BufferContents readBuffer(const spa_buffer& buffer, int width, int height, PixelLayout layout,
                          RootRect place) {
  // Starts as unusable with no picture; each early return below hands back just what has been
  // established up to that point.
  BufferContents out;
  const spa_buffer* b = &buffer;
  auto* header = static_cast<const spa_meta_header*>(
      spa_buffer_find_meta_data(b, SPA_META_Header, sizeof(spa_meta_header)));
  if (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED)) return out;
  out.usable = true;
  // Read before any check of the picture, so a buffer that carries only the pointer still delivers
  // it.
  if (const spa_meta* meta = spa_buffer_find_meta(b, SPA_META_Cursor)) {
    out.cursor = meta->data;
    out.cursorBytes = meta->data ? meta->size : 0;
  }
  if (width <= 0 || height <= 0 || buffer.n_datas < 1 || !buffer.datas) return out;
  const spa_data& d = buffer.datas[0];
  if (!d.data || !d.chunk) return out;
  const spa_chunk& chunk = *d.chunk;
  if (chunk.size == 0 || (chunk.flags & SPA_CHUNK_FLAG_CORRUPTED)) return out;
  // A stride of 0 is taken as tightly packed rows. A negative one fails the comparison with the
  // row width below.
  long long stride = chunk.stride != 0 ? chunk.stride : 4LL * width;
  // The last row needs only its pixels, not its padding: 1920 x 1080 with a stride of 8192 needs
  // 1079 * 8192 + 7680 = 8846848 bytes. The offset is compared with maxsize first, since the
  // unsigned subtraction would otherwise wrap.
  long long need = static_cast<long long>(height - 1) * stride + 4LL * width;
  if (stride < 4LL * width || chunk.offset > d.maxsize ||
      static_cast<long long>(d.maxsize - chunk.offset) < need)
    return out;
  out.picture = true;
  out.frame.data = static_cast<const std::uint8_t*>(d.data) + chunk.offset;
  out.frame.width = width;
  out.frame.height = height;
  out.frame.stride = static_cast<int>(stride);
  out.frame.layout = layout;
  out.frame.place = place;
  return out;
}

void* HeldPicture::offer(void* buffer, const BufferContents& contents) {
  if (!contents.usable || !contents.picture) return buffer;
  // Null for the first picture, so nothing goes back to the stream then. The buffer and its frame
  // change together, because the frame points into the buffer's memory.
  void* previous = m_buffer;
  m_buffer = buffer;
  m_frame = contents.frame;
  return previous;
}

void* HeldPicture::release() {
  void* held = m_buffer;
  m_buffer = nullptr;
  m_frame = FrameView{};
  return held;
}

void convertRow(const std::uint8_t* src, PixelLayout layout, int count, std::uint32_t* dst) {
  switch (layout) {
    case PixelLayout::BGRx:
    case PixelLayout::BGRA:
      // Bytes 10 20 30 FF load as 0xFF302010; the mask clears the fourth byte, leaving 0x00302010.
      for (int i = 0; i < count; ++i) dst[i] = load(src + 4 * i) & 0x00FFFFFF;
      return;
    case PixelLayout::RGBx:
    case PixelLayout::RGBA:
      for (int i = 0; i < count; ++i) {
        std::uint32_t v = load(src + 4 * i);
        dst[i] = rgb(byte(v, 0), byte(v, 1), byte(v, 2));
      }
      return;
    case PixelLayout::xRGB:
    case PixelLayout::ARGB:
      for (int i = 0; i < count; ++i) {
        std::uint32_t v = load(src + 4 * i);
        dst[i] = rgb(byte(v, 1), byte(v, 2), byte(v, 3));
      }
      return;
    case PixelLayout::xBGR:
    case PixelLayout::ABGR:
      for (int i = 0; i < count; ++i) {
        std::uint32_t v = load(src + 4 * i);
        dst[i] = rgb(byte(v, 3), byte(v, 2), byte(v, 1));
      }
      return;
  }
}

bool copyFromFrames(const std::vector<FrameView>& frames, int x, int y, const PixelTarget& target) {
  bool any = false;
  for (const FrameView& f : frames) {
    if (!f.data || f.width <= 0 || f.height <= 0) continue;
    // The part of the block this picture covers, in root coordinates. 64-bit: a block far
    // off the root must not wrap around.
    int w = std::min(f.width, f.place.width);
    int h = std::min(f.height, f.place.height);
    // For a block at x 1900, 100 wide, over monitors 1920 wide placed at 0 and 1920, the first
    // frame gives columns 1900 to 1920 and the second 1920 to 2000. Where frames overlap, the
    // later one in the list wins.
    long long left = std::max<long long>(x, f.place.x);
    long long top = std::max<long long>(y, f.place.y);
    long long right = std::min<long long>(static_cast<long long>(x) + target.width,
                                          static_cast<long long>(f.place.x) + w);
    long long bottom = std::min<long long>(static_cast<long long>(y) + target.height,
                                           static_cast<long long>(f.place.y) + h);
    if (left >= right || top >= bottom) continue;
    any = true;
    int count = static_cast<int>(right - left);
    for (long long ry = top; ry < bottom; ++ry) {
      const std::uint8_t* src = f.data + (ry - f.place.y) * f.stride + (left - f.place.x) * 4;
      // Rows are stepped in bytes, as the target's stride is, and the column is then added in
      // pixels; in the example above the second frame starts at column 20.
      auto* dst = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(target.data) +
                                                   (ry - y) * target.stride) +
                  (left - x);
      convertRow(src, f.layout, count, dst);
    }
  }
  return any;
}

}  // namespace platform::portal
