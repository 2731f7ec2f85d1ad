// The copy of a root block out of the monitors' pictures, converting their pixel layout.
#include "platform/portal/PortalFrames.h"

#include <algorithm>
#include <cstring>

namespace platform::portal {

namespace {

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

void convertRow(const std::uint8_t* src, PixelLayout layout, int count, std::uint32_t* dst) {
  switch (layout) {
    case PixelLayout::BGRx:
    case PixelLayout::BGRA:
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
      auto* dst = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(target.data) +
                                                   (ry - y) * target.stride) +
                  (left - x);
      convertRow(src, f.layout, count, dst);
    }
  }
  return any;
}

}  // namespace platform::portal
