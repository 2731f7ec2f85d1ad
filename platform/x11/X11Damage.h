// What of the root has changed, as the server reports it (DAMAGE): the hint that lets a refresh
// leave out the capture of a block in which nothing was drawn since it was last read. The
// server is asked to report only while the block stays where it is: a block that moves is read
// at every refresh anyway, and every drawing on the screen (the program's own puts among them)
// would wake the program for nothing.
#pragma once

#include <cstdint>

#include "platform/Desktop.h"

struct _XDisplay;
union _XEvent;

namespace platform::x11 {

class X11Damage {
 public:
  // Null when the server has no DAMAGE.
  static X11Damage* create(_XDisplay* display, unsigned long root);
  ~X11Damage();
  X11Damage(const X11Damage&) = delete;
  X11Damage& operator=(const X11Damage&) = delete;

  // Takes the event if it is a damage notice (true).
  bool handleEvent(_XEvent& event);
  // Something other than drawing may have changed what the root shows (its size).
  void forgetBlock() { m_stamp = ++m_counter; }
  // The stamp of the root block as of the last event handled: the same stamp twice for the
  // same block means that nothing was drawn in it in between. A block asked about twice in a
  // row starts the reports; another block ends them.
  std::uint64_t stampOf(const RootRect& block);

 private:
  X11Damage(_XDisplay* display, unsigned long root, int eventBase);
  void startWatching();
  void stopWatching();
  _XDisplay* m_display;
  unsigned long m_root;
  unsigned long m_damage = 0;  // 0 while nothing is reported
  int m_eventBase;
  RootRect m_block;             // the block last asked about
  std::uint64_t m_stamp = 0;    // its stamp
  std::uint64_t m_counter = 0;  // the last stamp given
};

}  // namespace platform::x11
