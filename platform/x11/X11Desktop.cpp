/*
 * Implements the desktop interface on one X connection, routing each job to a helper object that
 * may be absent when the server lacks its extension. The constructor probes the extensions first
 * and builds the helpers from the result. Events pass through one dispatcher, which updates cached
 * state such as the root size and pointer mapping or marks it stale; the drain functions refresh
 * what is stale once their queue is empty. Captures are clipped to the cached root size and go to
 * the plain reader, or to the composer when layered windows are left out. Display changes are only
 * noted while draining and are announced from processEvents.
 */
#include "platform/x11/X11Desktop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/OutsideText.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11Compose.h"
#include "platform/x11/X11Damage.h"
#include "platform/x11/X11Errors.h"
#include "platform/x11/X11Headers.h"
#include "platform/x11/X11Motion.h"
#include "platform/x11/X11Put.h"
#include "platform/x11/X11Shm.h"

namespace platform {

std::unique_ptr<Desktop> createX11Desktop(const char* displayName) {
  return std::make_unique<x11::X11Desktop>(displayName);
}

namespace x11 {
namespace {

// A null name and an empty one both fall back to DISPLAY, so the error message names the display
// that was really tried.
std::string shownDisplayName(const char* displayName) {
  const char* name = displayName && *displayName ? displayName : std::getenv("DISPLAY");
  if (!name || !*name) return "(DISPLAY is not set)";
  return "\"" + outsideText(name) + "\"";
}

// Unset, empty and exactly "0" leave shared memory on; anything else, "1" or even "00", turns it
// off.
bool shmForbidden() {
  const char* value = std::getenv("MAGNIFIER_NO_SHM");
  return value && *value && std::strcmp(value, "0") != 0;
}

void note(const char* line) { std::fprintf(stderr, "magnifier: %s\n", line); }

// xrandr --setmonitor announces itself only by a ConfigureNotify on the root.
constexpr long kRootEvents = StructureNotifyMask;

}  // namespace

// The handlers are forgotten while the pointer is still valid: XCloseDisplay frees the Display.
void X11Desktop::DisplayCloser::operator()(Display* display) const {
  forgetErrorHandlers(display);
  XCloseDisplay(display);
}

X11Desktop::X11Desktop(const char* displayName) {
  Display* display = XOpenDisplay(displayName);
  if (!display) {
    throw std::runtime_error("cannot open the X display " + shownDisplayName(displayName));
  }
  // Owned from here on, so that a throw further down, as from checkVisual, still closes the
  // connection.
  m_display.reset(display);
  installErrorHandlers(display);
  m_screen = DefaultScreen(display);
  m_root = RootWindow(display, m_screen);
  checkVisual();
  detectCapabilities();
  // Selected before the size is read: a resize in between then arrives as a ConfigureNotify and
  // corrects the size, where the other order would lose it.
  selectEvents();
  readRootSize();
  refreshPointerMapping();
  m_monitors = queryMonitors();
  // sessionSigns looks at m_monitors, so the monitors must have been queried by now.
  m_sessionNotice = waylandSessionNotice(sessionSigns());
  m_opacityAtom = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
  bool useShm = m_caps.shm && !shmForbidden();
  if (m_caps.shm && !useShm) note("MAGNIFIER_NO_SHM is set; capturing with XGetImage (slower)");
  // Made even when shared memory is off, because capture, put and allocatePixels all go through
  // it.
  m_shm = std::make_unique<X11Shm>(display, useShm);
  m_capture = std::make_unique<X11Capture>(display, *m_shm);
  m_put = std::make_unique<X11Put>(display, m_root, m_screen, *m_shm);
  if (m_caps.composite) {
    m_compose = std::make_unique<X11Compose>(display, m_root, kRootEvents, m_caps.xfixesEventBase,
                                             m_opacityAtom, m_layered);
    // The composer starts with a size of 0 by 0 and creates its helper window in the root's size,
    // which X refuses when it is zero. Later sizes reach it through handleEvent.
    m_compose->rootResized(m_rootWidth, m_rootHeight);
  }
  m_damage.reset(X11Damage::create(display, m_root));
  if (!m_damage) note("DAMAGE is not available; every refresh reads the screen");
  m_motion.reset(X11MotionHint::create(display));
  if (!m_motion) note("SYNC is not available; every refresh asks the server for the pointer");
}

X11Desktop::~X11Desktop() = default;

// Asked once at start: the monitors' names, the environment, and one pixel of the root.
SessionSigns X11Desktop::sessionSigns() {
  SessionSigns signs;
  signs.xwaylandMonitor = onXwayland(m_monitors);
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  signs.waylandDisplaySet = wayland && *wayland;
  signs.rootUnreadable = !rootPixelReadable();
  return signs;
}

bool X11Desktop::rootPixelReadable() {
  // XGetImage waits for its answer, so a refusal arrives while this trap is still in place.
  ErrorTrap trap(m_display.get());
  XImage* image = XGetImage(m_display.get(), m_root, 0, 0, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;  // Xwayland: BadMatch, caught by the trap
  XDestroyImage(image);
  return true;
}

std::string X11Desktop::sessionNotice() { return m_sessionNotice; }

// Pixels are handed out as x8r8g8b8, so the masks must match that layout exactly. Depth 32 passes
// with the same masks; a 16-bit 5-6-5 screen fails on both depth and masks. Runs early in the
// constructor, before any helper exists.
void X11Desktop::checkVisual() {
  Visual* visual = DefaultVisual(m_display.get(), m_screen);
  int depth = DefaultDepth(m_display.get(), m_screen);
  bool supported = visual->c_class == TrueColor && (depth == 24 || depth == 32) &&
                   visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
                   visual->blue_mask == 0xff;
  if (!supported) {
    throw std::runtime_error("the X display's default visual is not 24-bit TrueColor (depth " +
                             std::to_string(depth) + "); the magnifier cannot read it");
  }
}

void X11Desktop::detectCapabilities() {
  Display* d = m_display.get();
  int event = 0, error = 0, major = 0, minor = 0;
  m_caps.shm = XShmQueryExtension(d);
  if (!m_caps.shm) note("MIT-SHM is not available; capturing with XGetImage (slower)");
  if (XRRQueryExtension(d, &event, &error) && XRRQueryVersion(d, &major, &minor)) {
    m_caps.randr = true;
    m_caps.randrEventBase = event;
    // Version 1.4 gives false, 1.5 and 2.0 give true; comparing the minor number alone would
    // reject 2.0.
    m_caps.randr15 = major > 1 || (major == 1 && minor >= 5);
  }
  m_caps.xinerama = XineramaQueryExtension(d, &event, &error) && XineramaIsActive(d);
  if (!m_caps.randr15) {
    note(m_caps.xinerama ? "RandR 1.5 is not available; reading the monitors from Xinerama"
                         : "neither RandR 1.5 nor Xinerama is available; the root window counts "
                           "as one monitor");
  }
  if (XFixesQueryExtension(d, &event, &error)) {
    m_caps.xfixes = true;
    m_caps.xfixesEventBase = event;
  } else {
    note("XFIXES is not available; the pointer shape cannot be read");
  }
  // Both variables still hold the RandR version. For Composite they go in as the version asked
  // for, 0.4, and come back as the server's; 0.2 is the first that can name a window's pixmap,
  // which composing depends on.
  major = 0, minor = 4;
  bool composite = XCompositeQueryExtension(d, &event, &error) &&
                   XCompositeQueryVersion(d, &major, &minor) && (major > 0 || minor >= 2);
  bool render = XRenderQueryExtension(d, &event, &error);
  m_caps.composite = composite && render && m_caps.xfixes;
  if (!m_caps.composite) {
    note(
        "Composite 0.2, RENDER or XFIXES is not available; layered windows stay in every "
        "capture");
  }
}

// XSelectInput replaces this client's whole mask on a window. X11Compose selects on the root again
// when it starts, which is why it is given kRootEvents to include; an event added here must be in
// that constant, or it stops arriving then.
void X11Desktop::selectEvents() {
  Display* d = m_display.get();
  XSelectInput(d, m_root, kRootEvents);
  if (m_caps.randr) {
    XRRSelectInput(d, m_root,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  }
  if (m_caps.xfixes) XFixesSelectCursorInput(d, m_root, XFixesDisplayCursorNotifyMask);
}

// When the query fails the old size stays. capture compares the sizes before and after this call
// to decide whether a second try makes sense.
void X11Desktop::readRootSize() {
  Window rootReturn;
  int x, y;
  unsigned int width, height, border, depth;
  if (XGetGeometry(m_display.get(), m_root, &rootReturn, &x, &y, &width, &height, &border,
                   &depth)) {
    m_rootWidth = static_cast<int>(width);
    m_rootHeight = static_cast<int>(height);
  }
}

std::string X11Desktop::name() const { return "x11"; }

// Asked on every capture: what Xlib has already read is enough (a capture refused for a root
// that shrank meanwhile learns the new size itself), and reading the socket costs a system
// call or two each time.
int X11Desktop::rootWidth() {
  drainQueued();
  return m_rootWidth;
}

int X11Desktop::rootHeight() {
  drainQueued();
  return m_rootHeight;
}

bool X11Desktop::capturingWithShm() const { return m_shm->enabled(); }

// ---- events -------------------------------------------------------------------------------

void X11Desktop::handleEvent(XEvent& event) {
  const Capabilities& caps = m_caps;
  // Both take only their own notices and return true for them; what is left runs through the chain
  // below.
  if (m_damage && m_damage->handleEvent(event)) return;
  if (m_motion && m_motion->handleEvent(event)) return;
  // The window must be compared: once X11Compose listens for the root's children, their
  // ConfigureNotify events arrive here too and have to fall through to it.
  if (event.type == ConfigureNotify && event.xconfigure.window == m_root) {
    if (m_damage) m_damage->forgetBlock();
    if (m_motion) m_motion->forget();  // a smaller root may have moved the pointer
    m_rootWidth = event.xconfigure.width;
    m_rootHeight = event.xconfigure.height;
    if (m_compose) m_compose->rootResized(m_rootWidth, m_rootHeight);
    // Only marked here. The drain loop refreshes after its last event, so a burst of notices costs
    // one query.
    m_monitorsStale = true;
  } else if (caps.randr && (event.type == caps.randrEventBase + RRScreenChangeNotify ||
                            event.type == caps.randrEventBase + RRNotify)) {
    // Brings Xlib's own record of the screen size up to date. m_rootWidth and m_rootHeight are
    // left to the ConfigureNotify branch.
    XRRUpdateConfiguration(&event);
    if (m_motion) m_motion->forget();
    m_monitorsStale = true;
  } else if (caps.xfixes && event.type == caps.xfixesEventBase + XFixesCursorNotify) {
    m_cursorSerial = reinterpret_cast<XFixesCursorNotifyEvent&>(event).cursor_serial;
    m_serialKnown = true;
  } else if (event.type == MappingNotify && event.xmapping.request == MappingPointer) {
    // The server sends MappingNotify to every client unasked, so selectEvents has no mask for it.
    m_mappingStale = true;
  } else if (m_compose) {
    m_compose->handleEvent(event);
  }
}

void X11Desktop::drainReceived() {
  Display* d = m_display.get();
  // Reads what has arrived on the socket without flushing our requests and without waiting.
  // XNextEvent cannot block here, as the queue is known to hold an event.
  while (XEventsQueued(d, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    handleEvent(event);
  }
  if (m_monitorsStale) refreshMonitors();
  if (m_mappingStale) refreshPointerMapping();
}

void X11Desktop::drainQueued() {
  // Looks only at Xlib's queue and makes no system call, unlike drainReceived.
  Display* d = m_display.get();
  while (XEventsQueued(d, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    handleEvent(event);
  }
  if (m_monitorsStale) refreshMonitors();
  if (m_mappingStale) refreshPointerMapping();
}

void X11Desktop::processEvents() {
  reclaimIoErrorHandler();
  // drainReceived does not flush, so requests still in Xlib's buffer are sent first.
  sendBuffered(m_display.get());
  drainReceived();
  if (!m_changePending) return;
  // Cleared before the call, so that a change noticed while the handler runs stays pending for the
  // next round.
  m_changePending = false;
  if (m_displayChange) m_displayChange();
}

// Readable means bytes on the socket. Events that Xlib read while waiting for some reply sit in
// its queue and do not make the descriptor readable.
int X11Desktop::eventFd() { return ConnectionNumber(m_display.get()); }

void X11Desktop::setDisplayChangeHandler(std::function<void()> handler) {
  m_displayChange = std::move(handler);
}

// May run inside rootWidth, capture or contentStamp, so it does not call the change handler, only
// leaves the flag for processEvents.
void X11Desktop::refreshMonitors() {
  m_monitorsStale = false;
  m_monitors = queryMonitors();
  m_changePending = true;
}

// ---- capture ------------------------------------------------------------------------------

bool X11Desktop::capture(int x, int y, const PixelTarget& target, CaptureLayered layered) {
  if (!target.data || target.width <= 0 || target.height <= 0) return false;
  if (target.stride < target.width * 4) return false;
  // captureClipped uses m_compose unchecked for Exclude; this line is what keeps it from being
  // null there.
  if (!m_compose) layered = CaptureLayered::Include;
  // Leaving windows out needs their places as of now: what the server has sent so far.
  if (layered == CaptureLayered::Exclude) drainReceived();
  if (captureClipped(x, y, target, layered)) return true;
  // Refused: the root shrank before we heard of it. Learn its size and try once more.
  int width = m_rootWidth, height = m_rootHeight;
  // The ConfigureNotify for the new size still arrives later and does the rest: monitors, damage
  // stamp and composer.
  readRootSize();
  // With the size unchanged, the cause lies elsewhere, for instance a block wholly outside the
  // root, and the same block would only be tried again.
  if (width == m_rootWidth && height == m_rootHeight) return false;
  return captureClipped(x, y, target, layered);
}

std::uint64_t X11Desktop::contentStamp(int x, int y, int w, int h, CaptureLayered layered) {
  // Composed captures (layered windows left out) read what no notice describes.
  if (!m_damage || (m_compose && layered == CaptureLayered::Exclude)) return 0;
  // The notices that have arrived: those of everything drawn before the tick's pointer query
  // (a round trip on this connection) among them; what is drawn later shows at the next tick.
  drainReceived();
  // Clipped as captureClipped does it, so the stamp belongs to the very block a capture would
  // read. The 0 returned for an empty block cannot be mistaken for a stamp, since those count from
  // 1.
  long long left = std::max<long long>(x, 0), top = std::max<long long>(y, 0);
  long long right = std::min<long long>(static_cast<long long>(x) + w, m_rootWidth);
  long long bottom = std::min<long long>(static_cast<long long>(y) + h, m_rootHeight);
  if (left >= right || top >= bottom) return 0;
  return m_damage->stampOf({static_cast<int>(left), static_cast<int>(top),
                            static_cast<int>(right - left), static_cast<int>(bottom - top)});
}

bool X11Desktop::captureClipped(int x, int y, const PixelTarget& target, CaptureLayered layered) {
  // 64-bit: x + width may pass INT_MAX.
  long long left = std::max<long long>(x, 0);
  long long top = std::max<long long>(y, 0);
  long long right = std::min<long long>(static_cast<long long>(x) + target.width, m_rootWidth);
  long long bottom = std::min<long long>(static_cast<long long>(y) + target.height, m_rootHeight);
  if (left >= right || top >= bottom) return false;
  RootRect block{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                 static_cast<int>(bottom - top)};
  // Where the block lands in the target. With x = -30 and a target 200 wide on a 1920 root, left
  // is 0 and right 170: 170 columns are read and put at dx = 30. Target pixels outside the root
  // are not filled in here.
  int dx = static_cast<int>(left - x), dy = static_cast<int>(top - y);
  if (layered == CaptureLayered::Exclude)
    return m_compose->capture(block, target, dx, dy, *m_capture);
  return m_capture->read(m_root, block.x, block.y, block.width, block.height, target, dx, dy);
}

PixelMemory X11Desktop::allocatePixels(std::size_t bytes) { return m_shm->allocatePixels(bytes); }

void X11Desktop::freePixels(const PixelMemory& memory) { m_shm->freePixels(memory); }

// ---- putting pixels into windows --------------------------------------------------------

bool X11Desktop::putToWindow(std::uintptr_t nativeWindow, const PixelSource& src, int srcX,
                             int srcY, int x, int y, int w, int h,
                             const std::vector<RootRect>& clip) {
  return m_put->put(nativeWindow, src, srcX, srcY, x, y, w, h, clip);
}

bool X11Desktop::putsScaled(long long pixels) { return m_put->putsScaled(pixels); }

bool X11Desktop::showsLastPut(std::uintptr_t nativeWindow) {
  (void)nativeWindow;
  // A compositor that starts or stops takes the windows over or gives them back, and for a
  // moment shows what was put into a window before it looked (seen with picom): for 3 seconds
  // after such a change every picture is put again.
  const bool composited = m_compose && m_compose->compositorRunning();
  const auto now = std::chrono::steady_clock::now();
  // The 3 seconds count from the first call that sees the difference. compositorRunning stays
  // false until the first capture starts the composer, so a compositor that ran all along can show
  // up here as a change as well.
  if (composited != m_composited) {
    m_composited = composited;
    m_compositorChanged = now;
  }
  return now - m_compositorChanged > std::chrono::seconds(3);
}

bool X11Desktop::putScaledToWindow(std::uintptr_t nativeWindow, const PixelSource& src,
                                   long long originX, long long originY, int zx, int zy, int x,
                                   int y, int w, int h, const std::vector<RootRect>& clip) {
  return m_put->putScaled(nativeWindow, src, originX, originY, zx, zy, x, y, w, h, clip);
}

// ---- layered windows ----------------------------------------------------------------------

void X11Desktop::setWindowLayered(std::uintptr_t nativeWindow, bool layered, int alpha) {
  Display* d = m_display.get();
  Window window = static_cast<Window>(nativeWindow);
  ErrorTrap trap(d);
  if (layered) {
    // The byte is repeated to fill 32 bits, mapping 0..255 onto the property's full range: 128
    // (0x80) becomes 0x80808080, 255 becomes 0xffffffff. alpha is ignored when layered is false.
    alpha = std::clamp(alpha, 0, 255);
    // Format 32 property data is an array of long, whatever the size of long.
    long opacity = static_cast<long>(static_cast<unsigned long>(alpha) * 0x01010101ul);
    XChangeProperty(d, window, m_opacityAtom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&opacity), 1);
  } else {
    XDeleteProperty(d, window, m_opacityAtom);
  }
  if (trap.failed()) return;  // no such window
  if (layered) {
    m_layered.insert(nativeWindow);
  } else {
    m_layered.erase(nativeWindow);
  }
  // The composer was given m_layered at construction, so the set is updated before it is told.
  if (m_compose) m_compose->layeringChanged(window);
}

// Knows only windows layered through setWindowLayered; an opacity property set by another program
// is not looked at.
bool X11Desktop::isWindowLayered(std::uintptr_t nativeWindow) {
  return m_layered.count(nativeWindow) != 0;
}

bool X11Desktop::windowRootOrigin(std::uintptr_t nativeWindow, int& x, int& y) {
  if (!nativeWindow) return false;
  ErrorTrap trap(m_display.get());  // the window may be gone by now
  Window child = 0;
  int rx = 0, ry = 0;
  // Translates the window's point (0, 0), the corner inside its border. The call waits for its
  // reply, so an error is already caught when it returns; x and y are then left untouched.
  if (!XTranslateCoordinates(m_display.get(), static_cast<Window>(nativeWindow), m_root, 0, 0, &rx,
                             &ry, &child) ||
      trap.caught()) {
    return false;
  }
  x = rx;
  y = ry;
  return true;
}

}  // namespace x11
}  // namespace platform
