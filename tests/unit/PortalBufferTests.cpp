// A stream's buffers as compositors send them, built as PipeWire hands them over (spa_buffer
// with its data block, chunk and metadata): pictures, buffers that carry only the pointer (a
// chunk of size 0, or flagged corrupted), buffers flagged corrupted as a whole, and cursor
// metadata whose bitmap claims more than its block holds.
#include <gtest/gtest.h>
#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <cstring>
#include <vector>

#include "platform/portal/CursorMeta.h"

namespace {

using platform::RootRect;
using platform::portal::PixelLayout;
using platform::portal::StreamBuffers;

constexpr int kWidth = 4, kHeight = 3;
const RootRect kPlace{100, 50, kWidth, kHeight};

// One buffer: a picture block of kWidth x kHeight BGRx pixels filled with `fill`, a header,
// and a cursor metadata block (pointer at x, y; a 2x2 bitmap whose claimed size can be
// stretched past the block).
struct Buffer {
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> cursorBlock;
  spa_meta_header header{};
  spa_chunk chunk{};
  spa_data data{};
  spa_meta metas[2]{};
  spa_buffer buffer{};

  Buffer(std::uint8_t fill, std::uint32_t chunkSize, std::int32_t chunkFlags, int x, int y,
         std::uint32_t headerFlags = 0, std::uint32_t bitmapSide = 2)
      : pixels(4 * kWidth * kHeight, fill) {
    const std::size_t bitmapBytes = 4 * 2 * 2;  // what the block really holds
    cursorBlock.resize(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + bitmapBytes, 0xFF);
    spa_meta_cursor c{};
    c.id = 1;
    c.position = {x, y};
    c.hotspot = {1, 1};
    c.bitmap_offset = sizeof(spa_meta_cursor);
    std::memcpy(cursorBlock.data(), &c, sizeof c);
    spa_meta_bitmap b{};
    b.format = SPA_VIDEO_FORMAT_RGBA;
    b.size = {bitmapSide, bitmapSide};
    b.stride = static_cast<std::int32_t>(4 * bitmapSide);
    b.offset = sizeof(spa_meta_bitmap);
    std::memcpy(cursorBlock.data() + sizeof c, &b, sizeof b);

    header.flags = headerFlags;
    chunk.size = chunkSize;
    chunk.stride = 4 * kWidth;
    chunk.flags = chunkFlags;
    data.type = SPA_DATA_MemPtr;
    data.maxsize = static_cast<std::uint32_t>(pixels.size());
    data.data = pixels.data();
    data.chunk = &chunk;
    metas[0] = {SPA_META_Header, sizeof header, &header};
    metas[1] = {SPA_META_Cursor, static_cast<std::uint32_t>(cursorBlock.size()),
                cursorBlock.data()};
    buffer.n_metas = 2;
    buffer.metas = metas;
    buffer.n_datas = 1;
    buffer.datas = &data;
  }
};

constexpr std::uint32_t kFull = 4 * kWidth * kHeight;

StreamBuffers::Taken take(StreamBuffers& s, Buffer& b) {
  return s.take(&b, b.buffer, kWidth, kHeight, PixelLayout::BGRx, kPlace);
}

std::uint8_t shownFill(const StreamBuffers& s) {
  const platform::portal::FrameView* f = s.held.frame();
  return f ? f->data[0] : 0;
}

TEST(PortalBuffers, BuffersWithoutAPictureKeepTheLastPictureAndMoveThePointer) {
  StreamBuffers s;
  Buffer first(0x11, kFull, SPA_CHUNK_FLAG_NONE, 5, 6);
  StreamBuffers::Taken t = take(s, first);
  EXPECT_TRUE(t.picture);
  EXPECT_EQ(t.giveBack, nullptr);  // held
  EXPECT_EQ(shownFill(s), 0x11);
  EXPECT_EQ(s.held.frame()->place, kPlace);

  struct Case {
    const char* what;
    std::uint32_t chunkSize;
    std::int32_t chunkFlags;
  } cases[] = {
      {"a chunk of size 0", 0, SPA_CHUNK_FLAG_NONE},
      {"a chunk flagged corrupted", kFull, SPA_CHUNK_FLAG_CORRUPTED},
      {"a chunk of size 0 flagged corrupted", 0, SPA_CHUNK_FLAG_CORRUPTED},
  };
  int x = 10;
  for (const Case& c : cases) {
    Buffer pointerOnly(0x22, c.chunkSize, c.chunkFlags, ++x, 7);
    t = take(s, pointerOnly);
    EXPECT_TRUE(t.counted) << c.what;
    EXPECT_FALSE(t.picture) << c.what;
    EXPECT_EQ(t.giveBack, &pointerOnly) << c.what << ": given back at once";
    EXPECT_TRUE(t.pointer) << c.what;
    EXPECT_EQ(s.cursor.x(), x) << c.what;
    EXPECT_EQ(s.cursor.y(), 7) << c.what;
    EXPECT_EQ(shownFill(s), 0x11) << c.what << ": the last picture stays";
  }

  // The next picture replaces the held one, which goes back then.
  Buffer next(0x33, kFull, SPA_CHUNK_FLAG_NONE, 20, 8);
  t = take(s, next);
  EXPECT_TRUE(t.picture);
  EXPECT_EQ(t.giveBack, &first);
  EXPECT_EQ(shownFill(s), 0x33);
  EXPECT_EQ(s.held.release(), &next);
  EXPECT_EQ(s.held.frame(), nullptr);
}

TEST(PortalBuffers, ABufferFlaggedCorruptedCountsForNothing) {
  StreamBuffers s;
  Buffer good(0x11, kFull, SPA_CHUNK_FLAG_NONE, 5, 6);
  take(s, good);
  Buffer corrupted(0x22, kFull, SPA_CHUNK_FLAG_NONE, 40, 41, SPA_META_HEADER_FLAG_CORRUPTED);
  StreamBuffers::Taken t = take(s, corrupted);
  EXPECT_FALSE(t.counted);
  EXPECT_FALSE(t.picture);
  EXPECT_FALSE(t.pointer);
  EXPECT_EQ(t.giveBack, &corrupted);
  EXPECT_EQ(shownFill(s), 0x11);
  EXPECT_EQ(s.cursor.x(), 5);
  EXPECT_EQ(s.cursor.y(), 6);
}

TEST(PortalBuffers, APictureThatDoesNotFitIsNoPicture) {
  StreamBuffers s;
  Buffer shortRows(0x11, kFull, SPA_CHUNK_FLAG_NONE, 5, 6);
  shortRows.chunk.stride = 4 * kWidth - 4;  // rows narrower than the agreed width
  Buffer pastTheEnd(0x11, kFull, SPA_CHUNK_FLAG_NONE, 5, 6);
  pastTheEnd.chunk.offset = 8;  // the last row would run past the data block
  Buffer noData(0x11, kFull, SPA_CHUNK_FLAG_NONE, 5, 6);
  noData.data.data = nullptr;  // not mapped
  for (Buffer* b : {&shortRows, &pastTheEnd, &noData}) {
    StreamBuffers::Taken t = take(s, *b);
    EXPECT_FALSE(t.picture);
    EXPECT_EQ(t.giveBack, b);
  }
  // Before a format was agreed nothing is a picture.
  Buffer early(0x11, kFull, SPA_CHUNK_FLAG_NONE, 5, 6);
  EXPECT_FALSE(s.take(&early, early.buffer, 0, 0, PixelLayout::BGRx, kPlace).picture);
  EXPECT_EQ(s.held.frame(), nullptr);
}

TEST(PortalBuffers, ACursorBitmapLargerThanItsBlockIsNotRead) {
  StreamBuffers s;
  Buffer fits(0x11, 0, SPA_CHUNK_FLAG_NONE, 5, 6);
  take(s, fits);
  const std::uint64_t serial = s.cursor.image().serial;
  ASSERT_NE(serial, 0u);
  ASSERT_EQ(s.cursor.image().width, 2);
  // The same block, its bitmap claiming 64x64 pixels: the position counts, the shape is
  // ignored (reading it would run far past the block).
  Buffer tooLarge(0x11, 0, SPA_CHUNK_FLAG_NONE, 30, 31, 0, 64);
  StreamBuffers::Taken t = take(s, tooLarge);
  EXPECT_TRUE(t.pointer);
  EXPECT_EQ(s.cursor.x(), 30);
  EXPECT_EQ(s.cursor.image().serial, serial);
  EXPECT_EQ(s.cursor.image().width, 2);
  // A block shorter than the cursor header itself: nothing is read.
  Buffer cut(0x11, 0, SPA_CHUNK_FLAG_NONE, 50, 51);
  cut.metas[1].size = sizeof(spa_meta_cursor) - 1;
  EXPECT_FALSE(take(s, cut).pointer);
  EXPECT_EQ(s.cursor.x(), 30);
}

}  // namespace
