#include "platform/x11/X11Motion.h"

#include <poll.h>

#include "platform/x11/X11Errors.h"
#include "platform/x11/X11Headers.h"
// After the X headers, which it needs.
#include <X11/extensions/record.h>

namespace platform::x11 {
namespace {

// What the data connection brings: the start and the end of the recording, and the recorded
// events, which are all motion events.
void intercepted(XPointer closure, XRecordInterceptData* data) {
  auto& news = *reinterpret_cast<RecordingNews*>(closure);
  if (data->category == XRecordStartOfData) news.started = true;
  if (data->category == XRecordEndOfData) news.started = false;
  if (data->category == XRecordFromServer) news.moved = true;
  XRecordFreeData(data);
}

// What is recorded: the server's motion events (freed with XFree; null without memory).
XRecordRange* motionRange() {
  XRecordRange* range = XRecordAllocRange();
  if (range) {
    range->device_events.first = MotionNotify;
    range->device_events.last = MotionNotify;
  }
  return range;
}

}  // namespace

X11MotionHint* X11MotionHint::create(Display* control) {
  int opcode = 0, event = 0, error = 0, major = 1, minor = 13;
  // Asked first by name: Xlib says on stderr when an extension it is asked to use is missing.
  if (!XQueryExtension(control, "RECORD", &opcode, &event, &error) ||
      !XRecordQueryVersion(control, &major, &minor))
    return nullptr;
  // No client yet: nothing is recorded until the pointer rests.
  XRecordRange* range = motionRange();
  if (!range) return nullptr;
  XRecordContext context = 0;
  {
    ErrorTrap trap(control);
    context = XRecordCreateContext(control, 0, nullptr, 0, &range, 1);
    if (trap.failed()) context = 0;
  }
  XFree(range);
  if (context == 0) return nullptr;
  Display* data = XOpenDisplay(DisplayString(control));
  if (!data) {
    XRecordFreeContext(control, context);
    return nullptr;
  }
  installErrorHandlers(data);
  auto* hint = new X11MotionHint(control, data, context);
  // The server sends nothing else on this connection from now on (a round trip on it would
  // never end). Until the start of the data has come back, every position is read.
  if (!XRecordEnableContextAsync(data, context, intercepted,
                                 reinterpret_cast<XPointer>(&hint->m_news))) {
    delete hint;
    return nullptr;
  }
  XFlush(data);
  return hint;
}

X11MotionHint::X11MotionHint(Display* control, Display* data, unsigned long context)
    : m_control(control), m_data(data), m_context(context) {}

X11MotionHint::~X11MotionHint() {
  {
    ErrorsExpected expected(m_control);
    XRecordFreeContext(m_control, m_context);
  }
  // The data connection answers again only once the server has ended the recording: closing
  // it makes a round trip.
  XSync(m_control, False);
  forgetErrorHandlers(m_data);
  XCloseDisplay(m_data);
}

// From the server's handling of this request on, every motion event is recorded: a read
// sent after it on the same connection is one that no motion since can escape.
void X11MotionHint::startRecording() {
  drain();  // what a recording before this one still brought
  m_news.moved = false;
  m_readSince = false;
  XRecordClientSpec all = XRecordAllClients;
  XRecordRange* range = motionRange();
  if (!range) return;
  {
    ErrorsExpected expected(m_control);
    m_recording = XRecordRegisterClients(m_control, m_context, 0, &all, 1, &range, 1) != 0;
  }
  XFree(range);
}

// Events recorded before the server handles this still arrive; the next recording drops them.
void X11MotionHint::stopRecording() {
  if (!m_recording) return;
  m_recording = false;
  XRecordClientSpec all = XRecordAllClients;
  ErrorsExpected expected(m_control);
  XRecordUnregisterClients(m_control, m_context, &all, 1);
}

// What has reached the data connection, without waiting. Each drain hands on all that Xlib
// read, so a connection with nothing to read has nothing new.
void X11MotionHint::drain() {
  pollfd readable{ConnectionNumber(m_data), POLLIN, 0};
  if (poll(&readable, 1, 0) == 0) return;
  XRecordProcessReplies(m_data);
}

bool X11MotionHint::stands(int& x, int& y) {
  if (!mayStand()) return false;
  drain();
  if (!m_news.started || m_news.moved) {
    stopRecording();
    m_sameReads = 0;
    return false;
  }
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
    stopRecording();
    m_sameReads = 0;
    return;
  }
  if (m_recording) {
    m_readSince = true;  // this read went after the start of the recording
    return;
  }
  if (++m_sameReads >= kStillReads) startRecording();
}

void X11MotionHint::forget() {
  stopRecording();
  m_known = false;
  m_sameReads = 0;
}

}  // namespace platform::x11
