#include "platform/x11/X11Compose.h"

#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/x11/X11Capture.h"
#include "platform/x11/X11Errors.h"
#include "platform/x11/X11Headers.h"
#include "platform/x11/X11Windows.h"

namespace platform::x11 {
namespace {

// Edges are half-open, so rectangles that merely touch do not meet: x 0 to 10 against x 10 to 15
// gives left = right = 10 and false. out is written only on success.
bool intersect(const RootRect& a, const RootRect& b, RootRect& out) {
  int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  int right = std::min(a.x + a.width, b.x + b.width);
  int bottom = std::min(a.y + a.height, b.y + b.height);
  if (left >= right || top >= bottom) return false;
  out = {left, top, right - left, bottom - top};
  return true;
}

// A set of pixels as rectangles (pixman's region), freed with it.
class Region {
 public:
  Region() { pixman_region32_init(&m_r); }
  explicit Region(const RootRect& r) {
    pixman_region32_init_rect(&m_r, r.x, r.y, static_cast<unsigned>(r.width),
                              static_cast<unsigned>(r.height));
  }
  ~Region() { pixman_region32_fini(&m_r); }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  // Copies instead of taking over the storage: both objects then own what their destructors hand
  // to pixman_region32_fini.
  Region(Region&& o) noexcept {
    pixman_region32_init(&m_r);
    pixman_region32_copy(&m_r, &o.m_r);
  }

  bool empty() const { return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&m_r)); }
  void intersect(const Region& o) {
    pixman_region32_intersect(&m_r, &m_r, const_cast<pixman_region32_t*>(&o.m_r));
  }
  void subtract(const Region& o) {
    pixman_region32_subtract(&m_r, &m_r, const_cast<pixman_region32_t*>(&o.m_r));
  }
  void unite(const Region& o) {
    pixman_region32_union(&m_r, &m_r, const_cast<pixman_region32_t*>(&o.m_r));
  }
  void clear() {
    pixman_region32_fini(&m_r);
    pixman_region32_init(&m_r);
  }
  // X's 16-bit rectangles: every part lies inside a block of the root.
  std::vector<XRectangle> rectangles() const {
    int n = 0;
    // The boxes belong to the region and hold corners, not sizes, so they are copied out as x2 -
    // x1 and y2 - y1. They do not overlap: a 100x100 square less a 20x20 hole in its middle gives
    // four.
    const pixman_box32_t* boxes =
        pixman_region32_rectangles(const_cast<pixman_region32_t*>(&m_r), &n);
    std::vector<XRectangle> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      out.push_back({static_cast<short>(boxes[i].x1), static_cast<short>(boxes[i].y1),
                     static_cast<unsigned short>(boxes[i].x2 - boxes[i].x1),
                     static_cast<unsigned short>(boxes[i].y2 - boxes[i].y1)});
    }
    return out;
  }

 private:
  pixman_region32_t m_r;
};

}  // namespace

struct X11Compose::Impl {
  Display* display;
  Window root;
  // Kept because XSelectInput replaces this client's whole mask on the root; start() has to name
  // these again.
  long rootEvents;
  int xfixesEventBase;
  Atom compositorAtom;
  Atom wallpaperAtom;
  X11WindowStack stack;
  XRenderPictFormat* screenFormat = nullptr;

  bool started = false;
  bool redirected = false;
  bool compositor = false;  // another client composites the screen (owns _NET_WM_CM_Sn)
  // Whether the windows the compositor owns for itself are known and left out of the stack:
  // the owner of the selection, and the composite overlay window it draws the screen into.
  bool compositorWindowsKnown = false;
  int rootWidth = 0;
  int rootHeight = 0;
  Pixmap wallpaper = 0;
  bool wallpaperKnown = false;

  // The root background as it is, from a window that is never shown (redirected manually).
  // Painting it anew costs as much as a capture, so the parts painted are remembered. A root
  // background can change without any event: the memory is dropped every kBackgroundTicks
  // captures, and at once when a program announces a new wallpaper.
  static constexpr int kBackgroundTicks = 10;
  Window helper = 0;
  Picture helperPicture = 0;
  Pixmap helperPixmap = 0;
  Region helperPainted;  // root coordinates
  int capturesSincePaint = 0;
  Atom setrootAtom = 0;

