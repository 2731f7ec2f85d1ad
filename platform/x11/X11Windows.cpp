/*
 * Mirrors the root's children in one vector, bottom of the stack first, by applying each X event
 * to it. start() seeds the vector with XQueryTree; from then on handleEvent() takes order,
 * geometry and viewability from the events' own fields and marks an entry stale when its layering
 * or children may have changed. refresh() asks the server about stale entries only and drops those
 * it can no longer read. Restacking is relative to siblings already in the vector, so events must
 * be applied in the order they arrive. Pointers from find() and ownerOf() go bad once the vector
 * grows, shrinks or is reordered.
 */
#include "platform/x11/X11Windows.h"

#include <algorithm>
#include <memory>

#include "platform/x11/X11Errors.h"
#include "platform/x11/X11Headers.h"

namespace platform::x11 {
namespace {

// X gives sizes without the border but positions the border's outer corner, so only the size
// grows: 100x50 with border 2 becomes 104x54 at the same x, y.
RootRect outerRect(int x, int y, int width, int height, int border) {
  return {x, y, width + 2 * border, height + 2 * border};
}

}  // namespace

X11WindowStack::X11WindowStack(Display* display, unsigned long root, unsigned long opacityAtom,
                               const std::set<std::uintptr_t>& registered)
    : m_display(display), m_root(root), m_opacityAtom(opacityAtom), m_registered(registered) {
  int event = 0, error = 0;
  if (XShapeQueryExtension(display, &event, &error)) m_shapeEventBase = event;
}

void X11WindowStack::start() {
  m_started = true;
  Window rootReturn, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(m_display, m_root, &rootReturn, &parent, &children, &count)) return;
  XPtr<Window> owned(children);
  // No geometry is known here; the entries start out stale, and refresh() fills them in.
  for (unsigned int i = 0; i < count; ++i) add(children[i], {}, 0);  // bottom to top
}

TopLevel* X11WindowStack::find(unsigned long id) {
  auto it = std::find_if(m_stack.begin(), m_stack.end(), [&](auto& t) { return t.id == id; });
  return it == m_stack.end() ? nullptr : &*it;
}

// Looks one level down, in the client lists as read() last left them; a child that arrived since
// is not found.
TopLevel* X11WindowStack::ownerOf(unsigned long window) {
  for (TopLevel& t : m_stack) {
    if (t.id == window) return &t;
    if (std::find(t.clients.begin(), t.clients.end(), window) != t.clients.end()) return &t;
  }
  return nullptr;
}

void X11WindowStack::watchProperties(unsigned long window) {
  // Our own event mask on another client's window; it may be gone already.
  ErrorsExpected expected(m_display);
  XSelectInput(m_display, window, PropertyChangeMask);
}

void X11WindowStack::add(unsigned long id, const RootRect& outer, int border) {
  // A window created while start() reads the tree can be in the reply and also have a CreateNotify
  // waiting; this check keeps it from being listed twice.
  if (find(id) || m_leftOut.count(id)) return;
  TopLevel t;
  t.id = id;
  t.outer = outer;
  t.border = border;
  m_stack.push_back(t);  // new and reparented windows go on top of their siblings
  watchProperties(id);
  if (m_shapeEventBase >= 0) {
    ErrorsExpected expected(m_display);
    XShapeSelectInput(m_display, id, ShapeNotifyMask);
  }
}

void X11WindowStack::remove(unsigned long id) {
  std::erase_if(m_stack, [&](const TopLevel& t) { return t.id == id; });
}

// With A B C from the bottom, restack(A, C) first takes A out, leaving B C, and then inserts it
// after C: B C A. The sibling is searched for after the erase because erasing invalidates
// iterators.
void X11WindowStack::restack(unsigned long id, unsigned long above) {
  auto it = std::find_if(m_stack.begin(), m_stack.end(), [&](auto& t) { return t.id == id; });
  if (it == m_stack.end()) return;
  TopLevel moved = std::move(*it);
  m_stack.erase(it);
  // `above` is the sibling just below; none: the bottom.
  auto below = std::find_if(m_stack.begin(), m_stack.end(), [&](auto& t) { return t.id == above; });
  m_stack.insert(above == 0 || below == m_stack.end() ? m_stack.begin() : below + 1,
                 std::move(moved));
}

