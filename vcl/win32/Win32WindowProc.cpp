// The native windows' window procedure: the messages a window handles itself before the
// component library's client sees them (mouse input, child notifications, its own paint, a
// change of its layered style).
#include "vcl/win32/Win32System.h"
#include "vcl/win32/Win32Window.h"

// After <windows.h> (through the headers above).
#include <commctrl.h>
#include <windowsx.h>

namespace vcl::win32 {

namespace {

TShiftState shiftFrom(WPARAM keys) {
  TShiftState s;
  if (keys & MK_SHIFT) s << ssShift;
  if (keys & MK_CONTROL) s << ssCtrl;
  if (keys & MK_LBUTTON) s << ssLeft;
  if (keys & MK_RBUTTON) s << ssRight;
  if (keys & MK_MBUTTON) s << ssMiddle;
  if (GetKeyState(VK_MENU) < 0) s << ssAlt;
  return s;
}

}  // namespace

LRESULT Win32Window::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!m_routing || msg == WM_NCDESTROY) {
    LRESULT r = defaultProc(msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
      RemovePropW(m_hwnd, kSelfProperty);
      m_hwnd = nullptr;
      m_systemProc = nullptr;
      m_routing = false;
    }
    return r;
  }
  switch (msg) {
    case WM_PAINT:
      if (isSystemControl()) break;
      paintOwn();
      return 0;
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (lParam) {
        if (Win32Window* child = fromHandle(reinterpret_cast<HWND>(lParam)))
          child->childNotification(msg, wParam);
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      if (Win32Window* child = fromHandle(reinterpret_cast<HWND>(lParam))) {
        auto dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, ColorToRGB(child->m_color));
        SetTextColor(dc, ColorToRGB(child->m_fontColor));
        return reinterpret_cast<LRESULT>(child->backgroundBrush());
      }
      break;
    case WM_WINDOWPOSCHANGED:
      if (m_kind == NativeKind::Form) {
        RECT frame{}, client{};
        GetWindowRect(m_hwnd, &frame);
        GetClientRect(m_hwnd, &client);
        m_left = frame.left;
        m_top = frame.top;
        m_width = client.right;
        m_height = client.bottom;
        m_client.boundsChangedBySystem(frame.left, frame.top, client.right, client.bottom);
      }
      break;
    case WM_CLOSE:
      if (m_kind == NativeKind::Form) {
        m_client.closeRequested();
        return 0;
      }
      break;
    case WM_STYLECHANGED:
      styleChanged(wParam, *reinterpret_cast<const STYLESTRUCT*>(lParam));
      break;
    case WM_CAPTURECHANGED:
      if (!isSystemControl()) m_client.mouseCaptureLost();
      break;
    case WM_KEYDOWN:
      // Enter clicks the focused push button, as Space does; the system's button takes Enter
      // only inside a dialog. A held key's repeats do not click again.
      if (m_kind == NativeKind::Button && wParam == VK_RETURN) {
        if (!(lParam & (1 << 30))) m_client.buttonClicked();
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (m_kind == NativeKind::TrackBar) {
        // The steps are plain fields the program may have written since the last action.
        m_client.sliderSteps(m_track.lineSize, m_track.pageSize);
        CallWindowProcW(m_systemProc, m_hwnd, TBM_SETLINESIZE, 0, m_track.lineSize);
        CallWindowProcW(m_systemProc, m_hwnd, TBM_SETPAGESIZE, 0, m_track.pageSize);
      }
      break;
    default:
      break;
  }
  if (!isSystemControl() && mouseMessage(msg, wParam, lParam)) return 0;
  return m_client.windowProc(msg, wParam, lParam);
}

// A form made layered (the component library's AlphaBlend) is meant to be left out of screen
// captures made without CAPTUREBLT, as Windows did before its desktop was always composed;
// since then only the window's display affinity keeps it out.
void Win32Window::styleChanged(WPARAM which, const STYLESTRUCT& change) {
  if (m_kind != NativeKind::Form || static_cast<int>(which) != GWL_EXSTYLE) return;
  bool was = (change.styleOld & WS_EX_LAYERED) != 0, now = (change.styleNew & WS_EX_LAYERED) != 0;
  if (was != now) setExcludedFromCapture(m_hwnd, now);
}

void Win32Window::childNotification(UINT msg, WPARAM wParam) {
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (m_kind == NativeKind::CheckBox) {
      m_check = static_cast<CheckState>(SendMessageW(m_hwnd, BM_GETCHECK, 0, 0));
      m_client.checkStateChangedByUser(m_check);
    } else if (m_kind == NativeKind::Button) {
      m_client.buttonClicked();
    }
  } else if ((msg == WM_VSCROLL || msg == WM_HSCROLL) && m_kind == NativeKind::TrackBar) {
    m_track.position = trackBarPosition();
    m_client.sliderScrolled(m_track.position);
  }
}

bool Win32Window::mouseMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  MouseInput in;
  in.x = GET_X_LPARAM(lParam);
  in.y = GET_Y_LPARAM(lParam);
  in.shift = shiftFrom(wParam);
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      in.button = mbLeft;
      SetCapture(m_hwnd);  // the mouse is captured on a left press
      if (msg == WM_LBUTTONDBLCLK) in.shift << ssDouble;
      m_client.mouseDown(in);
      return true;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      in.button = msg == WM_RBUTTONDOWN ? mbRight : mbMiddle;
      m_client.mouseDown(in);
      return true;
    case WM_MOUSEMOVE:
      m_client.mouseMove(in);
      return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      in.button = msg == WM_LBUTTONUP ? mbLeft : msg == WM_RBUTTONUP ? mbRight : mbMiddle;
      m_client.mouseUp(in);
      if (msg == WM_LBUTTONUP && m_hwnd && GetCapture() == m_hwnd) ReleaseCapture();
      return true;
    default:
      return false;
  }
}

void Win32Window::paintOwn() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(m_hwnd, &ps);  // a form's erase runs in here, as WM_ERASEBKGND
  RECT client{};
  GetClientRect(m_hwnd, &client);
  if (m_kind == NativeKind::Plain) FillRect(dc, &client, backgroundBrush());
  if (m_kind == NativeKind::Panel) paintPanelFace(dc, client);
  m_client.paint(TRect(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom));
  EndPaint(m_hwnd, &ps);
}

void Win32Window::paintPanelFace(HDC dc, const RECT& client) {
  FillRect(dc, &client, backgroundBrush());
  RECT rc = client;
  if (m_bevel != Bevel::None)
    DrawEdge(dc, &rc, m_bevel == Bevel::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER,
             BF_RECT | BF_ADJUST);
  if (m_caption.empty()) return;
  HGDIOBJ oldFont = m_font ? SelectObject(dc, m_font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorToRGB(m_fontColor));
  DrawTextW(dc, m_caption.c_str(), static_cast<int>(m_caption.size()), &rc,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (oldFont) SelectObject(dc, oldFont);
}

}  // namespace vcl::win32
