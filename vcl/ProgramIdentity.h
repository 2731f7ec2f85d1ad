// The program as the desktop sees it: its name and icon on every window.
#pragma once

#include <string>

class QWidget;

namespace vcl {

// Once the toolkit runs: the application's name (WM_CLASS "magnifier"), the main icon on every
// window (_NET_WM_ICON), and title as every top-level window's icon name (WM_ICON_NAME and
// _NET_WM_ICON_NAME, what a taskbar shows), whatever its caption.
void applyProgramIdentity(const std::string& title);

}  // namespace vcl
