// System metrics and the asynchronous button state.
#include "platform/Desktop.h"
#include "platform/DisplayState.h"

namespace platform::detail {

namespace {
// What Windows reports for the standard cursor when nothing better is known.
constexpr int kDefaultCursorSize = 32;
}  // namespace

int implGetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return primarySize().cx;
    case SM_CYSCREEN:
      return primarySize().cy;
    case SM_CXCURSOR: {
      SIZE s = currentCursorSize();
      return s.cx > 0 ? s.cx : kDefaultCursorSize;
    }
    case SM_CYCURSOR: {
      SIZE s = currentCursorSize();
      return s.cy > 0 ? s.cy : kDefaultCursorSize;
    }
    case SM_SWAPBUTTON:
      return platformDesktop().buttonsSwapped() ? 1 : 0;
    case SM_XVIRTUALSCREEN:
      return virtualScreen().left;
    case SM_YVIRTUALSCREEN:
      return virtualScreen().top;
    case SM_CXVIRTUALSCREEN: {
      RECT v = virtualScreen();
      return v.right - v.left;
    }
    case SM_CYVIRTUALSCREEN: {
      RECT v = virtualScreen();
      return v.bottom - v.top;
    }
    case SM_CMONITORS:
      return monitorCount();
    default:
      return 0;
  }
}

}  // namespace platform::detail

// Windows answers the physical buttons here, not the swapped logical ones: the caller swaps.
SHORT GetAsyncKeyState(int vkey) {
  std::uint32_t mask = 0;
  switch (vkey) {
    case VK_LBUTTON:
      mask = platform::kPhysicalButton1;
      break;
    case VK_RBUTTON:
      mask = platform::kPhysicalButton3;
      break;
    case VK_MBUTTON:
      mask = platform::kPhysicalButton2;
      break;
    default:
      return 0;
  }
  bool down = (platform::platformDesktop().physicalButtons() & mask) != 0;
  return static_cast<SHORT>(down ? 0x8000 : 0);
}
