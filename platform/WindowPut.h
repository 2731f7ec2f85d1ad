// Pixels onto a registered window, for the GDI calls that draw on a window DC: put into the
// native window by the backend where it can, else through the window host's paint. Not for
// use outside platform/.
#pragma once

#include "platform/PixelSource.h"
#include "platform/WindowHost.h"
#include "platform/windows.h"

namespace platform::detail {

// An enlargement by whole factors of pixels in memory: device pixel (x, y) of the enlarged
// picture is source pixel (floor((x - originX) / zx), floor((y - originY) / zy)) of `pixels`.
struct Enlargement {
  PixelSource pixels;
  long long originX = 0, originY = 0;
  int zx = 1, zy = 1;
};

// Shows src's block (srcX, srcY, w, h) at (x, y) of host's client area: put into the native
// window by the backend where it can (src in its memory, the window visible and unscaled),
// else through the host's paint.
void showInWindow(WindowHost& host, const PixelSource& src, int srcX, int srcY, int x, int y, int w,
                  int h);

// Shows the device rectangle `part` of an enlarged picture at part + shift of host's client
// area, enlarged by the backend in the native window from the enlargement's source pixels;
// false when it cannot (the caller then writes the enlargement and shows its pixels).
// settle: what must be written into the source pixels before they are read (nullptr: nothing);
// shown: they are (once settled) those of the picture that the last enlarged put showed, so
// that a put into the same place can be left out without reading them.
bool showEnlargedInWindow(WindowHost& host, const Enlargement& enlargement, POINT shift,
                          const RECT& part, void (*settle)(void*) = nullptr,
                          void* settleWith = nullptr, bool shown = false);

// The source pixels of the picture the last enlarged put shows, when they were all of the
// w x h pixels at `data` (rows w * 4 bytes apart): a copy of them as they were then, row after
// row; else nullptr.
const std::uint32_t* shownCopyOf(const std::uint32_t* data, int w, int h);

// Whether the next enlarged put keeps its picture for such comparisons (a copy of its source
// pixels); from then on it does again.
void keepShownPicture(bool keep);

}  // namespace platform::detail
