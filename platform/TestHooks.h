// The platform's test hooks: faults and states of the system that tests cannot bring about
// otherwise. Not for the program.
#pragma once

#include "platform/windows.h"

// Not Windows: the rectangles of a region. Returns the count; writes up to max.
int PlatformGetRegionRects(HRGN rgn, RECT* out, int max);

namespace platform {

// Hides an entry point from GetProcAddress, as on a system that lacks it (the multi-monitor
// calls then answer as one monitor covering the primary screen). Clearing restores every
// entry point.
void hideEntryPointForTest(const char* name);
void restoreEntryPointsForTest();

}  // namespace platform
