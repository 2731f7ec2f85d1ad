// The program as the desktop sees it: its name and icon on every window, the Japanese fonts
// its layout asks for, and the notice about what the session allows.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class QImage;
class QString;
class QWidget;

namespace vcl::qt {

// Once the toolkit runs: the application's name (WM_CLASS "magnifier"), the main icon on every
// window (_NET_WM_ICON), and title as every top-level window's icon name (WM_ICON_NAME and
// _NET_WM_ICON_NAME, what a taskbar shows), whatever its caption.
void applyProgramIdentity(const std::string& title);

// A PNG file's image as Format_ARGB32, the pixels Qt's own reader gives; a null image when the
// bytes are no PNG. Qt's reader offers the bytes to every image-format plugin before its own
// PNG decoder, which loads each plugin (and libjpeg) into the process for good; libpng, which
// Qt's decoder uses too, reads them without.
QImage decodePng(const unsigned char* data, std::size_t size);

// The installed Japanese gothic that stands in for a Windows one: the first of a list of
// families, proportional ones first for a proportional font; "" when none is installed.
QString japaneseGothicFor(bool proportional, const std::function<bool(const QString&)>& installed);

// Maps the layout's Windows fonts to installed Japanese gothics; without any, writes one line
// to stderr that names the package to install.
void mapLayoutFonts();

// Tells the user, once on stderr and in a message box over owner, what the session allows
// (Desktop::sessionNotice()); nothing when notice is empty. The box does not stop the program.
// A later change of the platform's notice is shown in the box (a box opened for it if none is
// open), an empty one closes it.
void showSessionNotice(QWidget* owner, const std::string& title, const std::string& notice);

}  // namespace vcl::qt
