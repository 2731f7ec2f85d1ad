// The monitors: RandR 1.5 monitors, else Xinerama screens, else the root as one monitor.
#include <memory>

#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Headers.h"

namespace platform::x11 {
namespace {

struct MonitorsDeleter {
  void operator()(XRRMonitorInfo* p) const { XRRFreeMonitors(p); }
};

std::string atomName(Display* display, Atom atom) {
  // Atom 0 is X's None and names nothing; asking the server for it would raise a BadAtom error, so
  // the name stays empty.
  if (atom == 0) return {};
  XPtr<char> name(XGetAtomName(display, atom));
  return name ? std::string(name.get()) : std::string();
}

}  // namespace

std::vector<MonitorDesc> X11Desktop::randrMonitors() {
  Display* d = m_display.get();
  int count = 0;
  // True asks for active monitors only. The result is one array owned by its first element, so the
  // loop indexes it and a single XRRFreeMonitors releases it.
  std::unique_ptr<XRRMonitorInfo, MonitorsDeleter> list(XRRGetMonitors(d, m_root, True, &count));
  std::vector<MonitorDesc> result;
  if (!list) return result;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = list.get()[i];
    MonitorDesc desc;
    desc.name = atomName(d, m.name);
    desc.area = {m.x, m.y, m.width, m.height};
    // No panel or dock space is subtracted here: the work area equals the full area.
    desc.work = desc.area;
    desc.primary = m.primary != 0;
    result.push_back(std::move(desc));
  }
  return result;
}

std::vector<MonitorDesc> X11Desktop::xineramaMonitors() {
  int count = 0;
  XPtr<XineramaScreenInfo> list(XineramaQueryScreens(m_display.get(), &count));
  std::vector<MonitorDesc> result;
  if (!list) return result;
  for (int i = 0; i < count; ++i) {
    const XineramaScreenInfo& s = list.get()[i];
    MonitorDesc desc;
    // Xinerama reports neither names nor a primary screen, so the name comes from the number:
    // screen 1 becomes "XINERAMA-1".
    desc.name = "XINERAMA-" + std::to_string(s.screen_number);
    desc.area = {s.x_org, s.y_org, s.width, s.height};
    desc.work = desc.area;
    result.push_back(std::move(desc));
  }
  return result;
}

std::vector<MonitorDesc> X11Desktop::queryMonitors() {
  std::vector<MonitorDesc> result;
  if (m_caps.randr15) result = randrMonitors();
  // Tests the result, not the capability: a failed or empty RandR answer also falls through to
  // Xinerama, then to the root.
  if (result.empty() && m_caps.xinerama) result = xineramaMonitors();
  if (result.empty()) {
    RootRect root{0, 0, m_rootWidth, m_rootHeight};
    result.push_back({"root", root, root, true});
  }
  bool anyPrimary = false;
  for (const MonitorDesc& m : result) anyPrimary = anyPrimary || m.primary;
  // The root fallback keeps the list non-empty, so front() is valid.
  if (!anyPrimary) result.front().primary = true;
  return result;
}

std::vector<MonitorDesc> X11Desktop::monitors() {
  drainReceived();
  return m_monitors;
}

}  // namespace platform::x11
