// The Win32 backend's native window: a window of the system for one windowed control. Forms,
// plain windows and panels are windows of our own classes; check boxes and buttons are the
// system's BUTTON controls and the slider is msctls_trackbar32, subclassed so that their
// messages pass through the control's window procedure too.
#pragma once

#include <string>
#include <vector>

#include "vcl/Backend.h"

namespace vcl::win32 {

// UTF-8 (the library's String) to UTF-16 for the wide API, and back.
std::wstring widen(const String& text);
String narrow(const std::wstring& text);

// The names of the window classes of our own, registered once by the backend.
extern const wchar_t* const kFormClass;
extern const wchar_t* const kChildClass;
// The window property that names a handle's Win32Window.
extern const wchar_t* const kSelfProperty;
void registerWindowClasses(HINSTANCE instance);

class Win32Window final : public NativeWindow {
 public:
  Win32Window(NativeKind kind, NativeClient& client, Win32Window* parent);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  static Win32Window* fromHandle(HWND hwnd);
  NativeKind kind() const { return m_kind; }
  Win32Window* topLevel();

  HWND handle() override;
  bool handleAllocated() const override { return m_hwnd != nullptr; }
  String creationError() const override { return m_creationError; }
  LRESULT defaultProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void setParent(NativeWindow* parent) override;
  void setBounds(int left, int top, int width, int height) override;
  void setClientSize(int width, int height) override;
  void moveTo(int left, int top) override;
  void setFrameBounds(int left, int top, int width, int height) override;
  int idealHeight() override;
  TPoint clientOrigin() const override;
  TPoint frameOrigin() const override;
  void setVisible(bool visible) override;
  bool isVisible() const override { return m_visible; }
  void close() override;
  void setCaption(const String& text) override;
  void setColor(TColor color) override;
  void setFont(const TFont& font) override;
  void setBevel(Bevel bevel) override;
  void setFocus() override;
  bool hasFocus() const override;
  void invalidate(const TRect* rect) override;
  void repaint(const TRect* rect) override;
  void eraseBackground(HDC dc, TColor color) override;
  void setCheckState(CheckState state) override;
  void setTrackBar(const TrackBarParams& params) override;
  int trackBarPosition() const override;

  // Every message of the window, from the window procedures.
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void attach(HWND hwnd);
  void detach();

 private:
  bool isSystemControl() const;
  HWND create();
  DWORD style() const;
  void applyTrackBar();
  void applyFont();
  void paintOwn();
  void paintPanelFace(HDC dc, const RECT& client);
  bool mouseMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void childNotification(UINT msg, WPARAM wParam);
  HBRUSH backgroundBrush();
  void frameSizeFor(int clientWidth, int clientHeight, int& width, int& height) const;
  void styleChanged(WPARAM which, const STYLESTRUCT& change);

  NativeKind m_kind;
  NativeClient& m_client;
  Win32Window* m_parent;
  std::vector<Win32Window*> m_children;
  HWND m_hwnd = nullptr;
  String m_creationError;          // the system's words when the window could not be made
  WNDPROC m_systemProc = nullptr;  // a subclassed system control's own procedure
  bool m_routing = false;          // messages reach the client (not while made or destroyed)

  int m_left = 0;
  int m_top = 0;
  bool m_placed = false;  // a top-level window: moveTo was asked before it was made
  int m_width = 0;
  int m_height = 0;
  bool m_visible = false;
  bool m_shownOnce = false;
  bool m_wantFocus = false;
  std::wstring m_caption;
  TColor m_color = clBtnFace;
  HBRUSH m_brush = nullptr;
  String m_fontName = "Tahoma";
  int m_fontHeight = -11;
  int m_fontCharset = DEFAULT_CHARSET;
  TColor m_fontColor = clWindowText;
  HFONT m_font = nullptr;
  Bevel m_bevel = Bevel::None;
  CheckState m_check = CheckState::Unchecked;
  TrackBarParams m_track;
};

}  // namespace vcl::win32
