// The system move of a top-level window (WM_SYSCOMMAND's SC_MOVE): by the window manager where
// there is one, else with the pointer, for as long as a mouse button is down. It keeps where
// the last press went down and where the window manager has the window meanwhile.
#pragma once

#include <QPoint>

class QWidget;

namespace vcl::qt {

class QtWindow;

// Moves the top-level window of native's widget until no mouse button is down; the event loop
// runs meanwhile. byWindowManager tells, before the move runs, whether the window manager took
// it.
void runSystemMove(QtWindow& native, bool& byWindowManager);

// While a window manager moves a window, Qt hears of the new place only at the end: the place
// the system reports meanwhile (screen coordinates of the client area's top-left).
bool knownLiveOrigin(const QWidget* window, QPoint& origin);
// Qt knows the window's place again.
void forgetLiveOrigin(const QWidget* window);

// Where the mouse button now down went down (root coordinates), kept by the control that saw
// the press: a move with the pointer starts from there, not from where the pointer is by the
// time the press is handled.
void notePress(const QWidget* widget, QPoint root);
void forgetPress();

}  // namespace vcl::qt