  Pixmap canvas = 0;  // where a block is composed, grown as needed
  Picture canvasPicture = 0;
  int canvasWidth = 0;
  int canvasHeight = 0;

  Impl(Display* d, Window r, Atom opacity, const std::set<std::uintptr_t>& registered)
      : display(d), root(r), stack(d, r, opacity, registered) {}
  ~Impl();
  void start();
  void dropHelperPixmap();
  void dropHelper();
  void ensureHelper();
  void ensureCanvas(int width, int height);
  void learnCompositorWindows();
  Pixmap wallpaperPixmap();
  bool drawn(const TopLevel& t, const RootRect& block, bool layered) const;
  bool covers(const TopLevel& t) const;
  void drawBackground(const RootRect& block, const std::vector<XRectangle>& parts);
  void drawWindow(const TopLevel& t, const RootRect& block, const std::vector<XRectangle>& parts);
};

X11Compose::Impl::~Impl() {
  dropHelper();
  if (canvasPicture) XRenderFreePicture(display, canvasPicture);
  if (canvas) XFreePixmap(display, canvas);
}

void X11Compose::Impl::start() {
  started = true;
  screenFormat = XRenderFindVisualFormat(display, DefaultVisual(display, DefaultScreen(display)));
  {
    // The redirect request has no reply; a refusal comes back as an X error, which the trap has to
    // catch before the flag is set.
    ErrorTrap trap(display);
    XCompositeRedirectSubwindows(display, root, CompositeRedirectAutomatic);
    redirected = !trap.failed() && screenFormat;
  }
  if (!redirected) {
    std::fprintf(stderr,
                 "magnifier: the X server refuses to redirect the windows; layered windows stay in "
                 "every capture\n");
    return;
  }
  XSelectInput(display, root, rootEvents | SubstructureNotifyMask | PropertyChangeMask);
  // Subscribed before the owner is read, so a compositor that starts in between is reported by an
  // event instead of being missed.
  XFixesSelectSelectionInput(display, root, compositorAtom,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  compositor = XGetSelectionOwner(display, compositorAtom) != 0;
  stack.start();
}

void X11Compose::Impl::dropHelperPixmap() {
  // The painted region describes this pixmap, so it has to go with it; otherwise drawBackground
  // would skip areas that the next pixmap does not hold yet.
  helperPainted.clear();
  if (helperPicture) XRenderFreePicture(display, helperPicture);
  if (helperPixmap) XFreePixmap(display, helperPixmap);
  helperPicture = 0;
  helperPixmap = 0;
}

void X11Compose::Impl::dropHelper() {
  dropHelperPixmap();
  if (!helper) return;
  XDestroyWindow(display, helper);
  XFlush(display);
  helper = 0;
}

// Works in two steps because a resize drops just the pixmap while a new compositor drops the
// window too; either way the missing part is made again.
void X11Compose::Impl::ensureHelper() {
  if (!helper) {
    XSetWindowAttributes a{};
    // ParentRelative makes XClearArea paint the root's own background into the window. It requires
    // the root's depth, hence CopyFromParent for the depth below.
    a.background_pixmap = ParentRelative;
    a.override_redirect = True;
    helper = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(rootWidth),
                           static_cast<unsigned>(rootHeight), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixmap | CWOverrideRedirect, &a);
    // Done before mapping, so the server keeps the window's pixels off the screen from the start.
    XCompositeRedirectWindow(display, helper, CompositeRedirectManual);
    // Never shown, and clicks on the desktop must still reach the root.
    XserverRegion none = XFixesCreateRegion(display, nullptr, 0);
    XFixesSetWindowShapeRegion(display, helper, ShapeInput, 0, 0, none);
    XFixesDestroyRegion(display, none);
    XLowerWindow(display, helper);
    XMapWindow(display, helper);
  }
  if (!helperPixmap) {
    // A redirected window can be named only once it is mapped, and the name sticks to the pixmap
    // of that moment; after a resize it would still mean the old one.
    helperPixmap = XCompositeNameWindowPixmap(display, helper);
    helperPicture = XRenderCreatePicture(display, helperPixmap, screenFormat, 0, nullptr);
  }
}

