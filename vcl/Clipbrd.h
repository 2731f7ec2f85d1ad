// The system clipboard.
#pragma once

#include <functional>

#include "vcl/Classes.h"

class TClipboard : public TPersistent {
 public:
  String ClassName() const override { return "TClipboard"; }
  // A bitmap: empties the clipboard and puts that one picture on it (offered as image/png and
  // image/bmp, the formats that hold it exactly). When the clipboard cannot be taken,
  // raises EClipboardException("クリップボードを開くことができません") and the clipboard keeps
  // what it had. Other sources: EConvertError.
  void Assign(TPersistent* source) override;
  bool HasFormat(UINT format) const;
};

// The program's one clipboard object, made on first use.
TClipboard* Clipboard();
