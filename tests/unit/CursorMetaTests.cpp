// The pointer from a stream's cursor metadata, on recorded metadata blocks: invalid before the
// first motion, the position on every buffer, the shape only when it comes (0x0: unchanged),
// a transparent shape as a hidden pointer, and malformed blocks ignored.
#include <gtest/gtest.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <cstring>
#include <vector>

#include "platform/portal/CursorMeta.h"

namespace {

using platform::portal::CursorTracker;

// A metadata block as a stream's buffer carries it: spa_meta_cursor, then (when `w` > 0 or
// `withBitmap`) spa_meta_bitmap and its RGBA rows of `stride` bytes.
std::vector<std::uint8_t> record(std::uint32_t id, int x, int y, int hotX, int hotY, int w, int h,
                                 const std::vector<std::uint8_t>& rgba = {}, bool withBitmap = true,
                                 int stride = 0) {
  if (stride == 0) stride = 4 * w;
  std::vector<std::uint8_t> block(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) +
                                  static_cast<std::size_t>(stride) * h);
  spa_meta_cursor c{};
  c.id = id;
  c.position = {x, y};
  c.hotspot = {hotX, hotY};
  c.bitmap_offset = withBitmap ? sizeof(spa_meta_cursor) : 0;
  std::memcpy(block.data(), &c, sizeof c);
  if (withBitmap) {
    spa_meta_bitmap b{};
    b.format = w > 0 ? SPA_VIDEO_FORMAT_RGBA : 0;
    b.size = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    b.stride = stride;
    b.offset = sizeof(spa_meta_bitmap);
    std::memcpy(block.data() + sizeof c, &b, sizeof b);
    for (int row = 0; row < h; ++row)
      std::memcpy(block.data() + sizeof c + sizeof b + row * stride, rgba.data() + row * 4 * w,
                  4 * w);
  }
  return block;
}

// 2x2 premultiplied RGBA: opaque red, opaque white, half black, transparent.
const std::vector<std::uint8_t> kArrow = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0,    0, 0, 0x80, 0,    0,    0,    0};
const std::vector<std::uint32_t> kArrowArgb = {0xFFFF0000, 0xFFFFFFFF, 0x80000000, 0x00000000};

bool take(CursorTracker& t, const std::vector<std::uint8_t>& block) {
  return t.take(block.data(), block.size());
}

TEST(CursorMeta, InvalidUntilTheFirstMotionThenPositionAndShape) {
  CursorTracker t;
  EXPECT_FALSE(take(t, record(0, 5, 5, 0, 0, 0, 0, {}, false)));
  EXPECT_EQ(t.seen(), CursorTracker::Seen::Never);
  EXPECT_EQ(t.image().serial, 0u);

  EXPECT_TRUE(take(t, record(1, 10, 20, 1, 0, 2, 2, kArrow)));
  EXPECT_EQ(t.seen(), CursorTracker::Seen::OnMonitor);
  EXPECT_EQ(t.x(), 10);
  EXPECT_EQ(t.y(), 20);
  const platform::CursorImage first = t.image();
  EXPECT_TRUE(first.visible);
  EXPECT_EQ(first.width, 2);
  EXPECT_EQ(first.height, 2);
  EXPECT_EQ(first.xHot, 1);
  EXPECT_EQ(first.yHot, 0);
  EXPECT_EQ(first.argb, kArrowArgb);
  EXPECT_NE(first.serial, 0u);

  // Later buffers: 0x0 bitmaps (unchanged) or none at all keep the shape; the position moves.
  EXPECT_TRUE(take(t, record(1, 11, 22, 1, 0, 0, 0)));
  EXPECT_TRUE(take(t, record(1, 12, 23, 1, 0, 0, 0, {}, false)));
  EXPECT_EQ(t.x(), 12);
  EXPECT_EQ(t.y(), 23);
  EXPECT_EQ(t.image().serial, first.serial);
  EXPECT_EQ(t.image().argb, kArrowArgb);
  // The same position again is no change.
  EXPECT_FALSE(take(t, record(1, 12, 23, 1, 0, 0, 0)));

  // Off this monitor: invalid again; the last position and shape stay known.
  EXPECT_TRUE(take(t, record(0, 0, 0, 0, 0, 0, 0, {}, false)));
  EXPECT_EQ(t.seen(), CursorTracker::Seen::Away);
  EXPECT_EQ(t.x(), 12);
  EXPECT_EQ(t.image().serial, first.serial);
}