// Width and height grow separately: a 400x100 canvas asked for 200x300 becomes 400x300. The old
// pixels are not carried over.
void X11Compose::Impl::ensureCanvas(int width, int height) {
  if (width <= canvasWidth && height <= canvasHeight) return;
  if (canvasPicture) XRenderFreePicture(display, canvasPicture);
  if (canvas) XFreePixmap(display, canvas);
  canvasWidth = std::max(width, canvasWidth);
  canvasHeight = std::max(height, canvasHeight);
  canvas = XCreatePixmap(display, root, static_cast<unsigned>(canvasWidth),
                         static_cast<unsigned>(canvasHeight),
                         static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
  canvasPicture = XRenderCreatePicture(display, canvas, screenFormat, 0, nullptr);
}

// The overlay window covers the whole screen above every other window, is not listed among the
// root's children, and the compositor takes it after the selection, so that it joins the stack
// through its CreateNotify. Asking for it makes it where it does not exist yet, mapped over the
// whole screen: it is asked for only when the stack holds a window the server does not list.
void X11Compose::Impl::learnCompositorWindows() {
  compositorWindowsKnown = true;
  std::set<unsigned long> own = stack.leftOut();  // what is known of this compositor so far
  if (Window owner = XGetSelectionOwner(display, compositorAtom)) own.insert(owner);
  if (!stack.unlisted().empty()) {
    ErrorsExpected expected(display);
    if (Window overlay = XCompositeGetOverlayWindow(display, root)) own.insert(overlay);
    XCompositeReleaseOverlayWindow(display, root);
  }
  stack.leaveOut(own);
}

Pixmap X11Compose::Impl::wallpaperPixmap() {
  if (wallpaperKnown) return wallpaper;
  wallpaperKnown = true;
  wallpaper = 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, root, wallpaperAtom, 0, 1, False, XA_PIXMAP, &type, &format, &count,
                     &rest, &data);
  XPtr<unsigned char> owned(data);
  // Other clients write this property, so its type, format and length are checked first. Xlib
  // hands format 32 data over as longs, which is why it is read as one.
  if (data && type == XA_PIXMAP && format == 32 && count == 1) {
    wallpaper = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
  }
  return wallpaper;
}

// capture asks twice: with layered true to learn whether composing is needed, with false to pick
// the windows to draw. The helper is left out because it spans the root and its pixels serve as
// the background.
bool X11Compose::Impl::drawn(const TopLevel& t, const RootRect& block, bool layered) const {
  RootRect unused;
  return t.id != helper && t.viewable && t.inputOutput && t.layered == layered && t.visual &&
         intersect(t.outer, block, unused);
}

// Whether nothing below shows through the window anywhere in its rectangle.
bool X11Compose::Impl::covers(const TopLevel& t) const {
  // Has to agree with the operator in drawWindow: a window counted as covering must be copied,
  // since what lies below it is not drawn.
  return !t.shaped && !(t.depth == 32 && compositor);
}

