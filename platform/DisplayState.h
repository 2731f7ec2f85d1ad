// What the platform keeps of the display between calls (monitor handles, the pointer's
// shapes), what the system metrics and the multi-monitor calls answer from it, and how it is
// dropped when the backend is replaced or reports a display change. Not for use outside
// platform/.
#pragma once

#include "platform/windows.h"

namespace platform::detail {

// The backend was replaced: drop what was cached of the old one (Cursor.cpp, Monitors.cpp).
void resetCursorCache();
void resetMonitorHandles();
// The monitor cache was dropped: monitor handles are checked against the new monitors.
void monitorsChanged();
// The backend reported a display change: every top-level window is told (WindowRecords.cpp).
void broadcastDisplayChange();

// The primary monitor's size in pixels (the root's when there is no monitor).
SIZE primarySize();
// Current pointer shape's size, or 0x0 when unknown.
SIZE currentCursorSize();
// Monitors as the multi-monitor entry points report them (screen coordinates).
RECT primaryWorkArea();
int monitorCount();
RECT virtualScreen();  // the bounding box of all monitors

// The implementations behind the entry points that bind at run time (see GetProcAddress).
int implGetSystemMetrics(int index);
BOOL implEnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data);
BOOL implGetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);
HMONITOR implMonitorFromRect(LPCRECT rc, DWORD flags);
HMONITOR implMonitorFromPoint(POINT pt, DWORD flags);

}  // namespace platform::detail