TEST(CursorMeta, ShapesChangeTheSerialOnlyWhenTheyDiffer) {
  CursorTracker t;
  take(t, record(1, 0, 0, 0, 0, 2, 2, kArrow));
  std::uint64_t serial = t.image().serial;
  // The same bitmap again, with padded rows: the same shape.
  std::vector<std::uint8_t> padded = record(1, 1, 1, 0, 0, 2, 2, kArrow, true, 12);
  take(t, padded);
  EXPECT_EQ(t.image().serial, serial);
  EXPECT_EQ(t.image().argb, kArrowArgb);

  // Straight-alpha colours above their alpha are clamped to it.
  take(t, record(1, 1, 1, 0, 0, 1, 1, {0xFF, 0x40, 0x10, 0x20}));
  EXPECT_NE(t.image().serial, serial);
  EXPECT_EQ(t.image().argb, std::vector<std::uint32_t>{0x20202010});

  // A fully transparent bitmap is a hidden pointer.
  take(t, record(1, 1, 1, 0, 0, 2, 1, {0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(t.image().visible);
}

TEST(CursorMeta, MalformedBlocksAreIgnored) {
  CursorTracker t;
  take(t, record(1, 3, 4, 0, 0, 2, 2, kArrow));
  const std::uint64_t serial = t.image().serial;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
  };
  std::vector<Case> cases;
  {
    auto b = record(1, 3, 4, 0, 0, 2, 2, kArrow);
    b.resize(b.size() - 1);  // the last row cut short
    cases.push_back({"bitmap past the block", b});
  }
  {
    auto b = record(1, 3, 4, 0, 0, 2, 2, kArrow);
    spa_meta_cursor c;
    std::memcpy(&c, b.data(), sizeof c);
    c.bitmap_offset = 1u << 30;
    std::memcpy(b.data(), &c, sizeof c);
    cases.push_back({"bitmap offset past the block", b});
  }
  {
    auto b = record(1, 3, 4, 0, 0, 2, 2, kArrow);
    spa_meta_bitmap m;
    std::memcpy(&m, b.data() + sizeof(spa_meta_cursor), sizeof m);
    m.stride = 4;  // narrower than a row
    std::memcpy(b.data() + sizeof(spa_meta_cursor), &m, sizeof m);
    cases.push_back({"stride below the width", b});
  }
  {
    auto b = record(1, 3, 4, 0, 0, 2, 2, kArrow);
    spa_meta_bitmap m;
    std::memcpy(&m, b.data() + sizeof(spa_meta_cursor), sizeof m);
    m.format = SPA_VIDEO_FORMAT_I420;
    std::memcpy(b.data() + sizeof(spa_meta_cursor), &m, sizeof m);
    cases.push_back({"a format without alpha", b});
  }
  for (const Case& c : cases) {
    take(t, c.block);
    EXPECT_EQ(t.image().serial, serial) << c.what;
    EXPECT_EQ(t.image().argb, kArrowArgb) << c.what;
  }
  // A block too short for the cursor itself changes nothing at all.
  auto whole = record(1, 9, 9, 0, 0, 0, 0);
  EXPECT_FALSE(t.take(whole.data(), sizeof(spa_meta_cursor) - 1));
  EXPECT_EQ(t.x(), 3);
}

}  // namespace

namespace {

using platform::portal::PointerReport;

// Two monitors side by side: the left one at root (0, 0), the right one at (800, 100).
TEST(CursorMeta, ThePointerOnTheDesktopComesFromTheStreamThatSeesIt) {
  CursorTracker never, onLeft, leftLeft, onRight;
  take(onLeft, record(1, 10, 20, 0, 0, 0, 0));
  take(leftLeft, record(1, 30, 40, 0, 0, 0, 0));
  take(leftLeft, record(0, 0, 0, 0, 0, 0, 0, {}, false));  // seen, then gone from it
  take(onRight, record(1, 5, 6, 0, 0, 0, 0));
  const platform::RootRect left{0, 0, 800, 600}, right{800, 100, 640, 480};
  struct Case {
    const char* what;
    std::vector<PointerReport> reports;
    bool known;
    int x, y;
  } cases[] = {
      {"no stream has seen it", {{&never, left, 5}, {&never, right, 6}}, false, 0, 0},
      {"seen on the right monitor", {{&never, left, 5}, {&onRight, right, 2}}, true, 805, 106},
      {"on a monitor beats a later leave",
       {{&onLeft, left, 1}, {&leftLeft, right, 9}},
       true,
       10,
       20},
      {"the later of two that see it", {{&onLeft, left, 3}, {&onRight, right, 4}}, true, 805, 106},
      {"the later of two that see it, other order",
       {{&onLeft, left, 7}, {&onRight, right, 4}},
       true,
       10,
       20},
      {"only a leave: where it was last seen", {{&leftLeft, right, 1}}, true, 830, 140},
  };
  for (const Case& c : cases) {
    int x = -1, y = -1;
    EXPECT_EQ(platform::portal::pointerOnDesktop(c.reports, x, y), c.known) << c.what;
    if (c.known) {
      EXPECT_EQ(x, c.x) << c.what;
      EXPECT_EQ(y, c.y) << c.what;
    }
  }
}

}  // namespace