// parts: canvas rectangles (the block's coordinates) that no window covers.
void X11Compose::Impl::drawBackground(const RootRect& b, const std::vector<XRectangle>& parts) {
  if (parts.empty()) return;
  if (!compositor) {
    ensureHelper();
    // From canvas to root coordinates: with the block at (100, 50), a part at (10, 0) becomes
    // (110, 50).
    Region needed;
    for (const XRectangle& r : parts)
      needed.unite(Region(RootRect{b.x + r.x, b.y + r.y, r.width, r.height}));
    Region stale(RootRect{0, 0, rootWidth, rootHeight});
    stale.intersect(needed);
    stale.subtract(helperPainted);
    for (const XRectangle& r : stale.rectangles())
      XClearArea(display, helper, r.x, r.y, r.width, r.height, False);
    helperPainted.unite(stale);
    for (const XRectangle& r : parts) {
      XRenderComposite(display, PictOpSrc, helperPicture, 0, canvasPicture, b.x + r.x, b.y + r.y, 0,
                       0, r.x, r.y, r.width, r.height);
    }
    return;
  }
  // A compositor paints the wallpaper it finds there, and its own fill without one.
  if (Pixmap pixmap = wallpaperPixmap()) {
    XRenderPictureAttributes a{};
    // A pixmap smaller than the root is tiled from the root's corner; without repeat the area
    // beyond it would come out transparent.
    a.repeat = RepeatNormal;
    Picture p = XRenderCreatePicture(display, pixmap, screenFormat, CPRepeat, &a);
    for (const XRectangle& r : parts) {
      XRenderComposite(display, PictOpSrc, p, 0, canvasPicture, b.x + r.x, b.y + r.y, 0, 0, r.x,
                       r.y, r.width, r.height);
    }
    XRenderFreePicture(display, p);
  } else {
    XRenderColor black{0, 0, 0, 0xffff};
    XRenderFillRectangles(display, PictOpSrc, canvasPicture, &black,
                          const_cast<XRectangle*>(parts.data()), static_cast<int>(parts.size()));
  }
}

// parts: the canvas rectangles where the window is seen, if it is there at all.
void X11Compose::Impl::drawWindow(const TopLevel& t, const RootRect& b,
                                  const std::vector<XRectangle>& parts) {
  XRenderPictFormat* format = XRenderFindVisualFormat(display, static_cast<Visual*>(t.visual));
  RootRect part;
  if (!format || parts.empty() || !intersect(t.outer, b, part)) return;
  // Named anew for each drawing because a resized window gets another pixmap. The XFreePixmap at
  // the end gives back this name, not the window's content.
  Pixmap pixmap = XCompositeNameWindowPixmap(display, t.id);  // border included
  Picture source = XRenderCreatePicture(display, pixmap, format, 0, nullptr);
  XserverRegion clip = XFixesCreateRegion(display, const_cast<XRectangle*>(parts.data()),
                                          static_cast<int>(parts.size()));
  if (t.shaped) {
    // The bounding shape is relative to the inside corner: the border lies at negative points.
    XserverRegion shape = XFixesCreateRegionFromWindow(display, t.id, WindowRegionBounding);
    // With the window's outer edge at x 120, a border of 2 and the block at 100, the inside corner
    // lands on canvas x 22 and the border's left edge, shape x -2, on 20.
    XFixesTranslateRegion(display, shape, t.outer.x + t.border - b.x, t.outer.y + t.border - b.y);
    XFixesIntersectRegion(display, clip, clip, shape);
    XFixesDestroyRegion(display, shape);
  }
  // The picture takes its own copy, so clip can be destroyed below; the clipping itself stays in
  // force until it is replaced or reset.
  XFixesSetPictureClipRegion(display, canvasPicture, 0, 0, clip);
  // ARGB windows as the screen shows them: as they are without a compositor, blended with one.
  int op = t.depth == 32 && compositor ? PictOpOver : PictOpSrc;
  // Source and canvas offsets differ: a window at x 80 and a block at 100 meet at 100, read from
  // pixmap x 20 and drawn at canvas x 0.
  XRenderComposite(display, op, source, 0, canvasPicture, part.x - t.outer.x, part.y - t.outer.y, 0,
                   0, part.x - b.x, part.y - b.y, static_cast<unsigned>(part.width),
                   static_cast<unsigned>(part.height));
  XFixesDestroyRegion(display, clip);
  XRenderFreePicture(display, source);
  XFreePixmap(display, pixmap);
}

X11Compose::X11Compose(Display* display, unsigned long root, long rootEvents, int xfixesEventBase,
                       unsigned long opacityAtom, const std::set<std::uintptr_t>& registered)
    : m_impl(std::make_unique<Impl>(display, root, opacityAtom, registered)) {
  m_impl->rootEvents = rootEvents;
  m_impl->xfixesEventBase = xfixesEventBase;
  const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  m_impl->compositorAtom = XInternAtom(display, selection.c_str(), False);
  m_impl->wallpaperAtom = XInternAtom(display, "_XROOTPMAP_ID", False);
  m_impl->setrootAtom = XInternAtom(display, "_XSETROOT_ID", False);
}

