// The system clipboard: a bitmap goes on it as one picture, which the toolkit offers in the
// system's image formats.
#include "vcl/Clipbrd.h"

#include "vcl/Backend.h"
#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"
#include "vcl/TestHooks.h"

namespace {

bool s_openFails = false;
const char* const kCannotOpen = "クリップボードを開くことができません";

}  // namespace

void vcl::SetClipboardOpenFailsForTest(bool fails) { s_openFails = fails; }

void TClipboard::Assign(TPersistent* source) {
  auto* bitmap = dynamic_cast<TBitmap*>(source);
  if (!bitmap) {
    TPersistent::Assign(source);
    return;
  }
  if (s_openFails) throw EClipboardException(kCannotOpen);
  int w = bitmap->GetWidth();
  int h = bitmap->GetHeight();
  const std::uint32_t* first = h > 0 ? bitmap->ScanLine(0) : nullptr;
  int stride = h > 1 ? static_cast<int>(reinterpret_cast<const char*>(bitmap->ScanLine(1)) -
                                        reinterpret_cast<const char*>(first))
                     : w * 4;
  if (!vcl::backend().setClipboardImage(first, w, h, stride))
    throw EClipboardException(kCannotOpen);
}

bool TClipboard::HasFormat(UINT format) const {
  return format == CF_BITMAP && vcl::backend().clipboardHasImage();
}

TClipboard* Clipboard() {
  static TClipboard* clipboard = new TClipboard;  // lives as long as the program
  return clipboard;
}