bool X11WindowStack::handleEvent(XEvent& e) {
  // Extension event numbers are assigned by the server at run time, so this cannot be a case of
  // the switch below.
  if (m_shapeEventBase >= 0 && e.type == m_shapeEventBase + ShapeNotify) {
    const auto& s = reinterpret_cast<const XShapeEvent&>(e);
    TopLevel* t = find(s.window);
    if (!t) return false;
    // A change of another shape kind, such as the clip shape, leaves the flag alone.
    if (s.kind == ShapeBounding) t->shaped = s.shaped;
    return true;
  }
  switch (e.type) {
    case CreateNotify: {
      const XCreateWindowEvent& c = e.xcreatewindow;
      if (c.parent != m_root) return false;
      add(c.window, outerRect(c.x, c.y, c.width, c.height, c.border_width), c.border_width);
      return true;
    }
    case DestroyNotify:
      if (e.xdestroywindow.event != m_root) return false;
      remove(e.xdestroywindow.window);
      return true;
    case MapNotify:
    case UnmapNotify:
      return e.xany.window == m_root && onMapping(e);
    case ConfigureNotify:
      // The root's own ConfigureNotify names the root as both event and window; it is not about a
      // child.
      return e.xconfigure.event == m_root && e.xconfigure.window != m_root && onConfigure(e);
    case GravityNotify:
      if (e.xgravity.event != m_root) return false;
      if (TopLevel* t = find(e.xgravity.window)) {
        t->outer.x = e.xgravity.x;
        t->outer.y = e.xgravity.y;
      }
      return true;
    case CirculateNotify:
      return e.xcirculate.event == m_root && onCirculate(e);
    case ReparentNotify:
      return e.xreparent.event == m_root && onReparent(e);
    case PropertyNotify:
      if (e.xproperty.atom != m_opacityAtom) return false;
      // The property may sit on a client inside a frame, yet it is the frame's entry that has to
      // be read again.
      if (TopLevel* t = ownerOf(e.xproperty.window)) t->stale = true;
      return true;
    default:
      return false;
  }
}

bool X11WindowStack::onMapping(XEvent& e) {
  Window w = e.type == MapNotify ? e.xmap.window : e.xunmap.window;
  if (TopLevel* t = find(w)) {
    t->viewable = e.type == MapNotify;
    // Unmapping does not make an entry stale, but it keeps a mark that is already set.
    t->stale = t->stale || t->viewable;  // a frame may have got its client meanwhile
  }
  return true;
}

bool X11WindowStack::onConfigure(XEvent& e) {
  const XConfigureEvent& c = e.xconfigure;
  if (TopLevel* t = find(c.window)) {
    t->outer = outerRect(c.x, c.y, c.width, c.height, c.border_width);
    t->border = c.border_width;
    restack(c.window, c.above);
  }
  return true;
}

bool X11WindowStack::onCirculate(XEvent& e) {
  auto it = std::find_if(m_stack.begin(), m_stack.end(),
                         [&](auto& t) { return t.id == e.xcirculate.window; });
  if (it == m_stack.end()) return true;
  TopLevel moved = std::move(*it);
  m_stack.erase(it);
  m_stack.insert(e.xcirculate.place == PlaceOnTop ? m_stack.end() : m_stack.begin(),
                 std::move(moved));
  return true;
}

bool X11WindowStack::onReparent(XEvent& e) {
  const XReparentEvent& r = e.xreparent;
  if (r.parent == m_root) {
    // ReparentNotify carries no size, so the entry has an empty rectangle until refresh() reads
    // it.
    add(r.window, outerRect(r.x, r.y, 0, 0, 0), 0);
    return true;
  }
  remove(r.window);
  if (TopLevel* frame = find(r.parent)) frame->stale = true;  // it holds a new client
  return true;
}