X11Compose::~X11Compose() = default;

bool X11Compose::compositorRunning() const { return m_impl->compositor; }

bool X11Compose::handleEvent(XEvent& event) {
  Impl& m = *m_impl;
  if (!m.started) return false;
  if (event.type == m.xfixesEventBase + XFixesSelectionNotify) {
    auto& s = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
    if (s.selection != m.compositorAtom) return false;
    m.compositor = s.subtype == XFixesSetSelectionOwnerNotify && s.owner != 0;
    m.compositorWindowsKnown = false;
    m.stack.leaveOut({});  // another compositor, or none: its windows are learnt anew
    // The helper's manual redirection keeps a compositor from redirecting the windows itself
    // (it retries until it can): let it go at once.
    if (m.compositor) m.dropHelper();
    return true;
  }
  if (event.type == PropertyNotify && event.xproperty.window == m.root) {
    Atom atom = event.xproperty.atom;
    if (atom != m.wallpaperAtom && atom != m.setrootAtom) return false;
    m.wallpaperKnown = false;
    m.helperPainted.clear();
    return true;
  }
  // A new root child under a compositor may be its overlay window.
  if (event.type == CreateNotify && event.xcreatewindow.parent == m.root &&
      event.xcreatewindow.override_redirect)
    m.compositorWindowsKnown = false;
  return m.stack.handleEvent(event);
}

void X11Compose::layeringChanged(unsigned long window) {
  if (m_impl->started) m_impl->stack.layeringChanged(window);
}

void X11Compose::rootResized(int width, int height) {
  Impl& m = *m_impl;
  if (width == m.rootWidth && height == m.rootHeight) return;
  m.rootWidth = width;
  m.rootHeight = height;
  if (!m.helper) return;
  m.dropHelperPixmap();  // the window gets a new pixmap of the new size
  XResizeWindow(m.display, m.helper, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

bool X11Compose::capture(const RootRect& block, const PixelTarget& target, int dx, int dy,
                         X11Capture& reader) {
  Impl& m = *m_impl;
  if (!m.started) m.start();
  if (m.redirected && m.compositor && !m.compositorWindowsKnown) m.learnCompositorWindows();
  if (m.redirected) m.stack.refresh();
  const auto& windows = m.stack.bottomToTop();
  bool touched = m.redirected && std::any_of(windows.begin(), windows.end(),
                                             [&](auto& t) { return m.drawn(t, block, true); });
  if (!touched) {
    return reader.read(m.root, block.x, block.y, block.width, block.height, target, dx, dy);
  }
  m.ensureCanvas(block.width, block.height);
  if (++m.capturesSincePaint >= Impl::kBackgroundTicks) {
    m.capturesSincePaint = 0;
    m.helperPainted.clear();
  }
  // From the top down: where each window is seen, and what is left for the ones below and
  // for the background, so that each pixel of the block is drawn about once.
  Region uncovered(RootRect{0, 0, block.width, block.height});
  std::vector<std::pair<const TopLevel*, std::vector<XRectangle>>> seen;
  for (auto it = windows.rbegin(); it != windows.rend() && !uncovered.empty(); ++it) {
    RootRect part;
    if (!m.drawn(*it, block, false) || !intersect(it->outer, block, part)) continue;
    Region rect(RootRect{part.x - block.x, part.y - block.y, part.width, part.height});
    Region visible(RootRect{part.x - block.x, part.y - block.y, part.width, part.height});
    visible.intersect(uncovered);
    if (visible.empty()) continue;
    seen.emplace_back(&*it, visible.rectangles());
    if (m.covers(*it)) uncovered.subtract(rect);
  }
  {
    // Any window may vanish before the server reads these requests: it is then not drawn.
    ErrorsExpected expected(m.display);
    m.drawBackground(block, uncovered.rectangles());
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      m.drawWindow(*it->first, block, it->second);
    XFixesSetPictureClipRegion(m.display, m.canvasPicture, 0, 0, 0);
  }
  return reader.read(m.canvas, 0, 0, block.width, block.height, target, dx, dy);
}

}  // namespace platform::x11
