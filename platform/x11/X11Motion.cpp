#include "platform/x11/X11Motion.h"

#include <cstring>
#include <string>

#include "platform/x11/X11Errors.h"
#include "platform/x11/X11Headers.h"
// After the X headers, which they need.
#include <X11/extensions/XInput2.h>
#include <X11/extensions/sync.h>

namespace platform::x11 {
namespace {

// The idle counter of the pointer that this connection's core requests read: the server
// picks that pointer at the first of them, and XInput 2 then names it. "" without XInput 2.
std::string clientPointerCounter(Display* display) {
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return {};
  Window root, child;
  int rootX, rootY, winX, winY;
  unsigned int mask;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY,
                &mask);
  int device = 0;
  ErrorTrap trap(display);
  if (!XIGetClientPointer(display, None, &device) || trap.failed() || device <= 0) return {};
  return "DEVICEIDLETIME " + std::to_string(device);
}

// The idle time of that pointer, or of every device when the server has no counter per
// device (keys then end a rest too); 0 when it has neither.
XSyncCounter idleCounter(Display* display) {
  const std::string pointer = clientPointerCounter(display);
  int count = 0;
  XSyncSystemCounter* counters = XSyncListSystemCounters(display, &count);
  XSyncCounter device = 0, any = 0;
  for (int i = 0; i < count; ++i) {
    if (!pointer.empty() && pointer == counters[i].name) device = counters[i].counter;
    if (std::strcmp(counters[i].name, "IDLETIME") == 0) any = counters[i].counter;
  }
  if (counters) XSyncFreeSystemCounterList(counters);
  return device ? device : any;
}

// Goes off when the idle time is 0: the pointer was just used. Once: it then stays off until
// it is set again (a comparison with no delta).
XSyncAlarmAttributes trigger(XSyncCounter counter) {
  XSyncAlarmAttributes attributes;
  std::memset(&attributes, 0, sizeof attributes);
  attributes.trigger.counter = counter;
  attributes.trigger.value_type = XSyncAbsolute;
  XSyncIntToValue(&attributes.trigger.wait_value, 0);
  attributes.trigger.test_type = XSyncNegativeComparison;
  XSyncIntToValue(&attributes.delta, 0);
  attributes.events = True;
  return attributes;
}
constexpr unsigned long kTriggerMask = XSyncCACounter | XSyncCAValueType | XSyncCAValue |
                                       XSyncCATestType | XSyncCADelta | XSyncCAEvents;

}  // namespace

X11MotionHint* X11MotionHint::create(Display* display) {
  int opcode = 0, eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // Asked first by name: Xlib says on stderr when an extension it is asked to use is missing.
  if (!XQueryExtension(display, "SYNC", &opcode, &eventBase, &errorBase) ||
      !XSyncQueryExtension(display, &eventBase, &errorBase) ||
      !XSyncInitialize(display, &major, &minor))
    return nullptr;
  const XSyncCounter counter = idleCounter(display);
  if (counter == 0) return nullptr;
  // Set from the start; the hint trusts it only once it is set again after a rest.
  XSyncAlarmAttributes attributes = trigger(counter);
  XSyncAlarm alarm = 0;
  {
    ErrorTrap trap(display);
    alarm = XSyncCreateAlarm(display, kTriggerMask, &attributes);
    if (trap.failed()) alarm = 0;
  }
  if (alarm == 0) return nullptr;
  return new X11MotionHint(display, counter, alarm, eventBase);
}

X11MotionHint::X11MotionHint(Display* display, unsigned long counter, unsigned long alarm,
                             int eventBase)
    : m_display(display), m_counter(counter), m_alarm(alarm), m_eventBase(eventBase) {}

X11MotionHint::~X11MotionHint() {
  ErrorsExpected expected(m_display);
  XSyncDestroyAlarm(m_display, m_alarm);
}

// From the server's handling of this request on, the next use of the pointer sends the event:
// a read sent after it on the same connection is one that no motion since can escape.
void X11MotionHint::arm() {
  XSyncAlarmAttributes attributes = trigger(m_counter);
  m_setAt = NextRequest(m_display);
  {
    ErrorsExpected expected(m_display);
    XSyncChangeAlarm(m_display, m_alarm, kTriggerMask, &attributes);
  }
  m_armed = true;
  m_readSince = false;
}

bool X11MotionHint::handleEvent(const XEvent& event) {
  if (event.type != m_eventBase + XSyncAlarmNotify) return false;
  const auto& notify = reinterpret_cast<const XSyncAlarmNotifyEvent&>(event);
  if (notify.alarm != m_alarm) return false;
  // The event of an earlier setting, read only now, says nothing about this one: the server
  // sent it before it handled the request that set the alarm again.
  if (notify.serial >= m_setAt) m_armed = false;
  return true;
}

bool X11MotionHint::stands(int& x, int& y) {
  if (!mayStand()) return false;
  ++m_answers;
  x = m_x;
  y = m_y;
  return true;
}

void X11MotionHint::read(bool onThisScreen, int x, int y) {
  m_answers = 0;
  const bool same = onThisScreen && m_known && x == m_x && y == m_y;
  m_known = onThisScreen;
  m_x = x;
  m_y = y;
  if (!same) {
    // Moved: with a motion the alarm has gone off too; without one (a grab), it cannot tell.
    m_armed = false;
    m_sameReads = 0;
    return;
  }
  if (m_armed) {
    m_readSince = true;  // this read went after the alarm was set
    return;
  }
  if (++m_sameReads >= kStillReads) arm();
}

void X11MotionHint::forget() {
  m_armed = false;
  m_known = false;
  m_sameReads = 0;
}

}  // namespace platform::x11
