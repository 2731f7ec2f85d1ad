// Qt's X connection, reached through libxcb's calls declared here, so that no X header reaches
// this layer.
#include "vcl/qt/XcbLink.h"

#include <QtGui/qguiapplication_platform.h>

#include <QByteArray>
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>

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
}

namespace {

// Predefined atoms and constants of the core protocol.
constexpr std::uint32_t kAtomString = 31;
constexpr std::uint8_t kPropModeReplace = 0;
constexpr std::uint32_t kCurrentTime = 0;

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

void vcl::qt::setStringProperty(std::uint32_t window, std::uint32_t property,
                                const QByteArray& latin1) {
  xcb_connection_t* c = qtXcbConnection();
  if (!c) return;
  xcb_change_property(c, kPropModeReplace, window, property, kAtomString, 8,
                      static_cast<std::uint32_t>(latin1.size()), latin1.constData());
}
