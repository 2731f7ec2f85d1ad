// Monitors as the multi-monitor calls see them: screen rectangles, monitor handles that stay
// valid as long as their monitor exists, and the lookups by rectangle and point.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/Desktop.h"
#include "platform/DisplayState.h"
#include "platform/Rects.h"
#include "platform/ScreenCoords.h"

namespace platform::detail {

namespace {

// Monitor handles: this tag in bits 24..31, a per-monitor id below.
constexpr std::uintptr_t kMonitorTag = 0x6D000000;
// Ids are cut to these 24 bits so that they cannot run into the tag: id 1 gives the handle
// 0x6D000001.
constexpr std::uintptr_t kMonitorIdMask = 0x00FFFFFF;

// New ids count up from 1; an id of 0 marks an old entry whose id carriedId has already passed on.
struct Entry {
  std::uint32_t id = 0;
  MonitorDesc desc;
};

struct Registry {
  std::vector<Entry> entries;  // in the backend's order
  std::uint32_t nextId = 1;
  bool dirty = true;  // the monitor cache was dropped since entries were made
};

Registry& registry() {
  // Never deleted, so a call made while static objects are destroyed at exit still finds it.
  static auto* r = new Registry;
  return *r;
}

// Compares position by position: the same monitors in another order count as a change, and the
// rebuild then carries their ids over.
bool sameMonitors(const std::vector<Entry>& entries, const std::vector<MonitorDesc>& now) {
  if (entries.size() != now.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const MonitorDesc& a = entries[i].desc;
    if (a.name != now[i].name || !(a.area == now[i].area) || !(a.work == now[i].work) ||
        a.primary != now[i].primary) {
      return false;
    }
  }
  return true;
}

// A monitor keeps its id across a change when it keeps its name (or, unnamed, its area).
std::uint32_t carriedId(std::vector<Entry>& old, const MonitorDesc& m) {
  for (Entry& e : old) {
    if (e.id == 0) continue;
    bool match =
        m.name.empty() ? e.desc.name.empty() && e.desc.area == m.area : e.desc.name == m.name;
    // Taking the id leaves 0 behind, so two monitors of one name cannot share it: with old ids 1
    // and 2 under the same name, the first new one gets 1 and the second 2.
    if (match) return std::exchange(e.id, 0);
  }
  return 0;
}

std::vector<MonitorDesc> reportedMonitors() {
  // A copy, so the fallback root monitor and the filled-in work areas below do not reach the
  // cache.
  std::vector<MonitorDesc> now = cachedMonitors();
  if (now.empty()) {
    // A system always has a monitor: the whole root then.
    Desktop& d = platformDesktop();
    RootRect root{0, 0, d.rootWidth(), d.rootHeight()};
    now.push_back({"root", root, root, true});
  }
  for (MonitorDesc& m : now) {
    if (m.work.width <= 0 || m.work.height <= 0) m.work = m.area;
  }
  return now;
}

// Refreshes lazily: a dropped cache only sets dirty, and the next lookup compares and, if needed,
// rebuilds. The reference is to the live vector, so a later rebuild or reset invalidates pointers
// to its entries.
const std::vector<Entry>& currentEntries() {
  Registry& r = registry();
  if (!r.dirty) return r.entries;
  // Cleared before the monitors are asked for, so a monitorsChanged call during that query leaves
  // the flag set for the next lookup.
  r.dirty = false;
  std::vector<MonitorDesc> now = reportedMonitors();
  if (sameMonitors(r.entries, now)) return r.entries;
  std::vector<Entry> old = std::move(r.entries);
  r.entries.clear();
  for (MonitorDesc& m : now) {
    std::uint32_t id = carriedId(old, m);
    if (id == 0) id = r.nextId++ & kMonitorIdMask;
    r.entries.push_back({id, std::move(m)});
  }
  return r.entries;
}

HMONITOR handleOf(const Entry& e) { return reinterpret_cast<HMONITOR>(kMonitorTag | e.id); }

const Entry* entryOf(HMONITOR monitor) {
  auto v = reinterpret_cast<std::uintptr_t>(monitor);
  // Tests all bits above the id, so a value with anything but the tag there is rejected before the
  // entries are searched.
  if ((v & ~kMonitorIdMask) != kMonitorTag) return nullptr;
  for (const Entry& e : currentEntries()) {
    if (e.id == (v & kMonitorIdMask)) return &e;
  }
  return nullptr;
}

long long overlapArea(const RECT& a, const RECT& b) {
  // Widened before subtracting, so far-apart coordinates do not overflow. Both sides must be
  // positive on their own: for rectangles apart in both directions, -10 times -5 would pass as an
  // area of 50.
  long long w = static_cast<long long>(std::min(a.right, b.right)) - std::max(a.left, b.left);
  long long h = static_cast<long long>(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between two rectangles (0 when they touch or overlap); the last column and
// row of a rectangle are right - 1 and bottom - 1.
long long distance2(const RECT& a, const RECT& b) {
  // Counts from the last pixel of one span to the first of the other: a point at 1930 against
  // columns 0 to 1919 gives 1930 - 1919 = 11.
  auto gap = [](long long lo1, long long hi1, long long lo2, long long hi2) {
    if (hi1 - 1 < lo2) return lo2 - (hi1 - 1);
    if (hi2 - 1 < lo1) return lo1 - (hi2 - 1);
    return 0LL;
  };
  long long dx = gap(a.left, std::max(a.right, a.left + 1), b.left, b.right);
  long long dy = gap(a.top, std::max(a.bottom, a.top + 1), b.top, b.bottom);
  return dx * dx + dy * dy;
}

// The first entry flagged primary, or the first entry when none is; nullptr only for an empty
// list.
const Entry* primaryEntry(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    if (e.desc.primary) return &e;
  }
  return entries.empty() ? nullptr : &entries.front();
}

const Entry* bestOverlap(const std::vector<Entry>& entries, const RECT& rc) {
  const Entry* best = nullptr;
  long long bestArea = 0;
  for (const Entry& e : entries) {
    long long a = overlapArea(rootToScreen(e.desc.area), rc);
    // Strictly greater than a start of 0: no overlap leaves nullptr, and on a tie the monitor
    // listed first wins.
    if (a > bestArea) best = &e, bestArea = a;
  }
  return best;
}

const Entry* nearest(const std::vector<Entry>& entries, const RECT& rc) {
  const Entry* best = nullptr;
  long long bestDistance = 0;
  for (const Entry& e : entries) {
    long long d = distance2(rc, rootToScreen(e.desc.area));
    // The first entry is taken at any distance, so the result is nullptr only for an empty list;
    // ties go to the earlier one.
    if (!best || d < bestDistance) best = &e, bestDistance = d;
  }
  return best;
}

}  // namespace

// nextId keeps counting, so handles of the old backend do not come to mean a new monitor, even one
// of the same name: after ids 1 and 2 the next is 3.
void resetMonitorHandles() {
  registry().entries.clear();
  registry().dirty = true;
}

// The entries stay, as their names and ids are what carriedId needs to keep handles valid.
void monitorsChanged() { registry().dirty = true; }

SIZE primarySize() {
  const Entry* p = primaryEntry(currentEntries());
  return p ? SIZE{p->desc.area.width, p->desc.area.height} : SIZE{0, 0};
}

RECT primaryWorkArea() {
  const Entry* p = primaryEntry(currentEntries());
  return p ? rootToScreen(p->desc.work) : RECT{0, 0, 0, 0};
}

int monitorCount() { return static_cast<int>(currentEntries().size()); }

RECT virtualScreen() {
  const std::vector<Entry>& entries = currentEntries();
  if (entries.empty()) return {0, 0, 0, 0};
  // Starting from a real monitor keeps (0, 0) out of the box unless a monitor reaches it: spans
  // 100 to 500 and 500 to 900 give 100 to 900.
  RECT box = rootToScreen(entries.front().desc.area);
  for (const Entry& e : entries) {
    RECT r = rootToScreen(e.desc.area);
    box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
           std::max(box.bottom, r.bottom)};
  }
  return box;
}

BOOL implEnumDisplayMonitors(HDC, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  // A copy: the callback may cause a display change that rebuilds the registry.
  std::vector<Entry> entries = currentEntries();
  for (const Entry& e : entries) {
    RECT rc = rootToScreen(e.desc.area);
    if (clip) {
      // The callback gets only the part of the monitor inside clip, and monitors wholly outside it
      // are skipped.
      rc = intersect(rc, *clip);
      if (isEmpty(rc)) continue;
    }
    // A zero return from the callback ends the walk, but the result below is still TRUE.
    if (!proc(handleOf(e), nullptr, &rc, data)) break;
  }
  return TRUE;
}

BOOL implGetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
  // A larger cbSize passes too, though only the MONITORINFO fields are filled in.
  if (!info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  const Entry* e = entryOf(monitor);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  info->rcMonitor = rootToScreen(e->desc.area);
  info->rcWork = rootToScreen(e->desc.work);
  info->dwFlags = e->desc.primary ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

HMONITOR implMonitorFromRect(LPCRECT rc, DWORD flags) {
  if (!rc) return nullptr;
  const std::vector<Entry>& entries = currentEntries();
  RECT r = *rc;
  // An empty rectangle stands for its top-left point.
  if (isEmpty(r))
    r = {rc->left, rc->top, rc->left + (rc->left < 0x7FFFFFFF ? 1 : 0),
         rc->top + (rc->top < 0x7FFFFFFF ? 1 : 0)};
  // Overlap decides whatever the flags say. They count only when the rectangle meets no monitor,
  // and a value other than the two below then gives nullptr.
  if (const Entry* e = bestOverlap(entries, r)) return handleOf(*e);
  const Entry* fallback = nullptr;
  if (flags == MONITOR_DEFAULTTOPRIMARY) fallback = primaryEntry(entries);
  if (flags == MONITOR_DEFAULTTONEAREST) fallback = nearest(entries, r);
  return fallback ? handleOf(*fallback) : nullptr;
}

HMONITOR implMonitorFromPoint(POINT pt, DWORD flags) {
  // Passed on as an empty rectangle, which implMonitorFromRect widens to one pixel: (5, 5) is
  // looked up as (5, 5, 6, 6).
  RECT r{pt.x, pt.y, pt.x, pt.y};
  return implMonitorFromRect(&r, flags);
}

}  // namespace platform::detail
