// The pixel loops behind BitBlt and StretchBlt, on already clipped blocks. Strides are in bytes
// and may be negative (bottom-up bitmaps).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::detail {

// Copies a w x h block; rows may overlap when lastRowFirst is chosen for a block that moves
// down within the same memory.
void copyPixels(const std::uint32_t* src, std::ptrdiff_t srcStride, std::uint32_t* dst,
                std::ptrdiff_t dstStride, int w, int h, bool lastRowFirst);

// Integer enlargement by pixel replication: destination pixel (i, j) of the w x h block takes
// source pixel ((i + phaseX) / zx, (j + phaseY) / zy); src points at the source pixel of the
// block's top-left destination pixel. Each source row is expanded once, then copied.
void replicatePixels(const std::uint32_t* src, std::ptrdiff_t srcStride, std::uint32_t* dst,
                     std::ptrdiff_t dstStride, int w, int h, int zx, int zy, int phaseX,
                     int phaseY);

// Nearest-neighbour resampling: destination pixel (i, j) takes source pixel (mapX[i], mapY[j])
// relative to src.
void resamplePixels(const std::uint32_t* src, std::ptrdiff_t srcStride, std::uint32_t* dst,
                    std::ptrdiff_t dstStride, int w, int h, const int* mapX, const int* mapY);

}  // namespace platform::detail
