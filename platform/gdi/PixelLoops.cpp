/*
 * Copies, enlarges and resamples blocks of 32-bit pixels between two sets of rows. Nothing here
 * checks bounds, so the caller must have cut the block to both bitmaps. For an enlargement,
 * replicatePixels has expandRow build one destination row per source row, with a block loop chosen
 * by the zoom, and copies that row downwards. Resampling follows index tables instead and likewise
 * reuses a row when its source row repeats. No state is kept between calls.
 */
#include "platform/gdi/PixelLoops.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::detail {

namespace {

// The stride counts bytes, so the step is taken on a byte pointer; a negative stride then moves to
// lower addresses.
inline const std::uint32_t* rowAt(const std::uint32_t* p, std::ptrdiff_t stride, int y) {
  return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(p) +
                                                stride * y);
}
inline std::uint32_t* rowAt(std::uint32_t* p, std::ptrdiff_t stride, int y) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(p) + stride * y);
}

// Full blocks of a compile-time width let the compiler emit wide stores.
template <int Z>
void expandBlocks(const std::uint32_t* s, std::uint32_t* d, int blocks) {
  for (int b = 0; b < blocks; ++b) {
    const std::uint32_t v = s[b];
    for (int k = 0; k < Z; ++k) d[b * Z + k] = v;
  }
}

#if defined(__SSE2__)
// The zooms 2 and 4, the view's usual ones: four source pixels per step, spread by shuffles
// and stored 16 bytes at a time (the compiler leaves the loop above scalar at -O2).
template <>
void expandBlocks<2>(const std::uint32_t* s, std::uint32_t* d, int blocks) {
  int b = 0;
  for (; b + 4 <= blocks; b += 4) {
    // Unaligned loads and stores, since a block may start at any pixel of a row.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + b));
    auto* p = reinterpret_cast<__m128i*>(d + 2 * b);
    // Source pixels A B C D become A A B B here and C C D D in the next store.
    _mm_storeu_si128(p, _mm_unpacklo_epi32(v, v));
    _mm_storeu_si128(p + 1, _mm_unpackhi_epi32(v, v));
  }
  for (; b < blocks; ++b) d[2 * b] = d[2 * b + 1] = s[b];
}

template <>
void expandBlocks<4>(const std::uint32_t* s, std::uint32_t* d, int blocks) {
  int b = 0;
  for (; b + 4 <= blocks; b += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + b));
    auto* p = reinterpret_cast<__m128i*>(d + 4 * b);
    // Each control byte repeats one lane four times: 0x00 the first pixel, 0x55 the second, 0xAA
    // the third, 0xFF the fourth.
    _mm_storeu_si128(p, _mm_shuffle_epi32(v, 0x00));
    _mm_storeu_si128(p + 1, _mm_shuffle_epi32(v, 0x55));
    _mm_storeu_si128(p + 2, _mm_shuffle_epi32(v, 0xAA));
    _mm_storeu_si128(p + 3, _mm_shuffle_epi32(v, 0xFF));
  }
  for (; b < blocks; ++b) std::fill_n(d + 4 * b, 4, s[b]);
}
#endif

void expandBlocksAny(const std::uint32_t* s, std::uint32_t* d, int blocks, int z) {
  switch (z) {
    case 2:
      return expandBlocks<2>(s, d, blocks);
    case 3:
      return expandBlocks<3>(s, d, blocks);
    case 4:
      return expandBlocks<4>(s, d, blocks);
    case 5:
      return expandBlocks<5>(s, d, blocks);
    case 6:
      return expandBlocks<6>(s, d, blocks);
    case 8:
      return expandBlocks<8>(s, d, blocks);
    case 10:
      return expandBlocks<10>(s, d, blocks);
    default:
      // Zooms without a case of their own, such as 7, give the same pixels through a run-time
      // width.
      for (int b = 0; b < blocks; ++b) std::fill_n(d + b * z, z, s[b]);
  }
}

// One destination row of w pixels from the source row s, the first block cut by phase.
void expandRow(const std::uint32_t* s, std::uint32_t* d, int w, int z, int phase) {
  if (z == 1) {
    std::memcpy(d, s, static_cast<std::size_t>(w) * 4);
    return;
  }
  // With w = 10, z = 4 and phase = 3, one pixel comes from the cut first block, eight from two
  // full blocks and one from the tail.
  int n = 0;
  if (phase > 0) {
    // The block may end inside its first source pixel: z = 8, phase = 2 and w = 3 fill three
    // pixels, not six.
    n = std::min(z - phase, w);
    std::fill_n(d, n, *s++);
  }
  int blocks = (w - n) / z;
  expandBlocksAny(s, d + n, blocks, z);
  n += blocks * z;
  // s[blocks] may lie past the source when the row ends on a block edge, so it is used only if
  // pixels remain.
  if (n < w) std::fill_n(d + n, w - n, s[blocks]);
}

}  // namespace

void copyPixels(const std::uint32_t* src, std::ptrdiff_t srcStride, std::uint32_t* dst,
                std::ptrdiff_t dstStride, int w, int h, bool lastRowFirst) {
  const std::size_t bytes = static_cast<std::size_t>(w) * 4;
  for (int i = 0; i < h; ++i) {
    // When a block moves down within one bitmap, going from the top would overwrite source rows
    // before they are read.
    int y = lastRowFirst ? h - 1 - i : i;
    // memmove, because a sideways move within one bitmap makes the source and destination of a row
    // overlap.
    std::memmove(rowAt(dst, dstStride, y), rowAt(src, srcStride, y), bytes);
  }
}

void replicatePixels(const std::uint32_t* src, std::ptrdiff_t srcStride, std::uint32_t* dst,
                     std::ptrdiff_t dstStride, int w, int h, int zx, int zy, int phaseX,
                     int phaseY) {
  const std::size_t bytes = static_cast<std::size_t>(w) * 4;
  int y = 0;
  int sourceRow = 0;
  // The first band is cut by phaseY: zy = 4, phaseY = 3 and h = 6 give bands of 1, 4 and 1 rows.
  int rows = std::min(zy - phaseY, h);
  while (y < h) {
    std::uint32_t* first = rowAt(dst, dstStride, y);
    expandRow(rowAt(src, srcStride, sourceRow), first, w, zx, phaseX);
    for (int k = 1; k < rows; ++k) std::memcpy(rowAt(dst, dstStride, y + k), first, bytes);
    y += rows;
    ++sourceRow;
    rows = std::min(zy, h - y);
  }
}

void resamplePixels(const std::uint32_t* src, std::ptrdiff_t srcStride, std::uint32_t* dst,
                    std::ptrdiff_t dstStride, int w, int h, const int* mapX, const int* mapY) {
  const std::size_t bytes = static_cast<std::size_t>(w) * 4;
  for (int j = 0; j < h; ++j) {
    std::uint32_t* d = rowAt(dst, dstStride, j);
    // For mapY 0, 0, 1 the second row is copied from the first and only rows 0 and 2 go through
    // mapX.
    if (j > 0 && mapY[j] == mapY[j - 1]) {
      std::memcpy(d, rowAt(dst, dstStride, j - 1), bytes);
      continue;
    }
    const std::uint32_t* s = rowAt(src, srcStride, mapY[j]);
    for (int i = 0; i < w; ++i) d[i] = s[mapX[i]];
  }
}

}  // namespace platform::detail
