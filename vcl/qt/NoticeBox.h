// What the user must know to trust the picture, in a message box on the main window that does
// not stop the program, and on stderr: the session's notice (Desktop::sessionNotice()) each
// time it changes, and a notice of the moment (a switch that cannot work here).
#pragma once

#include <string>

class QWidget;

namespace vcl::qt {

// Watches the session's notice for as long as owner lives, four times a second: a new text
// closes the box of the old one and is shown in a box of its own; an empty one (what was
// awaited is over) closes the box.
void watchSessionNotice(QWidget* owner, const std::string& title);

// One line on stderr and a box on owner, left for the user to close.
void showNotice(QWidget* owner, const std::string& title, const std::string& notice);

}  // namespace vcl::qt
