// What is recorded for a bitmap and not yet written into its memory: a fill of the whole
// bitmap, a capture from the display over it, an enlargement from another bitmap. Whatever
// reads or writes a bitmap's memory settles what is recorded for it first: all of it, or the
// part it reads. Every pixel it then sees is what the immediate operations would have given;
// only the moment at which a capture reads the screen moves, to the first read.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Desktop.h"
#include "platform/WindowPut.h"
#include "platform/windows.h"

namespace platform::detail {

struct BitmapObject;

// A blit from the display into a bitmap, recorded and not yet carried out.
struct PendingCapture {
  RECT area{0, 0, 0, 0};  // the device rectangle of the bitmap it writes
  long long rootX = 0;    // the root point that lands on area's top-left pixel
  long long rootY = 0;    // (never negative)
  CaptureLayered layered = CaptureLayered::Include;
};

// An enlargement by whole factors from another bitmap into `area`, recorded and not yet
// written; its source pixels lie in the source bitmap's memory. While it is recorded the
// source bitmap is not touched: whatever uses it writes the enlargement first (settleReaders).
struct PendingStretch : Enlargement {
  HBITMAP source = nullptr;
  RECT area{0, 0, 0, 0};
};

// The pending state of one bitmap (BitmapObject::deferred). The calls take the bitmap, whose
// memory they write; only they change what is recorded.
class DeferredPixels {
 public:
  // ---- recorded instead of written

  // A fill of the whole bitmap: replaces whatever is recorded.
  static void recordFill(BitmapObject& bitmap, std::uint32_t pixel);
  // Records a capture of the root block at (rootX, rootY) (not negative) into the device
  // rectangle area (inside the bitmap), if captures may be deferred now; false: capture at once.
  static bool recordCapture(BitmapObject& bitmap, const RECT& area, long long rootX,
                            long long rootY, CaptureLayered layered);
  // A capture carried out at once (recordCapture refused it), after whatever it needed settled:
  // captures are deferred only while the installed backend's last capture succeeded, so that a
  // failing one is reported by BitBlt. A successful one leaves neither a fill nor an
  // enlargement recorded: only a capture of the whole bitmap finds one still recorded, and it
  // writes over all of it.
  static void capturedAtOnce(BitmapObject& bitmap, bool ok);
  // Records the enlargement `stretch` into dst (handle dstHandle) from the bitmap
  // stretch.source (src), if it may be recorded: false, enlarge at once.
  static bool recordStretch(HBITMAP dstHandle, BitmapObject& dst, BitmapObject& src,
                            const PendingStretch& stretch);

  // ---- carried out where something reads or writes

  // Before a GDI call uses the bitmap at all: an enlargement recorded elsewhere from its
  // memory is written first.
  static void settleReaders(BitmapObject& bitmap);
  // Writes everything recorded into the pixels, in their rows (settleReaders included).
  static void settleAll(BitmapObject& bitmap);
  // The same for the device rectangle r (any rectangle; only its part inside the bitmap counts).
  static void settleRect(BitmapObject& bitmap, const RECT& r);
  // For a reader of the device rectangle r alone, r inside the bitmap and not empty: settles r
  // and returns a bitmap over r's pixels whose (0, 0) is r's top-left pixel.
  static BitmapObject readerOf(BitmapObject& bitmap, const RECT& r);
  // Before a write of the device rectangle `written` (which does not read the destination):
  // what is recorded is written, or dropped where the rectangle covers the whole bitmap.
  static void settleOutside(BitmapObject& bitmap, const RECT& written);
  // After a write of the device rectangle `written` (which did not read the destination) into
  // a bitmap without a pending capture: a recorded fill is written everywhere else.
  static void settleFillAround(BitmapObject& bitmap, const RECT& written);
  // The bitmap's memory goes away: its recorded enlargement is dropped, and one recorded from
  // it is written first.
  static void forget(BitmapObject& bitmap);
  // A packed block left to be copied back from the picture shown (see LastPack) is copied now.
  static void settleRestore(BitmapObject& bitmap);
  // Writes everything recorded for every bitmap (GdiFlush).
  static void settleAllBitmaps();
  // The backend is about to be replaced: everything recorded is carried out with it.
  static void settleForBackendChange();

  // ---- what is recorded

  bool capturing() const { return m_capturePending; }
  // A packed block that holds the picture shown only once it is copied back from it; until
  // then a put of that picture into the same place is left out without reading it.
  bool restoring() const { return m_restore.pending; }
  // ... and the picture it is to be copied back from is still the one the last put showed.
  bool restoresShown() const;
  bool stretching() const { return m_stretchPending; }
  // The enlargement a put into a window can carry out itself (Desktop::putScaledToWindow): the
  // recorded one, when nothing else is recorded; else nullptr.
  const PendingStretch* enlargement() const {
    return m_stretchPending && !m_fillPending && !m_capturePending ? &m_stretch : nullptr;
  }

 private:
  struct Steps;  // the steps behind the calls (DeferredPixels.cpp)

  // A fill of the whole bitmap that has not been written yet: the zoom view fills its bitmaps
  // before every capture and enlargement that then overwrite them, so the fill is only
  // written where something would see it.
  bool m_fillPending = false;
  std::uint32_t m_fillPixel = 0;
  // A capture recorded over the fill (if one is pending): carried out, part by part, where
  // something reads. The zoom view captures the whole view and reads only the shown block.
  bool m_capturePending = false;
  PendingCapture m_capture;
  // While a capture is pending: the disjoint device rectangles already carried out (fill and
  // capture), whose memory holds the pixels as drawn.
  std::vector<RECT> m_settled;
  // m_settled[0] alone, its rows packed at row(top) + left with its own width as the stride
  // (where one capture request can write them): only the stretch reads them so; anything
  // else puts them into place first.
  bool m_packed = false;
  // An enlargement recorded into this bitmap (over no fill and no capture); shown in a window,
  // the system enlarges it on its way there and this memory is never written.
  bool m_stretchPending = false;
  PendingStretch m_stretch;
  // The bitmap whose recorded enlargement reads this one's pixels, if any.
  HBITMAP m_stretchReader = nullptr;
  // The last packed capture: its root block, where its rows went, the parts settled before it
  // (put back over it) and the backend's stamp of the block then. When the next one is the
  // same and the block's stamp has not changed, the picture shown from it is copied back
  // instead of read from the screen.
  struct LastPack {
    bool valid = false;
    long long rootX = 0, rootY = 0;
    int width = 0, height = 0;
    CaptureLayered layered = CaptureLayered::Include;
    const std::uint32_t* first = nullptr;
    std::uint64_t stamp = 0;
    std::vector<RECT> settled;
  } m_lastPack;
  // The copy back from the picture shown, not done yet: where, and what to read from the
  // screen instead if that picture is gone by then.
  struct Restore {
    bool pending = false;
    std::uint32_t* at = nullptr;
    int width = 0, height = 0;
    long long rootX = 0, rootY = 0;
    CaptureLayered layered = CaptureLayered::Include;
    std::uintptr_t token = 0;
  } m_restore;
};

}  // namespace platform::detail
