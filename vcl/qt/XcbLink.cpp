// Qt's X connection, reached through libxcb's calls declared here, so that no X header reaches
// this layer.
#include "vcl/qt/XcbLink.h"

#include <QtGui/qguiapplication_platform.h>

#include <QByteArray>
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
struct VclXcbVoidCookie {
  unsigned int sequence;
};
VclXcbVoidCookie xcb_ungrab_pointer(xcb_connection_t* connection, std::uint32_t time);
int xcb_flush(xcb_connection_t* connection);
struct VclXcbInputFocusCookie {
  unsigned int sequence;
};
VclXcbInputFocusCookie xcb_get_input_focus(xcb_connection_t* connection);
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
static_assert(sizeof(ClientMessageEvent) == 32);

xcb_connection_t* qtXcbConnection() {
  auto* app = qGuiApp;
  if (!app) return nullptr;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

bool vcl::qt::onXcb() {
  if (!qGuiApp) return false;
  static const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");
  return xcb;
}

void vcl::qt::flushDisplay() {
  if (!onXcb()) return;
  if (xcb_connection_t* c = qtXcbConnection()) xcb_flush(c);
}

void vcl::qt::syncDisplay() {
  if (!onXcb()) return;
  if (xcb_connection_t* c = qtXcbConnection())
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void vcl::qt::ungrabPointer() {
  if (!onXcb()) return;
  if (xcb_connection_t* c = qtXcbConnection()) {
    xcb_ungrab_pointer(c, kCurrentTime);
    xcb_flush(c);
  }
}

void vcl::qt::cancelWindowManagerMove(std::uint32_t window) {
  if (!onXcb()) return;
  xcb_connection_t* c = qtXcbConnection();
  if (!c) return;
  static const char kName[] = "_NET_WM_MOVERESIZE";
  VclXcbInternAtomReply* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
  VclXcbQueryTreeReply* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
  if (atom && tree) {
    ClientMessageEvent event{};
    event.responseType = kClientMessage;
    event.format = 32;
    event.window = window;
    event.type = atom->atom;
    event.data[2] = kMoveResizeCancel;
    event.data[3] = kButton1;
    event.data[4] = kSourceApplication;
    xcb_send_event(c, 0, tree->root, kSubstructureRedirectMask | kSubstructureNotifyMask,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
  }
  std::free(atom);
  std::free(tree);
}

void vcl::qt::setStringProperty(std::uint32_t window, std::uint32_t property,
                                const QByteArray& latin1) {
  xcb_connection_t* c = qtXcbConnection();
  if (!c) return;
  xcb_change_property(c, kPropModeReplace, window, property, kAtomString, 8,
                      static_cast<std::uint32_t>(latin1.size()), latin1.constData());
}

int vcl::qt::extensionOpcode(const char* name) {
  xcb_connection_t* c = qtXcbConnection();
  if (!c) return -1;
  const auto length = static_cast<std::uint16_t>(std::strlen(name));
  void* reply = xcb_query_extension_reply(c, xcb_query_extension(c, length, name), nullptr);
  if (!reply) return -1;
  // xcb_query_extension_reply_t: type, pad, sequence, length, present, major_opcode, ...
  const auto* r = static_cast<const std::uint8_t*>(reply);
  const int opcode = r[8] ? r[9] : -1;
  std::free(reply);
  return opcode;
}
