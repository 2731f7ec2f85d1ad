// The screen-cast source's pictures on recorded buffers: every pixel layout a stream may
// negotiate, and the copy of a root block out of several monitors' pictures with padded rows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/portal/PortalFrames.h"

namespace {

using platform::RootRect;
using platform::portal::FrameView;
using platform::portal::PixelLayout;

TEST(PortalFrames, EveryLayoutConvertsToXrgb) {
  // One pixel whose bytes in memory are 0x11 0x22 0x33 0x44.
  const std::uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
  struct Case {
    PixelLayout layout;
    std::uint32_t expected;
  } cases[] = {
      {PixelLayout::BGRx, 0x00332211}, {PixelLayout::BGRA, 0x00332211},
      {PixelLayout::RGBx, 0x00112233}, {PixelLayout::RGBA, 0x00112233},
      {PixelLayout::xRGB, 0x00223344}, {PixelLayout::ARGB, 0x00223344},
      {PixelLayout::xBGR, 0x00443322}, {PixelLayout::ABGR, 0x00443322},
  };
  for (const Case& c : cases) {
    std::uint32_t out = 0xDEADBEEF;
    platform::portal::convertRow(bytes, c.layout, 1, &out);
    EXPECT_EQ(out, c.expected) << "layout " << static_cast<int>(c.layout);
  }
}

// The colour every test picture shows at root point (x, y).
std::uint32_t colourAt(int x, int y) {
  return static_cast<std::uint32_t>((x * 7) & 0xFF) << 16 |
         static_cast<std::uint32_t>(y & 0xFF) << 8 | static_cast<std::uint32_t>((x + y) & 0xFF);
}

// A recorded picture of the monitor at `place`, in `layout`, rows padded to `stride`.
struct Recorded {
  std::vector<std::uint8_t> bytes;
  FrameView view;
  Recorded(RootRect place, PixelLayout layout, int stride) {
    bytes.assign(static_cast<std::size_t>(stride) * place.height, 0xEE);
    for (int y = 0; y < place.height; ++y)
      for (int x = 0; x < place.width; ++x) {
        std::uint32_t c = colourAt(place.x + x, place.y + y);
        auto r = static_cast<std::uint8_t>(c >> 16), g = static_cast<std::uint8_t>(c >> 8),
             b = static_cast<std::uint8_t>(c);
        std::uint8_t* p = bytes.data() + y * stride + x * 4;
        switch (layout) {
          case PixelLayout::BGRx:
            p[0] = b, p[1] = g, p[2] = r, p[3] = 0x99;
            break;
          case PixelLayout::RGBA:
            p[0] = r, p[1] = g, p[2] = b, p[3] = 0xFF;
            break;
          case PixelLayout::xRGB:
            p[0] = 0, p[1] = r, p[2] = g, p[3] = b;
            break;
          default:
            p[0] = 0xFF, p[1] = b, p[2] = g, p[3] = r;
            break;  // ABGR
        }
      }
    view = FrameView{bytes.data(), place.width, place.height, stride, layout, place};
  }
};

constexpr std::uint32_t kUntouched = 0xAB000000;

struct Block {
  int x, y, width, height;
  bool expectAny;
};

// Two monitors side by side of different heights (a gap below the smaller one) and a third
// below them; each with its own layout and row padding.
TEST(PortalFrames, BlocksAcrossMonitorsCopyExactlyAndLeaveUncoveredPixels) {
  Recorded left({0, 0, 40, 30}, PixelLayout::BGRx, 40 * 4 + 12);
  Recorded right({40, 0, 24, 20}, PixelLayout::RGBA, 24 * 4);
  Recorded below({8, 30, 50, 10}, PixelLayout::xRGB, 64 * 4);
  std::vector<FrameView> frames = {left.view, right.view, below.view};
  auto covered = [&](int x, int y) {
    for (const FrameView& f : frames)
      if (x >= f.place.x && x < f.place.x + f.place.width && y >= f.place.y &&
          y < f.place.y + f.place.height)
        return true;
    return false;
  };
  const Block blocks[] = {
      {0, 0, 64, 40, true},        // everything, with the gaps
      {30, 10, 20, 25, true},      // the corner where all three meet
      {-10, -5, 20, 10, true},     // partly off the root to the top left
      {60, 15, 30, 30, true},      // partly off to the right and below
      {44, 24, 10, 5, false},      // only in the gap below the right monitor
      {-100, 500, 10, 10, false},  // far off every monitor
  };
  for (const Block& b : blocks) {
    std::vector<std::uint32_t> target(static_cast<std::size_t>(b.width) * b.height, kUntouched);
    platform::PixelTarget t{target.data(), b.width, b.height, b.width * 4, 0};
    EXPECT_EQ(platform::portal::copyFromFrames(frames, b.x, b.y, t), b.expectAny)
        << "block at " << b.x << "," << b.y;
    int wrong = 0;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) {
        int rx = b.x + x, ry = b.y + y;
        std::uint32_t expected = covered(rx, ry) ? colourAt(rx, ry) : kUntouched;
        if (target[static_cast<std::size_t>(y) * b.width + x] != expected) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "block at " << b.x << "," << b.y;
  }
}

// A target with padded rows gets exactly its block's pixels and nothing in the padding.
TEST(PortalFrames, TargetRowPaddingIsLeftAlone) {
  Recorded one({0, 0, 16, 8}, PixelLayout::ABGR, 16 * 4);
  const int stride = 10 * 4;
  std::vector<std::uint32_t> target(10 * 4, kUntouched);
  platform::PixelTarget t{target.data(), 6, 4, stride, 0};
  ASSERT_TRUE(platform::portal::copyFromFrames({one.view}, 3, 2, t));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(target[y * 10 + x], x < 6 ? colourAt(3 + x, 2 + y) : kUntouched) << x << "," << y;
}

}  // namespace
