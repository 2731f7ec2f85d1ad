// Screen (virtual-desktop) coordinates against X root coordinates. The primary monitor's
// top-left corner is screen (0, 0); it lies at primaryOrigin() of the root. This is the one
// place that converts between the two.
#pragma once

#include <vector>

#include "platform/windows.h"

namespace platform {

struct RootRect;     // Desktop.h
struct MonitorDesc;  // Desktop.h

// The root point of the primary monitor's top-left corner: the primary monitor's origin, or
// else the first monitor's, or (0, 0) when there is none. Follows display changes.
POINT primaryOrigin();

POINT rootToScreen(int x, int y);
POINT screenToRoot(int x, int y);
RECT rootToScreen(const RootRect& r);
RootRect screenToRoot(const RECT& r);

// Drops what the platform cached of the monitors (after a display change).
void invalidateMonitorCache();
// The monitors, cached until the next display change.
const std::vector<MonitorDesc>& cachedMonitors();

}  // namespace platform
