// Qt's X connection, reached through libxcb's calls declared here, so that no X header reaches
// this layer.
#include "vcl/qt/XcbLink.h"

#include <QtGui/qguiapplication_platform.h>

#include <QByteArray>
#include <QGuiApplication>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
// These declarations must match libxcb's own in layout and calling form, because the linker joins
// them by function name alone and no header checks them. The struct names are local. Cookies
// travel by value and hold just the request's sequence number.
struct VclXcbVoidCookie {
  unsigned int sequence;
};
VclXcbVoidCookie xcb_ungrab_pointer(xcb_connection_t* connection, std::uint32_t time);
int xcb_flush(xcb_connection_t* connection);
struct VclXcbInputFocusCookie {
  unsigned int sequence;
};
VclXcbInputFocusCookie xcb_get_input_focus(xcb_connection_t* connection);
// A reply is allocated by libxcb and freed by the caller with std::free. It is null when the
// request failed; the callers here pass a null error pointer, so null is all they learn of a
// failure.
void* xcb_get_input_focus_reply(xcb_connection_t* connection, VclXcbInputFocusCookie cookie,
                                void** error);
VclXcbVoidCookie xcb_change_property(xcb_connection_t* connection, std::uint8_t mode,
                                     std::uint32_t window, std::uint32_t property,
                                     std::uint32_t type, std::uint8_t format, std::uint32_t length,
                                     const void* data);
struct VclXcbExtensionCookie {
  unsigned int sequence;
};
VclXcbExtensionCookie xcb_query_extension(xcb_connection_t* connection, std::uint16_t nameLength,
                                          const char* name);
void* xcb_query_extension_reply(xcb_connection_t* connection, VclXcbExtensionCookie cookie,
                                void** error);
struct VclXcbInternAtomCookie {
  unsigned int sequence;
};
// Mirrors only the start of the reply, in the order the protocol sends it: an 8-byte header, then
// the atom at offset 8. Changing a field's size or order would read the wrong bytes.
struct VclXcbInternAtomReply {
  std::uint8_t responseType;
  std::uint8_t pad0;
  std::uint16_t sequence;
  std::uint32_t length;
  std::uint32_t atom;
};
VclXcbInternAtomCookie xcb_intern_atom(xcb_connection_t* connection, std::uint8_t onlyIfExists,
                                       std::uint16_t nameLength, const char* name);
VclXcbInternAtomReply* xcb_intern_atom_reply(xcb_connection_t* connection,
                                             VclXcbInternAtomCookie cookie, void** error);
struct VclXcbQueryTreeCookie {
  unsigned int sequence;
};
// As above, only the leading fields: the list of children that follows the fixed part is neither
// declared nor read.
struct VclXcbQueryTreeReply {
  std::uint8_t responseType;
  std::uint8_t pad0;
  std::uint16_t sequence;
  std::uint32_t length;
  std::uint32_t root;
  std::uint32_t parent;
};
VclXcbQueryTreeCookie xcb_query_tree(xcb_connection_t* connection, std::uint32_t window);
VclXcbQueryTreeReply* xcb_query_tree_reply(xcb_connection_t* connection,
                                           VclXcbQueryTreeCookie cookie, void** error);
VclXcbVoidCookie xcb_change_window_attributes(xcb_connection_t* connection, std::uint32_t window,
                                              std::uint32_t valueMask, const void* values);
struct VclXcbWindowAttributesCookie {
  unsigned int sequence;
};
VclXcbWindowAttributesCookie xcb_get_window_attributes(xcb_connection_t* connection,
                                                       std::uint32_t window);
void* xcb_get_window_attributes_reply(xcb_connection_t* connection,
                                      VclXcbWindowAttributesCookie cookie, void** error);
// XInput 2 (libxcb-xinput): an event mask is a header followed by mask_len 32-bit words.
struct VclXcbInputEventMask {
  std::uint16_t deviceId;
  std::uint16_t maskLength;
};
VclXcbVoidCookie xcb_input_xi_select_events(xcb_connection_t* connection, std::uint32_t window,
                                            std::uint16_t maskCount,
                                            const VclXcbInputEventMask* masks);
struct VclXcbSelectedEventsCookie {
  unsigned int sequence;
};
VclXcbSelectedEventsCookie xcb_input_xi_get_selected_events(xcb_connection_t* connection,
                                                            std::uint32_t window);
