// The few calls this backend makes on Qt's own X connection. Qt hands out its connection; what
// lives on it (a press's implicit pointer grab, requests Qt has buffered) only it can end or
// send. Where the toolkit does not run on X, the calls do nothing.
#pragma once

#include <cstdint>

class QByteArray;

namespace vcl::qt {

// The toolkit runs on its xcb platform plugin (chosen once, with the application).
bool onXcb();
// Sends what Qt has buffered for the X server.
void flushDisplay();
// Waits until the X server has handled everything Qt sent.
void syncDisplay();
// Ends the pointer grab held on Qt's connection, at once.
void ungrabPointer();
// Tells the window manager that the move it was asked for by the window (an X id) is over
// (_NET_WM_MOVERESIZE with its cancel action).
void cancelWindowManagerMove(std::uint32_t window);
// The major opcode of an X extension on Qt's connection (its name as the server knows it), or
// -1 where the server lacks it.
int extensionOpcode(const char* name);
// Whether Qt is told of the pointer's moves over the window (an X id) at all. Not delivered: the
// window selects no motion (XInput 2's and the core's, on Qt's connection) and lets none pass
// up to its parent, so the X server sends nothing when the pointer moves over it; presses,
// releases, entering and leaving still come. Delivered: what was taken away is given back.
void deliverPointerMoves(std::uint32_t window, bool delivered);
// The window (an X id) is gone: what deliverPointerMoves kept for it goes too.
void forgetPointerMoves(std::uint32_t window);
// Replaces a window's property with text of type STRING (Latin-1, 8 bits a character); window
// and property are X ids.
void setStringProperty(std::uint32_t window, std::uint32_t property, const QByteArray& latin1);

}  // namespace vcl::qt
