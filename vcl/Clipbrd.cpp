// The system clipboard through Qt: a bitmap goes on it as an image, which Qt offers in the
// usual image formats (image/png, image/bmp, ...).
#include "vcl/Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <cstring>

#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"
#include "vcl/VclPrivate.h"

namespace {

bool s_openFails = false;
const char* const kCannotOpen = "クリップボードを開くことができません";

QImage imageOf(TBitmap* bitmap) {
  int w = bitmap->GetWidth();
  int h = bitmap->GetHeight();
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* src = bitmap->ScanLine(y);
    auto* dst = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    // The DIB's fourth byte is undefined; RGB32 wants it 0xff.
    for (int x = 0; x < w; ++x) dst[x] = src[x] | 0xFF000000u;
  }
  return image;
}

}  // namespace

void TClipboard::SetOpenFailsForTest(bool fails) { s_openFails = fails; }

void TClipboard::Assign(TPersistent* source) {
  auto* bitmap = dynamic_cast<TBitmap*>(source);
  if (!bitmap) {
    TPersistent::Assign(source);
    return;
  }
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (s_openFails || !clipboard) throw EClipboardException(kCannotOpen);
  clipboard->setImage(imageOf(bitmap), QClipboard::Clipboard);
  // On X11 taking the selection can fail; then another client still owns what was there.
  if (vcl::onXcb() && !clipboard->ownsClipboard()) throw EClipboardException(kCannotOpen);
  vcl::flushDisplay();
}

bool TClipboard::HasFormat(UINT format) const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
  if (!data) return false;
  return format == CF_BITMAP && data->hasImage();
}

TClipboard* Clipboard() {
  static TClipboard* clipboard = new TClipboard;  // lives as long as the program
  return clipboard;
}
