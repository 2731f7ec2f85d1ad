// The contract scenario on the X11 backend: a private Xvfb, driven through a test connection
// of its own (XTest for the pointer and buttons), xrandr for monitors and xmodmap for the
// pointer mapping.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Scenario.h"
#include "platform/Desktop.h"
#include "platform/SimDesktop.h"
#include "support/XScreen.h"
#include "support/XvfbSession.h"

// X headers last: their macros (None, Bool, Status) would break the names above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace contract {
namespace {

// The 2-colour test pointer: a 9x9 outlined square with a dot, hot spot at the dot.
constexpr int kShapeSize = 9;
constexpr int kShapeHotX = 4;
constexpr int kShapeHotY = 4;

std::string millimetres(int pixels) { return std::to_string(pixels * 254 / 960); }

std::string monitorGeometry(const platform::RootRect& r) {
  std::ostringstream s;
  s << r.width << '/' << millimetres(r.width) << 'x' << r.height << '/' << millimetres(r.height)
    << '+' << r.x << '+' << r.y;
  return s.str();
}

testsupport::XvfbOptions serverOptions(int width, int height) {
  testsupport::XvfbOptions options;
  options.width = width;
  options.height = height;
  return options;
}

class X11Scenario final : public Scenario {
 public:
  X11Scenario(int width, int height)
      : m_server(serverOptions(width, height)), m_width(width), m_height(height) {}
  ~X11Scenario() override;

  bool start(std::string& why);

  std::string name() const override { return "x11"; }
  int rootWidth() const override { return m_width; }
  int rootHeight() const override { return m_height; }
  void showPattern() override;
  void setMonitors(const std::vector<MonitorSpec>& monitors) override;
  void movePointer(int rootX, int rootY) override;
  void pressButton(int n, bool down) override;
  void setButtonsSwapped(bool swapped) override;
  void setPointerHidden(bool hidden) override;
  void sync() override;

 private:
  Cursor makeCursor(bool blank);
  void runTool(const std::string& command);

  testsupport::XvfbSession m_server;
  Display* m_display = nullptr;
  Window m_root = 0;
  Cursor m_shape = 0;
  Cursor m_blank = 0;
  std::vector<std::string> m_monitorNames;  // the monitors we defined, to delete them again
  int m_width;
  int m_height;
};

bool X11Scenario::start(std::string& why) {
  if (!m_server.ok()) {
    why = "no private X server: " + m_server.error();
    return false;
  }
  m_display = XOpenDisplay(m_server.display().c_str());
  if (!m_display) {
    why = "cannot connect to the private X server " + m_server.display();
    return false;
  }
  int event, error, major, minor;
  if (!XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
    why = "the X server has no XTEST";
    return false;
  }
  m_root = DefaultRootWindow(m_display);
  m_shape = makeCursor(false);
  m_blank = makeCursor(true);
  platform::installDesktop(platform::createX11Desktop(m_server.display().c_str()));
  return true;
}

X11Scenario::~X11Scenario() {
  // The backend must let go of the server before it ends, or it would see a lost connection.
  if (platform::hasDesktop() && platform::platformDesktop().name() == "x11") {
    platform::installDesktop(nullptr);
  }
  if (!m_display) return;
  if (m_shape) XFreeCursor(m_display, m_shape);
  if (m_blank) XFreeCursor(m_display, m_blank);
  XCloseDisplay(m_display);
}

Cursor X11Scenario::makeCursor(bool blank) {
  // Bitmaps are LSB first, one byte per row of 9 bits needs two bytes.
  unsigned char source[kShapeSize * 2] = {};
  unsigned char mask[kShapeSize * 2] = {};
  for (int y = 0; y < kShapeSize && !blank; ++y) {
    for (int x = 0; x < kShapeSize; ++x) {
      bool edge = x == 0 || y == 0 || x == kShapeSize - 1 || y == kShapeSize - 1;
      bool dot = x == kShapeHotX && y == kShapeHotY;
      if (edge || dot) mask[y * 2 + x / 8] |= static_cast<unsigned char>(1u << (x % 8));
      if (dot) source[y * 2 + x / 8] |= static_cast<unsigned char>(1u << (x % 8));
    }
  }
  auto* src = reinterpret_cast<char*>(source);
  auto* msk = reinterpret_cast<char*>(mask);
  Pixmap s = XCreateBitmapFromData(m_display, m_root, src, kShapeSize, kShapeSize);
  Pixmap m = XCreateBitmapFromData(m_display, m_root, msk, kShapeSize, kShapeSize);
  XColor black{}, white{};
  white.red = white.green = white.blue = 0xffff;
  Cursor cursor = XCreatePixmapCursor(m_display, s, m, &black, &white, kShapeHotX, kShapeHotY);
  XFreePixmap(m_display, s);
  XFreePixmap(m_display, m);
  return cursor;
}

void X11Scenario::runTool(const std::string& command) {
  int status = m_server.run(command);
  EXPECT_EQ(status, 0) << "failed: " << command;
}

void X11Scenario::showPattern() {
  EXPECT_TRUE(testsupport::paintRootBackground(m_server.display(), platform::patternPixel));
}

void X11Scenario::setMonitors(const std::vector<MonitorSpec>& monitors) {
  for (const std::string& name : m_monitorNames) {
    runTool("xrandr --delmonitor '" + name + "' >/dev/null");
  }
  m_monitorNames.clear();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const MonitorSpec& m = monitors[i];
    std::string name = m.name.empty() ? "M" + std::to_string(i) : m.name;
    // The first takes the output "screen", which removes the automatic whole-root monitor.
    std::string output = i == 0 ? "screen" : "none";
    runTool("xrandr --setmonitor '" + std::string(m.primary ? "*" : "") + name + "' " +
            monitorGeometry(m.area) + " " + output + " >/dev/null");
    m_monitorNames.push_back(name);
  }
}

void X11Scenario::movePointer(int rootX, int rootY) {
  XTestFakeMotionEvent(m_display, -1, rootX, rootY, CurrentTime);
  XSync(m_display, False);
}

void X11Scenario::pressButton(int n, bool down) {
  XTestFakeButtonEvent(m_display, static_cast<unsigned>(n), down ? True : False, CurrentTime);
  XSync(m_display, False);
}

void X11Scenario::setButtonsSwapped(bool swapped) {
  // xmodmap warns that it changes only the first 3 of the server's buttons: that is the point.
  runTool(std::string("xmodmap -e 'pointer = ") + (swapped ? "3 2 1" : "default") +
          "' 2>/dev/null");
}

void X11Scenario::setPointerHidden(bool hidden) {
  XDefineCursor(m_display, m_root, hidden ? m_blank : m_shape);
  XSync(m_display, False);
}

void X11Scenario::sync() {
  XSync(m_display, False);
  // A round trip on the backend's own connection brings every event sent before it.
  int x, y;
  platform::platformDesktop().pointerPosition(x, y);
  platform::platformDesktop().processEvents();
}

}  // namespace

std::unique_ptr<Scenario> makeX11Scenario(int rootWidth, int rootHeight, std::string& why) {
  if (!testsupport::haveXvfb()) {
    why = "Xvfb is not installed";
    return nullptr;
  }
  auto scenario = std::make_unique<X11Scenario>(rootWidth, rootHeight);
  if (!scenario->start(why)) return nullptr;
  return scenario;
}

}  // namespace contract
