// Native windows over the Win32 API: creation, state and painting (the window procedure is in
// Win32WindowProc.cpp).
#include "vcl/win32/Win32Window.h"

#include <algorithm>

#include "vcl/win32/Win32System.h"

// After <windows.h> (through the headers above).
#include <commctrl.h>
#include <windowsx.h>

namespace vcl::win32 {

// Every setter stores its value in the fields first and then passes it to the system window if
// there is one; create() builds a window from those same fields, so a control can be set up before
// its handle exists and rebuilt after setParent has destroyed it. attach() ties a handle to its
// object through a window property. Both window procedures find the object by that property and
// pass the message to handleMessage, which keeps to defaultProc until create() turns m_routing on.
const wchar_t* const kFormClass = L"MagnifierForm";
const wchar_t* const kChildClass = L"MagnifierWindow";

const wchar_t* const kSelfProperty = L"MagnifierNativeWindow";

namespace {

// Messages that arrive before WM_NCCREATE, or after detach() has removed the property, find no
// object and get the system's default handling.
LRESULT CALLBACK ownWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    // lpCreateParams is the `this` that create() hands to CreateWindowExW, so m_hwnd is already
    // set while that call is still running.
    auto* self =
        static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    if (self) self->attach(hwnd);
  }
  if (Win32Window* self = Win32Window::fromHandle(hwnd))
    return self->handleMessage(msg, wParam, lParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// System controls are made with no creation parameter and attached by create() afterwards, so
// there is no WM_NCCREATE to look for here.
LRESULT CALLBACK subclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (Win32Window* self = Win32Window::fromHandle(hwnd))
    return self->handleMessage(msg, wParam, lParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

std::wstring widen(const String& text) {
  if (text.empty()) return {};
  // The first call, with no buffer, only counts the UTF-16 units, and the second fills a string of
  // that size: the two bytes of "é" give one unit. The explicit length keeps a terminator out of
  // the count; a failed count of 0 yields an empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

String narrow(const std::wstring& text) {
  if (text.empty()) return {};
  // Counted and then filled as in widen, with the sizes the other way round: the one unit of "é"
  // needs two bytes.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  String out(static_cast<size_t>(std::max(n, 0)), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

void registerWindowClasses(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ownWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = nullptr;  // the control's colour is painted by the window itself
  wc.lpszClassName = kFormClass;
  // The program's main icon (its MAINICON resource), large for the task bar and Alt+Tab, small
  // for the title bar, at this system's sizes; Windows' generic one when there is none.
  wc.hIcon =
      static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                    GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  RegisterClassExW(&wc);
  // The same structure registers the second class; only the name and the icons differ, as child
  // windows have no title bar to show one.
  wc.lpszClassName = kChildClass;
  wc.hIcon = nullptr;
  wc.hIconSm = nullptr;
  RegisterClassExW(&wc);
}

Win32Window::Win32Window(NativeKind kind, NativeClient& client, Win32Window* parent)
    : m_kind(kind), m_client(client), m_parent(parent) {
  // The list does not own the children: it serves to create them along with the parent, and both
  // destructors keep it free of dangling pointers.
  if (m_parent) m_parent->m_children.push_back(this);
}

Win32Window::~Win32Window() {
  // Children may outlive their parent object; without this their own destructors would reach into
  // a freed list.
  for (Win32Window* child : m_children) child->m_parent = nullptr;
  if (m_parent) std::erase(m_parent->m_children, this);
  if (m_hwnd) {
    HWND h = m_hwnd;
    // Detached first, so that the messages DestroyWindow sends no longer reach an object half torn
    // down. The handle is copied before, because detach() clears m_hwnd.
    detach();
    DestroyWindow(h);
  }
  if (m_font) DeleteObject(m_font);
  if (m_brush) DeleteObject(m_brush);
}

// Null for a window that is not one of ours, since it carries no such property.
Win32Window* Win32Window::fromHandle(HWND hwnd) {
  return hwnd ? static_cast<Win32Window*>(GetPropW(hwnd, kSelfProperty)) : nullptr;
}

Win32Window* Win32Window::topLevel() {
  Win32Window* w = this;
  while (w->m_parent) w = w->m_parent;
  return w;
}

void Win32Window::attach(HWND hwnd) {
  m_hwnd = hwnd;
  SetPropW(hwnd, kSelfProperty, this);
}

void Win32Window::detach() {
  if (!m_hwnd) return;
  m_routing = false;
  // The control gets its own procedure back while the handle is still known. A window of our own
  // class has none stored and falls back to DefWindowProcW once the property is gone.
  if (m_systemProc) {
    SetWindowLongPtrW(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_systemProc));
    m_systemProc = nullptr;
  }
  RemovePropW(m_hwnd, kSelfProperty);
  m_hwnd = nullptr;
}

bool Win32Window::isSystemControl() const {
  return m_kind == NativeKind::CheckBox || m_kind == NativeKind::Button ||
         m_kind == NativeKind::TrackBar;
}

DWORD Win32Window::style() const {
  DWORD visible = m_visible ? WS_VISIBLE : 0;
  switch (m_kind) {
    case NativeKind::Form:
      // A form leaves WS_VISIBLE out even when m_visible is set: setVisible shows it with
      // ShowWindow, so that the first show can follow the program's start state.
      return WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    case NativeKind::Plain:
    case NativeKind::Panel:
      return WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | visible;
    case NativeKind::CheckBox:
      return WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | BS_AUTOCHECKBOX | visible;
    case NativeKind::Button:
      return WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | BS_PUSHBUTTON | visible;
    case NativeKind::TrackBar: {
      DWORD ticks = TBS_AUTOTICKS;
      switch (m_track.ticks) {
        case TrackBarParams::Ticks::None:
          // Replaces the automatic ticks instead of adding to them, unlike the other cases.
          ticks = TBS_NOTICKS;
          break;
        case TrackBarParams::Ticks::TopLeft:
          ticks |= m_track.vertical ? TBS_LEFT : TBS_TOP;
          break;
        case TrackBarParams::Ticks::Both:
          ticks |= TBS_BOTH;
          break;
        case TrackBarParams::Ticks::BottomRight:
          ticks |= m_track.vertical ? TBS_RIGHT : TBS_BOTTOM;
          break;
      }
      // TBS_FIXEDLENGTH is what lets the thumb length sent by applyTrackBar take effect.
      return WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | TBS_FIXEDLENGTH | ticks |
             (m_track.vertical ? TBS_VERT : TBS_HORZ) | visible;
    }
  }
  return 0;
}

void Win32Window::frameSizeFor(int clientWidth, int clientHeight, int& width, int& height) const {
  // The rectangle grows outwards from the client area, so left and top turn negative. With borders
  // of 8 and a title side of 31, a client of 300 by 200 becomes (-8, -31, 308, 208), a frame of
  // 316 by 239.
  RECT rc{0, 0, std::max(clientWidth, 1), std::max(clientHeight, 1)};
  AdjustWindowRectEx(&rc, style(), FALSE, 0);
  width = rc.right - rc.left;
  height = rc.bottom - rc.top;
}

// Null when the system refuses the window; creationError then has the reason.
HWND Win32Window::handle() {
  if (!m_hwnd) create();
  return m_hwnd;
}

HWND Win32Window::create() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND parent = m_parent ? m_parent->handle() : nullptr;
  HWND made = nullptr;
  if (m_kind == NativeKind::Form) {
    int w = 0, h = 0;
    frameSizeFor(m_width, m_height, w, h);
    // The system picks the place unless one was asked for (poDefaultPosOnly).
    made = CreateWindowExW(0, kFormClass, m_caption.c_str(), style(),
                           m_placed ? m_left : CW_USEDEFAULT, m_placed ? m_top : CW_USEDEFAULT, w,
                           h, nullptr, nullptr, instance, this);
  } else if (!isSystemControl()) {
    made = CreateWindowExW(0, kChildClass, m_caption.c_str(), style(), m_left, m_top, m_width,
                           m_height, parent, nullptr, instance, this);
  } else {
    const wchar_t* cls = m_kind == NativeKind::TrackBar ? TRACKBAR_CLASSW : L"BUTTON";
    made = CreateWindowExW(0, cls, m_caption.c_str(), style(), m_left, m_top, m_width, m_height,
                           parent, nullptr, instance, nullptr);
    if (made) {
      // Attached before the procedure is swapped, so that subclassProc finds the object from its
      // first message on.
      attach(made);
      m_systemProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(made, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProc)));
    }
  }
  // Read at once: the core raises the error with the system's words.
  m_creationError = made ? String() : systemErrorText(GetLastError());
  // For our own classes m_hwnd was set during WM_NCCREATE, and WM_NCDESTROY clears it again if
  // creation fails later on.
  if (!m_hwnd) return nullptr;
  applyFont();
  if (m_kind == NativeKind::CheckBox)
    SendMessageW(m_hwnd, BM_SETCHECK, static_cast<WPARAM>(m_check), 0);
  if (m_kind == NativeKind::TrackBar) applyTrackBar();
  // Switched on only now, so that the client sees none of the messages that creation and the
  // set-up above cause.
  m_routing = true;
  // Carries out a setFocus asked for before the window existed; routing is on, so the client hears
  // of the focus.
  if (m_wantFocus && m_kind != NativeKind::Form) SetFocus(m_hwnd);
  // The children shown already come with their parent, as the system's own dialogs do.
  for (Win32Window* child : std::vector<Win32Window*>(m_children))
    if (child->m_visible && !child->m_hwnd) child->create();
  return m_hwnd;
}

LRESULT Win32Window::defaultProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The window may have been destroyed while one of its messages was being handled.
  if (!m_hwnd) return 0;
  if (m_systemProc) return CallWindowProcW(m_systemProc, m_hwnd, msg, wParam, lParam);
  return DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

void Win32Window::setParent(NativeWindow* parent) {
  auto* p = static_cast<Win32Window*>(parent);
  if (p == m_parent) return;
  if (m_parent) std::erase(m_parent->m_children, this);
  m_parent = p;
  if (m_parent) m_parent->m_children.push_back(this);
  // The window is not moved to the new parent but destroyed; the next handle() or setVisible(true)
  // makes it anew from the fields. Detaching first keeps the destruction from the client.
  if (m_hwnd) {
    HWND h = m_hwnd;
    detach();
    DestroyWindow(h);
  }
}

void Win32Window::setBounds(int left, int top, int width, int height) {
  m_left = left;
  m_top = top;
  m_width = width;
  m_height = height;
  if (m_hwnd)
    SetWindowPos(m_hwnd, nullptr, left, top, std::max(width, 0), std::max(height, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::setClientSize(int width, int height) {
  // The fields hold the client area, while the window is given the larger frame worked out from
  // it.
  m_width = std::max(width, 1);
  m_height = std::max(height, 1);
  if (!m_hwnd) return;
  int w = 0, h = 0;
  frameSizeFor(m_width, m_height, w, h);
  SetWindowPos(m_hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::moveTo(int left, int top) {
  m_left = left;
  m_top = top;
  // Makes create() use this place instead of CW_USEDEFAULT.
  m_placed = true;
  if (m_hwnd)
    SetWindowPos(m_hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::setFrameBounds(int left, int top, int width, int height) {
  // The size given is the frame's, whereas m_width and m_height hold a form's client area, so it
  // is not stored here; the WM_WINDOWPOSCHANGED handling records the client size that results.
  m_left = left;
  m_top = top;
  m_placed = true;
  if (m_hwnd)
    SetWindowPos(m_hwnd, nullptr, left, top, std::max(width, 1), std::max(height, 1),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// What the system's control says it needs for its text in its font and, for a check box, its
// box at the window's DPI (the ideal size of comctl32 6). Where the control does not say
// (the user32 button of a program without that manifest), the text's line and the box's
// size with the margins the system draws: a focus rectangle's pixel above and below the text
// of a check box, two edges and a pixel of margin around a button's.
int Win32Window::idealHeight() {
  if (m_kind != NativeKind::CheckBox && m_kind != NativeKind::Button) return 0;
  // The control itself has to be asked, so measuring creates the window if need be.
  if (!handle()) return 0;
  SIZE size{0, 0};
  if (SendMessageW(m_hwnd, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&size)) && size.cy > 0)
    return static_cast<int>(size.cy);
  HDC dc = GetDC(m_hwnd);
  if (!dc) return 0;
  HGDIOBJ old = m_font ? SelectObject(dc, m_font) : nullptr;
  TEXTMETRICW tm{};
  BOOL measured = GetTextMetricsW(dc, &tm);
  // The previous font goes back before the DC is released, so that m_font is not left selected in
  // it.
  if (old) SelectObject(dc, old);
  ReleaseDC(m_hwnd, dc);
  if (!measured) return 0;
  int text = static_cast<int>(tm.tmHeight);
  // A text line of 13 and a check mark of 15 give 15 + 2 = 17.
  if (m_kind == NativeKind::CheckBox) return std::max(text, GetSystemMetrics(SM_CYMENUCHECK)) + 2;
  // A text line of 13 with edges of 2 gives 13 + 2 * (2 * 2 + 1) = 23.
  return text + 2 * (2 * GetSystemMetrics(SM_CYEDGE) + 1);
}

TPoint Win32Window::clientOrigin() const {
  if (m_hwnd) {
    POINT p{0, 0};
    ClientToScreen(m_hwnd, &p);
    return TPoint(p.x, p.y);
  }
  // Without a window the place is summed up through the parents until one has a handle: at (10,
  // 20) in a parent whose client area starts at (100, 200) the answer is (110, 220).
  TPoint p = m_parent ? m_parent->clientOrigin() : TPoint(0, 0);
  return TPoint(p.X + m_left, p.Y + m_top);
}

TPoint Win32Window::frameOrigin() const {
  if (m_hwnd && !m_parent) {
    RECT rc{};
    GetWindowRect(m_hwnd, &rc);
    return TPoint(rc.left, rc.top);
  }
  // For a child this is relative to its parent's client area, not to the screen.
  return TPoint(m_left, m_top);
}

void Win32Window::setVisible(bool visible) {
  m_visible = visible;
  if (!m_hwnd) {
    // A child shown comes into being once its parent exists.
    bool parentMade = m_parent && m_parent->m_hwnd;
    // Only remembered for now: create() of the parent makes the children whose m_visible is set.
    if (!visible || (m_kind != NativeKind::Form && !parentMade)) return;
    create();
  }
  if (m_kind == NativeKind::Form && visible) {
    // The first show takes the show state the program was started with.
    ShowWindow(m_hwnd, m_shownOnce ? SW_SHOW : SW_SHOWDEFAULT);
    m_shownOnce = true;
    if (m_wantFocus) SetForegroundWindow(m_hwnd);
    UpdateWindow(m_hwnd);
  } else {
    // SW_SHOWNA shows a child without activating it; this branch also hides forms.
    ShowWindow(m_hwnd, visible ? SW_SHOWNA : SW_HIDE);
  }
}

void Win32Window::close() {
  // Posted, not sent: the client's closeRequested runs from the message loop, after this call has
  // returned.
  if (m_hwnd) PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
}

void Win32Window::setCaption(const String& text) {
  m_caption = widen(text);
  if (!m_hwnd) return;
  SetWindowTextW(m_hwnd, m_caption.c_str());
  // paintPanelFace draws a panel's caption, so the new text appears only with a repaint.
  if (m_kind == NativeKind::Panel) InvalidateRect(m_hwnd, nullptr, FALSE);
}

void Win32Window::setColor(TColor color) {
  if (color == m_color && m_brush) return;
  m_color = color;
  if (m_brush) DeleteObject(m_brush);
  // backgroundBrush makes the next one in the new colour when it is first needed.
  m_brush = nullptr;
  if (m_hwnd) InvalidateRect(m_hwnd, nullptr, TRUE);
}

HBRUSH Win32Window::backgroundBrush() {
  // The brush stays the window's own; callers, and the system that gets it for a control's
  // colours, must not delete it.
  if (!m_brush) m_brush = CreateSolidBrush(ColorToRGB(m_color));
  return m_brush;
}

void Win32Window::setFont(const TFont& font) {
  m_fontName = font.Name;
  m_fontHeight = font.Height;
  m_fontCharset = font.Charset;
  m_fontColor = font.Color;
  if (m_font) {
    // The control keeps using the font handle it was given, so it gets the new font before the old
    // one is deleted.
    HFONT old = m_font;
    m_font = nullptr;
    applyFont();
    DeleteObject(old);
  } else {
    applyFont();
  }
}

void Win32Window::applyFont() {
  if (!m_hwnd) return;
  // A font already made is reused, for instance when the window is created again under another
  // parent.
  if (!m_font) {
    std::wstring face = widen(m_fontName);
    m_font = CreateFontW(m_fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                         static_cast<DWORD>(m_fontCharset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  }
  SendMessageW(m_hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
}

void Win32Window::setBevel(Bevel bevel) {
  m_bevel = bevel;
  if (m_hwnd) InvalidateRect(m_hwnd, nullptr, FALSE);
}

void Win32Window::setFocus() {
  // Stays set for later: create() gives a child the focus by it, and setVisible brings a form to
  // the foreground.
  m_wantFocus = true;
  if (m_hwnd && m_kind != NativeKind::Form) SetFocus(m_hwnd);
}

bool Win32Window::hasFocus() const { return m_hwnd && GetFocus() == m_hwnd; }

void Win32Window::invalidate(const TRect* rect) {
  if (!m_hwnd) return;
  // An empty rectangle counts as none given and repaints the whole window.
  if (rect && rect->Width() > 0 && rect->Height() > 0) {
    RECT rc{rect->Left, rect->Top, rect->Right, rect->Bottom};
    InvalidateRect(m_hwnd, &rc, FALSE);
  } else {
    InvalidateRect(m_hwnd, nullptr, FALSE);
  }
}

void Win32Window::repaint(const TRect* rect) {
  invalidate(rect);
  // UpdateWindow sends WM_PAINT straight away, so the painting is done before this returns.
  if (m_hwnd) UpdateWindow(m_hwnd);
}

void Win32Window::eraseBackground(HDC dc, TColor color) {
  if (!m_hwnd) return;
  // With no DC to fill, the window is marked for erasing, which happens at its next paint.
  if (!dc) {
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return;
  }
  RECT rc{};
  GetClientRect(m_hwnd, &rc);
  HBRUSH brush = CreateSolidBrush(ColorToRGB(color));
  FillRect(dc, &rc, brush);
  DeleteObject(brush);
}

void Win32Window::setCheckState(CheckState state) {
  m_check = state;
  // BM_SETCHECK raises no BN_CLICKED, so the client is not told of a change the program makes
  // itself.
  if (m_hwnd) SendMessageW(m_hwnd, BM_SETCHECK, static_cast<WPARAM>(state), 0);
}

void Win32Window::setTrackBar(const TrackBarParams& params) {
  // Compared before m_track is overwritten; only the orientation and the ticks are part of the
  // window style.
  bool restyle = params.vertical != m_track.vertical || params.ticks != m_track.ticks;
  m_track = params;
  if (!m_hwnd) return;
  if (restyle) SetWindowLongW(m_hwnd, GWL_STYLE, static_cast<LONG>(style()));
  applyTrackBar();
}

void Win32Window::applyTrackBar() {
  // The range goes first because the control limits a position to it: 150 sent while the maximum
  // is still 100 would end up as 100, even if the new maximum is 200. The redraw is left to the
  // position message at the end.
  SendMessageW(m_hwnd, TBM_SETRANGEMIN, FALSE, m_track.min);
  SendMessageW(m_hwnd, TBM_SETRANGEMAX, FALSE, m_track.max);
  SendMessageW(m_hwnd, TBM_SETLINESIZE, 0, m_track.lineSize);
  SendMessageW(m_hwnd, TBM_SETPAGESIZE, 0, m_track.pageSize);
  SendMessageW(m_hwnd, TBM_SETTICFREQ, static_cast<WPARAM>(std::max(m_track.frequency, 1)), 0);
  SendMessageW(m_hwnd, TBM_SETTHUMBLENGTH, static_cast<WPARAM>(std::max(m_track.thumbLength, 1)),
               0);
  SendMessageW(m_hwnd, TBM_SETPOS, TRUE, m_track.position);
}

int Win32Window::trackBarPosition() const {
  if (!m_hwnd) return m_track.position;
  // The control's own value can be ahead of m_track.position until childNotification stores it.
  return static_cast<int>(SendMessageW(m_hwnd, TBM_GETPOS, 0, 0));
}

}  // namespace vcl::win32
