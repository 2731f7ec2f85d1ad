// Screen coordinates are root coordinates shifted so that the primary monitor's top-left
// corner becomes (0, 0). Arithmetic saturates at the 32-bit limits, so that a far-away point
// stays far away instead of wrapping round onto the desktop.
#include "platform/ScreenCoords.h"

#include <algorithm>
#include <limits>

#include "platform/Desktop.h"
#include "platform/DisplayState.h"

namespace platform {

namespace {

// valid is kept apart from the list because an empty list is also a cached answer; origin is
// derived from monitors in the same fill.
struct MonitorCache {
  bool valid = false;
  std::vector<MonitorDesc> monitors;
  POINT origin{0, 0};
};

MonitorCache& cache() {
  static auto* c = new MonitorCache;
  return *c;
}

const MonitorCache& filledCache() {
  MonitorCache& c = cache();
  if (c.valid) return c;
  c.monitors = platformDesktop().monitors();
  c.origin = {0, 0};
  if (!c.monitors.empty()) {
    auto primary = std::find_if(c.monitors.begin(), c.monitors.end(),
                                [](const MonitorDesc& m) { return m.primary; });
    const MonitorDesc& m = primary != c.monitors.end() ? *primary : c.monitors.front();
    c.origin = {m.area.x, m.area.y};
  }
  // Set last: if monitors() throws, the cache stays unfilled and the next call asks again.
  c.valid = true;
  return c;
}

LONG saturate(long long v) {
  return static_cast<LONG>(
      std::clamp<long long>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

}  // namespace

POINT primaryOrigin() { return filledCache().origin; }

POINT rootToScreen(int x, int y) {
  POINT o = primaryOrigin();
  // Widened before subtracting, since a 32-bit difference could overflow before saturate() sees
  // it.
  return {saturate(static_cast<long long>(x) - o.x), saturate(static_cast<long long>(y) - o.y)};
}

POINT screenToRoot(int x, int y) {
  POINT o = primaryOrigin();
  return {saturate(static_cast<long long>(x) + o.x), saturate(static_cast<long long>(y) + o.y)};
}

// With the primary at root (1280, 300), the root area (0, 0, 1280, 1024) becomes left -1280, top
// -300, right 0, bottom 724.
RECT rootToScreen(const RootRect& r) {
  POINT tl = rootToScreen(r.x, r.y);
  return {tl.x, tl.y, saturate(static_cast<long long>(tl.x) + r.width),
          saturate(static_cast<long long>(tl.y) + r.height)};
}

// An inverted rectangle gets width or height 0, not a negative one.
RootRect screenToRoot(const RECT& r) {
  POINT tl = screenToRoot(r.left, r.top);
  long long w = static_cast<long long>(r.right) - r.left;
  long long h = static_cast<long long>(r.bottom) - r.top;
  return {tl.x, tl.y, saturate(std::max(0LL, w)), saturate(std::max(0LL, h))};
}

void invalidateMonitorCache() {
  MonitorCache& c = cache();
  c.valid = false;
  c.monitors.clear();
  // Comes after the cache is marked stale, so monitors asked for from here on are fetched anew.
  detail::monitorsChanged();
}

// Refers to the cache's own vector, which invalidateMonitorCache() empties: copy what must outlast
// a display change.
const std::vector<MonitorDesc>& cachedMonitors() { return filledCache().monitors; }

}  // namespace platform
