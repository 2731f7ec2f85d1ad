// The program as the desktop sees it: its name and icon on every window, and the Japanese fonts
// its layout asks for.
#pragma once

#include <functional>
#include <string>

class QString;

namespace vcl {

// Once the toolkit runs: the application's name (WM_CLASS "magnifier"), the main icon on every
// window (_NET_WM_ICON), and title as every top-level window's icon name (WM_ICON_NAME and
// _NET_WM_ICON_NAME, what a taskbar shows), whatever its caption.
void applyProgramIdentity(const std::string& title);

// The installed Japanese gothic that stands in for a Windows one: the first of a list of
// families, proportional ones first for a proportional font; "" when none is installed.
QString japaneseGothicFor(bool proportional, const std::function<bool(const QString&)>& installed);

// Maps the layout's Windows fonts to installed Japanese gothics; without any, writes one line
// to stderr that names the package to install.
void mapLayoutFonts();

}  // namespace vcl
