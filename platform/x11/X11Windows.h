// The root's children in stacking order, kept up to date by the server's events, with what a
// capture that leaves layered windows out needs to know of each. Round trips happen only for
// windows that are new or changed since they were last read.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "platform/Desktop.h"

struct _XDisplay;
union _XEvent;

namespace platform::x11 {

struct TopLevel {
  unsigned long id = 0;
  RootRect outer;  // root coordinates, border included
  int border = 0;
  bool viewable = false;
  bool inputOutput = true;
  int depth = 0;
  void* visual = nullptr;  // Visual*
  bool layered = false;
  bool shaped = true;                  // its bounding shape is not its rectangle (true until known)
  bool stale = true;                   // attributes and layering to be read again
  std::vector<unsigned long> clients;  // its children: a frame's client window
};

class X11WindowStack {
 public:
  // registered: the windows made layered through this connection.
  X11WindowStack(_XDisplay* display, unsigned long root, unsigned long opacityAtom,
                 const std::set<std::uintptr_t>& registered);

  // Reads the tree; the root must already deliver SubstructureNotify events to us.
  void start();
  bool started() const { return m_started; }
  // Follows one event; false when it was not about the root's children.
  bool handleEvent(_XEvent& event);
  // A window (a root child or a client of one) may have become layered or stopped being so.
  void layeringChanged(unsigned long window);
  // Reads what is stale.
  void refresh();
  // Windows that are never part of the stack (a compositor's own): dropped now, and not
  // taken in again until the next call names others.
  void leaveOut(const std::set<unsigned long>& windows);
  const std::set<unsigned long>& leftOut() const { return m_leftOut; }
  // The windows of the stack that the server does not list among the root's children.
  std::vector<unsigned long> unlisted();
  const std::vector<TopLevel>& bottomToTop() const { return m_stack; }

 private:
  TopLevel* find(unsigned long id);
  TopLevel* ownerOf(unsigned long window);  // the root child that is or holds the window
  void add(unsigned long id, const RootRect& outer, int border);
  void remove(unsigned long id);
  void restack(unsigned long id, unsigned long above);
  bool onMapping(_XEvent& event);
  bool onConfigure(_XEvent& event);
  bool onCirculate(_XEvent& event);
  bool onReparent(_XEvent& event);
  void watchProperties(unsigned long window);
  bool hasOpacity(unsigned long window);
  bool read(TopLevel& t);

  _XDisplay* m_display;
  unsigned long m_root;
  unsigned long m_opacityAtom;
  int m_shapeEventBase = -1;  // -1: no SHAPE extension, so no window is shaped
  const std::set<std::uintptr_t>& m_registered;
  std::vector<TopLevel> m_stack;
  std::set<unsigned long> m_leftOut;
  bool m_started = false;
};

}  // namespace platform::x11
