// What the Win32 backend asks of the system beyond its windows: the system's words for an
// error code, and keeping a window out of screen captures where the system can.
#pragma once

#include "vcl/Backend.h"

namespace vcl::win32 {

// FormatMessage's text for a GetLastError code, in the system's language, on one line;
// empty for 0 (no error was set) or a code the system has no text for.
String systemErrorText(DWORD code);

// Whether the system can leave one window out of every capture of the screen, BitBlt
// included (WDA_EXCLUDEFROMCAPTURE: Windows 10 2004, build 19041, and later). Earlier
// systems would take the value as WDA_MONITOR and show the window black in captures.
bool systemHasCaptureExclusion();

// Leaves a top-level window out of screen captures (or gives it back), where the system has
// that (systemHasCaptureExclusion); elsewhere, and where the system refuses, nothing changes.
void setExcludedFromCapture(HWND hwnd, bool excluded);

}  // namespace vcl::win32
