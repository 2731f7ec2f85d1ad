// Colours, brushes, canvases and bitmaps, kept in the platform's device contexts and bitmaps
// so that the program's blits are the platform's.
#pragma once

#include <cstdint>

#include "vcl/Classes.h"

using TColor = std::int32_t;
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
constexpr TColor clWindow = static_cast<TColor>(0xFF000005);
constexpr TColor clNone = 0x1FFFFFFF;

// A system colour to its RGB value (clBtnFace is (240, 240, 240)); others unchanged.
COLORREF ColorToRGB(TColor color);

class TGraphicsObject : public TPersistent {
 public:
  TNotifyEvent OnChange;
};

class TBrush : public TGraphicsObject {
 public:
  TBrush();
  ~TBrush() override;
  String ClassName() const override { return "TBrush"; }
  TColor GetColor() const { return m_color; }
  void SetColor(TColor value);
  HBRUSH GetHandle();  // a platform solid brush of the colour, made on first use
  void Assign(TPersistent* source) override;

  TProperty<TBrush, TColor, &TBrush::GetColor, &TBrush::SetColor> Color{this};
  TReadProperty<TBrush, HBRUSH, &TBrush::GetHandle> Handle{this};

 private:
  TColor m_color = clWhite;
  HBRUSH m_handle = nullptr;
};

class TFont : public TGraphicsObject {
 public:
  String Name = "Tahoma";
  int Height = -11;  // negative: character height in pixels
  int Charset = 1;   // DEFAULT_CHARSET; 128 is SHIFTJIS_CHARSET
  TColor Color = clWindowText;
  String ClassName() const override { return "TFont"; }
  void Assign(TPersistent* source) override;
};

// Drawing onto a platform device context.
class TCanvas : public TPersistent {
 public:
  TCanvas();
  ~TCanvas() override;
  String ClassName() const override { return "TCanvas"; }
  HDC GetHandle();  // the DC; a control's canvas makes it on demand
  void SetHandle(HDC dc);
  TBrush* GetBrush() const { return m_brush; }

  TProperty<TCanvas, HDC, &TCanvas::GetHandle, &TCanvas::SetHandle> Handle{this};
  TReadProperty<TCanvas, TBrush*, &TCanvas::GetBrush> Brush{this};

  // Fills the rectangle with Brush (platform FillRect).
  void FillRect(const TRect& rect);
  // Copies a block of another canvas (platform StretchBlt, SRCCOPY).
  void CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source);

 protected:
  virtual void CreateHandle() {}  // a control's canvas gets its DC here
  HDC m_handle = nullptr;

 private:
  TBrush* m_brush;
};

// A screen-compatible 32-bit bitmap: a platform DIB section selected into its own memory DC.
class TBitmap : public TPersistent {
 public:
  TBitmap();
  ~TBitmap() override;
  String ClassName() const override { return "TBitmap"; }

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  // Changing a size makes a new bitmap and keeps the overlapping content; writing the current
  // size does nothing.
  void SetWidth(int value);
  void SetHeight(int value);
  void SetSize(int width, int height);
  bool GetEmpty() const { return m_width == 0 || m_height == 0; }
  TCanvas* GetCanvas();
  HBITMAP GetHandle() const { return m_bitmap; }

  TProperty<TBitmap, int, &TBitmap::GetWidth, &TBitmap::SetWidth> Width{this};
  TProperty<TBitmap, int, &TBitmap::GetHeight, &TBitmap::SetHeight> Height{this};
  TReadProperty<TBitmap, TCanvas*, &TBitmap::GetCanvas> Canvas{this};

  // A bitmap: copies its size and pixels. nullptr makes this bitmap empty. Other classes:
  // EConvertError.
  void Assign(TPersistent* source) override;

  // Row y of the pixels (x8r8g8b8), top-down; nullptr when empty or out of range.
  std::uint32_t* ScanLine(int y) const;
  int RowBytes() const { return m_width * 4; }

 private:
  void recreate(int width, int height);
  int m_width = 0;
  int m_height = 0;
  HBITMAP m_bitmap = nullptr;
  HDC m_dc = nullptr;
  HGDIOBJ m_oldBitmap = nullptr;
  std::uint32_t* m_bits = nullptr;
  TCanvas* m_canvas = nullptr;
};