void X11WindowStack::layeringChanged(unsigned long window) {
  if (TopLevel* t = ownerOf(window)) {
    t->stale = true;
    return;
  }
  for (TopLevel& t : m_stack) t.stale = true;  // not known where it lives: look again
}

bool X11WindowStack::hasOpacity(unsigned long window) {
  // Windows registered as layered are answered without a round trip.
  if (m_registered.count(window)) return true;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  ErrorTrap trap(m_display);
  XGetWindowProperty(m_display, window, m_opacityAtom, 0, 1, False, AnyPropertyType, &type, &format,
                     &count, &rest, &data);
  XPtr<unsigned char> owned(data);
  // Only the property's existence counts, not its value: the type comes back as None (0) when the
  // window has no such property.
  return !trap.caught() && type != 0;
}

// Round trips for one window: its attributes, its children, their properties.
bool X11WindowStack::read(TopLevel& t) {
  XWindowAttributes a;
  {
    ErrorTrap trap(m_display);
    if (!XGetWindowAttributes(m_display, t.id, &a) || trap.caught()) return false;
  }
  t.outer = outerRect(a.x, a.y, a.width, a.height, a.border_width);
  t.border = a.border_width;
  t.viewable = a.map_state == IsViewable;
  t.inputOutput = a.c_class == InputOutput;
  t.depth = a.depth;
  t.visual = a.visual;
  t.shaped = false;
  if (m_shapeEventBase >= 0) {
    Bool bounding = True, clip = False;
    int bx, by, cx, cy;
    unsigned int bw, bh, cw, ch;
    ErrorTrap trap(m_display);
    Status ok = XShapeQueryExtents(m_display, t.id, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy,
                                   &cw, &ch);
    // If the query fails the window counts as shaped, the same cautious answer as before the first
    // read.
    t.shaped = !ok || trap.caught() || bounding;
  }
  t.clients.clear();
  Window rootReturn, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  {
    ErrorTrap trap(m_display);
    XQueryTree(m_display, t.id, &rootReturn, &parent, &children, &count);
  }
  XPtr<Window> owned(children);
  t.layered = hasOpacity(t.id);
  for (unsigned int i = 0; i < count && children; ++i) {
    t.clients.push_back(children[i]);
    // Selected before the property is read, so a change made after the reading still arrives as an
    // event and marks the entry stale again.
    watchProperties(children[i]);
    // Once one window is found layered, the remaining children are still recorded and watched, but
    // no longer queried.
    t.layered = t.layered || hasOpacity(children[i]);
  }
  t.stale = false;
  return true;
}

void X11WindowStack::leaveOut(const std::set<unsigned long>& windows) {
  // The set is replaced first, since add() consults it. Windows dropped from the set are not put
  // back here; they return only through a later add().
  m_leftOut = windows;
  for (unsigned long id : windows) remove(id);
}

std::vector<unsigned long> X11WindowStack::unlisted() {
  Window rootReturn, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  // A failed query gives an empty result, just as when nothing is missing.
  if (!XQueryTree(m_display, m_root, &rootReturn, &parent, &children, &count)) return {};
  XPtr<Window> owned(children);
  std::set<unsigned long> listed(children, children + (children ? count : 0));
  std::vector<unsigned long> out;
  for (const TopLevel& t : m_stack) {
    if (!listed.count(t.id)) out.push_back(t.id);
  }
  return out;
}

void X11WindowStack::refresh() {
  // Ids are collected first because remove() erases from the vector this loop is walking.
  std::vector<unsigned long> gone;
  for (TopLevel& t : m_stack) {
    if (t.stale && !read(t)) gone.push_back(t.id);
  }
  for (unsigned long id : gone) remove(id);
}

}  // namespace platform::x11