void* xcb_input_xi_get_selected_events_reply(xcb_connection_t* connection,
                                             VclXcbSelectedEventsCookie cookie, void** error);
VclXcbVoidCookie xcb_send_event(xcb_connection_t* connection, std::uint8_t propagate,
                                std::uint32_t destination, std::uint32_t eventMask,
                                const char* event);
}

namespace {

// Predefined atoms and constants of the core protocol.
constexpr std::uint32_t kAtomString = 31;
constexpr std::uint8_t kPropModeReplace = 0;
constexpr std::uint32_t kCurrentTime = 0;
constexpr std::uint8_t kClientMessage = 33;
constexpr std::uint32_t kSubstructureNotifyMask = 1u << 19;
constexpr std::uint32_t kSubstructureRedirectMask = 1u << 20;
// Window attributes and event masks of the core protocol, and XInput 2's.
constexpr std::uint32_t kCwEventMask = 1u << 11, kCwDontPropagate = 1u << 12;
constexpr std::uint32_t kPointerMotionMask = 1u << 6;
constexpr std::size_t kYourEventMask = 36;  // in the GetWindowAttributes reply
constexpr std::uint16_t kAllDevices = 0, kAllMasterDevices = 1;
constexpr std::uint32_t kXiMotionBit = 1u << 6;  // XI_Motion, in the first word of a mask
constexpr std::size_t kSelectedMaskCount = 8,
                      kSelectedMasks = 32;  // in the XIGetSelectedEvents reply
// The actions of _NET_WM_MOVERESIZE (EWMH): its cancel, and the left button.
constexpr std::uint32_t kMoveResizeCancel = 11;
constexpr std::uint32_t kButton1 = 1;
constexpr std::uint32_t kSourceApplication = 1;

// A ClientMessage event as the protocol lays it out: 32 bytes, format 32.
struct ClientMessageEvent {
  std::uint8_t responseType;
  std::uint8_t format;
  std::uint16_t sequence;
  std::uint32_t window;
  std::uint32_t type;
  std::uint32_t data[5];
};
// xcb_send_event copies 32 bytes from the pointer whatever its type, so a smaller struct would be
// read past its end.
static_assert(sizeof(ClientMessageEvent) == 32);

// Null before the application object exists, after it is gone, or when Qt runs on another
// platform. The connection stays Qt's: use it, never close it.
xcb_connection_t* qtXcbConnection() {
  auto* app = qGuiApp;
  if (!app) return nullptr;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

bool vcl::qt::onXcb() {
  if (!qGuiApp) return false;
  // Asked once and kept. The check for the application comes first, so that a call made too early
  // returns false without fixing that answer for the whole run.
  static const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");
  return xcb;
}

void vcl::qt::flushDisplay() {
  if (!onXcb()) return;
  if (xcb_connection_t* c = qtXcbConnection()) xcb_flush(c);
}

// The focus itself is of no interest. The server handles a connection's requests in order, so an
// answer to this one means that all earlier ones are done. Blocks for a round trip.
void vcl::qt::syncDisplay() {
  if (!onXcb()) return;
  if (xcb_connection_t* c = qtXcbConnection())
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void vcl::qt::ungrabPointer() {
  if (!onXcb()) return;
  if (xcb_connection_t* c = qtXcbConnection()) {
    // With the current time the server cannot refuse the request as older than the grab. The flush
    // sends it now rather than with Qt's next batch.
    xcb_ungrab_pointer(c, kCurrentTime);
    xcb_flush(c);
  }
}

void vcl::qt::cancelWindowManagerMove(std::uint32_t window) {
  if (!onXcb()) return;
  xcb_connection_t* c = qtXcbConnection();
  if (!c) return;
  static const char kName[] = "_NET_WM_MOVERESIZE";
  // The length leaves out the terminating zero: 18 characters. The 0 before it has the server
  // create the atom if nobody has yet. This and the tree query each wait for a round trip.
  VclXcbInternAtomReply* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
  VclXcbQueryTreeReply* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
  // Without both the atom and the root window there is nothing to send. std::free takes null, so
  // the two calls at the end serve every path.
  if (atom && tree) {
    ClientMessageEvent event{};
    event.responseType = kClientMessage;
    event.format = 32;
    event.window = window;
    event.type = atom->atom;
    // data[0] and data[1], the pointer's root position, stay zero.
    event.data[2] = kMoveResizeCancel;
    event.data[3] = kButton1;
    event.data[4] = kSourceApplication;
    // A request to the window manager goes to the root window, not to the window concerned. The
    // two substructure masks select the clients that listen there for such requests.
    xcb_send_event(c, 0, tree->root, kSubstructureRedirectMask | kSubstructureNotifyMask,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
  }
  std::free(atom);
  std::free(tree);
}

namespace {

// What deliverPointerMoves took away from Qt's selection, per window: to be given back.
struct TakenMoves {
  // A record exists exactly while the window's moves are withheld, and there is at most one per
  // window; deliverPointerMoves reads its present state from that.
  std::uint32_t window;
  std::vector<std::uint16_t> devices;  // XInput 2 masks that lost their motion
  bool core;                           // the core event mask lost its motion
};
std::vector<TakenMoves>& takenMoves() {
  static std::vector<TakenMoves> taken;
  return taken;
}

// One XInput 2 mask that Qt selected on a window: the devices it is for, and its words.
struct XiMask {
  std::uint16_t device;
  std::vector<std::uint32_t> words;
};

// Qt's XInput 2 masks on the window for all devices and all master devices (Qt selects its
// pointer events for one or the other).
std::vector<XiMask> deviceMasks(xcb_connection_t* c, std::uint32_t window) {
  // Stays empty when the server gives no reply; the caller then changes no XInput 2 mask.
  std::vector<XiMask> masks;
  void* reply = xcb_input_xi_get_selected_events_reply(
      c, xcb_input_xi_get_selected_events(c, window), nullptr);
  if (!reply) return masks;
  const auto* r = static_cast<const std::uint8_t*>(reply);
  std::uint32_t length;  // the reply's size beyond its first 32 bytes, in words
  std::memcpy(&length, r + 4, 4);
  std::uint16_t count;
  std::memcpy(&count, r + kSelectedMaskCount, 2);
  // The end of the data in bytes. Two masks of one word each take 4 words with their headers, so
  // end is 32 + 16 = 48, and at goes 32, 36, 40, 44, 48.
  const std::size_t end = kSelectedMasks + 4u * static_cast<std::size_t>(length);
  std::size_t at = kSelectedMasks;
  // Both the count and the size bound the walk: a header is read only if it fits whole, and its
  // words only if they end within the reply.
  for (std::uint16_t i = 0; i < count && at + 4 <= end; ++i) {
    VclXcbInputEventMask header;
    std::memcpy(&header, r + at, 4);
    at += 4;
    if (at + 4u * header.maskLength > end) break;
    // Masks without words are passed over, so that callers may read words[0] unchecked.
    if ((header.deviceId == kAllDevices || header.deviceId == kAllMasterDevices) &&
        header.maskLength > 0) {
      XiMask m{header.deviceId, std::vector<std::uint32_t>(header.maskLength)};
      std::memcpy(m.words.data(), r + at, 4u * header.maskLength);
      masks.push_back(std::move(m));
    }
    at += 4u * header.maskLength;
  }
  std::free(reply);
  return masks;
}

// Selecting replaces this client's whole mask for the device on the window, so the mask must hold
// every event to be kept, not just the one that changes. The request is the 4-byte header followed
// directly by the words: a one-word mask makes two words.
void selectMask(xcb_connection_t* c, std::uint32_t window, const XiMask& mask) {
  std::vector<std::uint32_t> request(1 + mask.words.size());
  const VclXcbInputEventMask header{mask.device, static_cast<std::uint16_t>(mask.words.size())};
  std::memcpy(request.data(), &header, 4);
  std::memcpy(request.data() + 1, mask.words.data(), 4 * mask.words.size());
  xcb_input_xi_select_events(c, window, 1,
                             reinterpret_cast<const VclXcbInputEventMask*>(request.data()));
}

std::uint32_t coreEventMask(xcb_connection_t* c, std::uint32_t window, bool& known) {
  void* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  // Tells a mask that is really 0 from a failed query, which also returns 0. Writing the latter
  // back would drop every core event Qt selected.
  known = reply != nullptr;
  std::uint32_t mask = 0;
  if (reply) std::memcpy(&mask, static_cast<const std::uint8_t*>(reply) + kYourEventMask, 4);
  std::free(reply);
  return mask;
}

}  // namespace

void vcl::qt::deliverPointerMoves(std::uint32_t window, bool delivered) {
  if (!onXcb() || window == 0) return;
  xcb_connection_t* c = qtXcbConnection();
  if (!c) return;
  auto& taken = takenMoves();
  auto it = std::find_if(taken.begin(), taken.end(),
                         [&](const TakenMoves& t) { return t.window == window; });
  // True in two cases: moves wanted and no record, or moves unwanted and a record present. Going
  // on in the second would find the motion already gone and record nothing to give back.
  if (delivered == (it == taken.end())) return;  // as asked already
  // The masks are read afresh on each change, so that other events selected since the last one are
  // kept.
  std::vector<XiMask> masks = deviceMasks(c, window);
  bool known = false;
  const std::uint32_t core = coreEventMask(c, window, known);
  if (!delivered) {
    TakenMoves t{window, {}, known && (core & kPointerMotionMask) != 0};
    for (XiMask& m : masks) {
      // A mask without motion is left alone and not recorded, so that giving back never adds
      // motion Qt had not asked for.
      if ((m.words[0] & kXiMotionBit) == 0) continue;
      m.words[0] &= ~kXiMotionBit;
      selectMask(c, window, m);
      t.devices.push_back(m.device);
    }
    // X takes attribute values in the order of their mask bits: the event mask (bit 11) before the
    // do-not-propagate mask (bit 12). values + 1 therefore sends the second alone, leaving the
    // core event mask untouched.
    const std::uint32_t values[] = {core & ~kPointerMotionMask, kPointerMotionMask};
    if (t.core)
      xcb_change_window_attributes(c, window, kCwEventMask | kCwDontPropagate, values);
    else
      xcb_change_window_attributes(c, window, kCwDontPropagate, values + 1);
    taken.push_back(std::move(t));
  } else {
    for (XiMask& m : masks) {
      // Only masks recorded as having lost their motion get it back; a device whose mask is no
      // longer there is skipped.
      if (std::find(it->devices.begin(), it->devices.end(), m.device) == it->devices.end())
        continue;
      m.words[0] |= kXiMotionBit;
      selectMask(c, window, m);
    }
    // Zero lets motion pass up to the parent again. The event mask is written only if it lost its
    // motion and its present value could be read.
    const std::uint32_t values[] = {core | kPointerMotionMask, 0};
    if (it->core && known)
      xcb_change_window_attributes(c, window, kCwEventMask | kCwDontPropagate, values);
    else
      xcb_change_window_attributes(c, window, kCwDontPropagate, values + 1);
    taken.erase(it);
  }
  xcb_flush(c);
}

// Sends nothing to the server. A record left behind would make deliverPointerMoves take a new
// window with the same id for one already silenced, and return early.
void vcl::qt::forgetPointerMoves(std::uint32_t window) {
  std::erase_if(takenMoves(), [&](const TakenMoves& t) { return t.window == window; });
}

// Only queued: there is no flush here, so the server sees the text with the next flush of the
// connection. With 8-bit units the length is the byte count.
void vcl::qt::setStringProperty(std::uint32_t window, std::uint32_t property,
                                const QByteArray& latin1) {
  xcb_connection_t* c = qtXcbConnection();
  if (!c) return;
  xcb_change_property(c, kPropModeReplace, window, property, kAtomString, 8,
                      static_cast<std::uint32_t>(latin1.size()), latin1.constData());
}

// Blocks for a round trip at each call, as the result is not kept here. name must be a
// zero-terminated string, not null.
int vcl::qt::extensionOpcode(const char* name) {
  xcb_connection_t* c = qtXcbConnection();
  if (!c) return -1;
  const auto length = static_cast<std::uint16_t>(std::strlen(name));
  void* reply = xcb_query_extension_reply(c, xcb_query_extension(c, length, name), nullptr);
  if (!reply) return -1;
  // xcb_query_extension_reply_t: type, pad, sequence, length, present, major_opcode, ...
  const auto* r = static_cast<const std::uint8_t*>(reply);
  // Byte 8 says whether the extension is present; byte 9 is its opcode, which means something only
  // if it is.
  const int opcode = r[8] ? r[9] : -1;
  std::free(reply);
  return opcode;
}
