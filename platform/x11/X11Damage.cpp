#include "platform/x11/X11Damage.h"

#include <X11/extensions/Xdamage.h>

#include "platform/x11/X11Headers.h"

namespace platform::x11 {

X11Damage* X11Damage::create(Display* display, unsigned long root) {
  int event = 0, error = 0, major = 1, minor = 1;
  if (!XDamageQueryExtension(display, &event, &error) ||
      !XDamageQueryVersion(display, &major, &minor))
    return nullptr;
  return new X11Damage(display, root, event);
}

X11Damage::X11Damage(Display* display, unsigned long root, int eventBase)
    : m_display(display), m_root(root), m_eventBase(eventBase) {}

X11Damage::~X11Damage() { stopWatching(); }

// Every drawing on the screen, one notice a rectangle: nothing to subtract, no round trip. What
// is drawn after the server has handled this request is reported; the capture that follows it
// on this connection reads everything drawn before.
void X11Damage::startWatching() {
  if (m_damage == 0) m_damage = XDamageCreate(m_display, m_root, XDamageReportRawRectangles);
}

// Notices already sent still arrive; each only makes a block read once more.
void X11Damage::stopWatching() {
  if (m_damage == 0) return;
  XDamageDestroy(m_display, m_damage);
  m_damage = 0;
}

bool X11Damage::handleEvent(XEvent& event) {
  if (event.type != m_eventBase + XDamageNotify) return false;
  const auto& notice = reinterpret_cast<XDamageNotifyEvent&>(event);
  const XRectangle& a = notice.area;
  const RootRect& b = m_block;
  if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height)
    m_stamp = ++m_counter;
  return true;
}

std::uint64_t X11Damage::stampOf(const RootRect& block) {
  if (!(block == m_block)) {
    m_block = block;
    m_stamp = ++m_counter;
    stopWatching();
  } else if (m_damage == 0) {
    // Nothing was reported since the block was last read: this refresh reads it again.
    startWatching();
    m_stamp = ++m_counter;
  }
  return m_stamp;
}

}  // namespace platform::x11
