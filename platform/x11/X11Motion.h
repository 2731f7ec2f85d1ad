// Whether the pointer has moved since it was last read, as the SYNC extension tells: the
// hint that lets a refresh leave out the pointer's round trip while the pointer rests. Once the
// pointer has rested for a while, an alarm is set on the idle time of the pointer that the
// program reads (the time since that pointer's last motion, warp or button): the server sends
// one event at the next of them, at once, and nothing more until the alarm is set again. Keys
// leave the alarm alone. However long the program goes without reading (held in a debugger,
// stopped from a terminal) and however fast the pointer moves meanwhile, one event waits.
#pragma once

struct _XDisplay;
union _XEvent;

namespace platform::x11 {

class X11MotionHint {
 public:
  // Null when the server has no SYNC or no idle counter. The alarm is set through `display`,
  // in order with the reads made on it, and its event comes on it.
  static X11MotionHint* create(_XDisplay* display);
  ~X11MotionHint();
  X11MotionHint(const X11MotionHint&) = delete;
  X11MotionHint& operator=(const X11MotionHint&) = delete;

  // The position last read, when it still stands: the alarm was set before that read and has
  // not gone off, and the position has not been the answer too many times in a row (what
  // moves the pointer with no motion, such as a grab that confines it, is then seen by the
  // next read). False: read it. Reads nothing itself: the events come first.
  bool stands(int& x, int& y);
  // Whether stands() may answer.
  bool mayStand() const { return m_armed && m_readSince && m_answers < kAnswersPerRead; }
  // A position read from the server; onThisScreen false: the pointer is on another screen.
  void read(bool onThisScreen, int x, int y);
  // Something other than the pointer may have moved it (the screen changed).
  void forget();
  // True when the event is the alarm going off: the pointer moved, or a button changed.
  bool handleEvent(const _XEvent& event);

  // Reads in a row that find the pointer where the read before found it, before the alarm
  // is set; the read after that is the one the answers come from.
  static constexpr int kStillReads = 10;
  // Answers in a row from one read.
  static constexpr int kAnswersPerRead = 9;

 private:
  X11MotionHint(_XDisplay* display, unsigned long counter, unsigned long alarm, int eventBase);
  void arm();

  _XDisplay* m_display;
  unsigned long m_counter;  // the idle time it watches
  unsigned long m_alarm;
  int m_eventBase;
  unsigned long m_setAt = 0;  // the request that set it last
  bool m_armed = false;       // set, and not gone off as far as the events read tell
  bool m_readSince = false;   // a read was made after it was set
  bool m_known = false;
  int m_x = 0, m_y = 0;
  int m_sameReads = 0;
  int m_answers = 0;
};

}  // namespace platform::x11
