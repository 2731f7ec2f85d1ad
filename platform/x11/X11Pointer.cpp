// The pointer: its position, the physical buttons behind the pointer mapping, and its shape
// from XFIXES, fetched only when the shape's serial changed.
#include <poll.h>

#include <memory>

#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Headers.h"
#include "platform/x11/X11Motion.h"

namespace platform::x11 {

bool X11Desktop::queryPointer(int& x, int& y, unsigned int& mask) {
  Window rootReturn, child;
  int rootX = 0, rootY = 0, winX, winY;
  unsigned int state = 0;
  // False: the pointer is on another screen of the display; the mask is still right.
  bool onThisScreen = XQueryPointer(m_display.get(), m_root, &rootReturn, &child, &rootX, &rootY,
                                    &winX, &winY, &state);
  mask = state;
  if (!onThisScreen) return false;
  x = rootX;
  y = rootY;
  return true;
}

// While the pointer rests, the position read last stands until the server says it was used.
bool X11Desktop::pointerPosition(int& x, int& y) {
  if (m_motion && m_motion->mayStand()) {
    // The alarm's event, or a change of the screen that forgets the position, is among the
    // events read already or has reached the connection since (then it is readable).
    pollfd connection{ConnectionNumber(m_display.get()), POLLIN, 0};
    if (poll(&connection, 1, 0) > 0)
      drainReceived();
    else
      drainQueued();
    if (m_motion->stands(x, y)) return true;
  }
  unsigned int mask;
  ++m_pointerReads;
  const bool onThisScreen = queryPointer(x, y, mask);
  if (m_motion) {
    drainQueued();  // an alarm that went off before the reply: this read is not after it
    m_motion->read(onThisScreen, x, y);
  }
  return onThisScreen;
}

void X11Desktop::refreshPointerMapping() {
  m_mappingStale = false;
  unsigned char map[256];
  int count = XGetPointerMapping(m_display.get(), map, sizeof map);
  m_pointerMap.assign(map, map + std::max(count, 0));
}

std::uint32_t X11Desktop::physicalButtons() {
  int x, y;
  unsigned int mask = 0;
  queryPointer(x, y, mask);
  drainReceived();  // a MappingNotify may have come with the reply
  std::uint32_t buttons = 0;
  // The server reports logical buttons 1..5 (Button1Mask..Button5Mask); physical button n
  // is logical button map[n-1].
  for (std::size_t physical = 0; physical < m_pointerMap.size() && physical < 32; ++physical) {
    unsigned logical = m_pointerMap[physical];
    if (logical < 1 || logical > 5) continue;
    if (mask & (Button1Mask << (logical - 1))) buttons |= 1u << physical;
  }
  return buttons;
}

bool X11Desktop::buttonsSwapped() {
  drainReceived();
  return !m_pointerMap.empty() && m_pointerMap[0] == 3;
}

void X11Desktop::fetchCursor() {
  XPtr<XFixesCursorImage> image(XFixesGetCursorImage(m_display.get()));
  m_haveCursor = image != nullptr;
  if (!image) {
    m_cursor = {};
    return;
  }
  CursorImage c;
  c.width = image->width;
  c.height = image->height;
  c.xHot = image->xhot;
  c.yHot = image->yhot;
  c.serial = image->cursor_serial;
  std::size_t count = static_cast<std::size_t>(c.width) * c.height;
  c.argb.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // unsigned long, sign-extended on 64-bit.
    c.argb[i] = static_cast<std::uint32_t>(image->pixels[i] & 0xffffffffUL);
    c.visible = c.visible || (c.argb[i] >> 24) != 0;
  }
  m_cursor = std::move(c);
  m_cursorSerial = m_cursor.serial;
  m_serialKnown = true;
}

CursorImage X11Desktop::cursorImage() {
  if (!m_caps.xfixes) return {};
  drainReceived();
  if (!m_haveCursor || !m_serialKnown || m_cursor.serial != m_cursorSerial) fetchCursor();
  return m_cursor;
}

std::uint64_t X11Desktop::cursorSerial() {
  if (!m_caps.xfixes) return 0;
  drainReceived();
  if (!m_serialKnown) fetchCursor();
  return m_cursorSerial;
}

}  // namespace platform::x11
