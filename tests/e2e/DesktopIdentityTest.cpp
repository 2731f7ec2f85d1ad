// The program as the desktop sees it: its window's class, icon name and icon while the caption
// shows the zoom, the notice it gives on a Wayland session, that a start on X11 loads no
// screen-cast code, and the fonts it falls back to.
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "MagnifierApp.h"

// X headers last: their macros (Status, None, Bool) break what follows them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {
namespace {

std::string binaryPath(const std::string& name) {
  return std::string(MAGNIFIER_BINARY_DIR) + "/" + name;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A window property's raw value (format 8), or 32-bit items widened to long (format 32).
struct Property {
  bool present = false;
  std::string bytes;
  std::vector<long> items;
};

Property readProperty(const std::string& display, unsigned long window, const char* name) {
  Property p;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return p;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1 << 24, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      data && type != 0) {
    p.present = true;
    if (format == 8) p.bytes.assign(reinterpret_cast<char*>(data), count);
    if (format == 32)
      p.items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
  }
  if (data) XFree(data);
  XCloseDisplay(d);
  return p;
}

// The images of _NET_WM_ICON by their width: width, height, then ARGB pixels, for each.
std::map<int, QImage> netWmIcons(const Property& icon) {
  std::map<int, QImage> images;
  for (size_t at = 0; at + 2 <= icon.items.size();) {
    int w = static_cast<int>(icon.items[at]), h = static_cast<int>(icon.items[at + 1]);
    at += 2;
    if (w <= 0 || h <= 0 || at + static_cast<size_t>(w) * h > icon.items.size()) break;
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        image.setPixel(x, y, static_cast<QRgb>(icon.items[at + static_cast<size_t>(y) * w + x]));
    images[w] = image;
    at += static_cast<size_t>(w) * h;
  }
  return images;
}

// The largest difference of a premultiplied channel between two images of one size.
int largestDifference(QImage a, QImage b) {
  a = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  b = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                        std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
    }
  }
  return worst;
}

testsupport::XvfbOptions smallScreen() {
  testsupport::XvfbOptions o;
  o.width = 800;
  o.height = 600;
  return o;
}

// The screen-cast module and the libraries only it needs that the process has mapped: none
// on X11, where the module is never loaded.
std::vector<std::string> screenCastLibrariesMapped(pid_t pid) {
  std::string maps = readFile("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> found;
  for (const char* name : {"magnifier-portal.so", "libpipewire-0.3.so", "libgio-2.0.so"})
    if (maps.find(name) != std::string::npos) found.push_back(name);
  if (maps.empty()) found.push_back("(no /proc/" + std::to_string(pid) + "/maps)");
  return found;
}

const char* const kWaylandNotice = "On a Wayland session only X11 windows can be magnified";

TEST(DesktopIdentity, WindowCarriesClassIconNameAndIconWhileTheCaptionShowsTheZoom) {
  if (!testsupport::haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  testsupport::XvfbSession x(smallScreen());
  ASSERT_TRUE(x.ok()) << x.error();
  std::string err = binaryPath("e2e-identity-stderr.txt");
  MagnifierApp app(x, "", "2>" + err);
  ASSERT_TRUE(app.started());
  EXPECT_EQ("2倍", app.caption());

  std::string d = x.display();
  EXPECT_EQ(std::string("magnifier\0magnifier\0", 20),
            readProperty(d, app.window(), "WM_CLASS").bytes);
  EXPECT_EQ("magnifier", readProperty(d, app.window(), "WM_ICON_NAME").bytes);
  EXPECT_EQ("magnifier", readProperty(d, app.window(), "_NET_WM_ICON_NAME").bytes);

  std::map<int, QImage> icons = netWmIcons(readProperty(d, app.window(), "_NET_WM_ICON"));
  // The icon comes from PNG data without Qt's image-format plugins (nothing else needs them).
  Property pid = readProperty(d, app.window(), "_NET_WM_PID");
  ASSERT_EQ(1u, pid.items.size());
  std::string maps = readFile("/proc/" + std::to_string(pid.items[0]) + "/maps");
  ASSERT_NE(std::string::npos, maps.find("libQt6Gui")) << "no map of the program's process";
  EXPECT_EQ(std::string::npos, maps.find("/imageformats/")) << maps;
  for (int size : {16, 24, 32, 48, 64, 128}) {
    ASSERT_EQ(1u, icons.count(size)) << "no " << size << "x" << size << " image in _NET_WM_ICON";
    QImage png(QString::fromStdString(std::string(MAGNIFIER_SOURCE_DIR) + "/data/icons/hicolor/" +
                                      std::to_string(size) + "x" + std::to_string(size) +
                                      "/apps/magnifier.png"));
    ASSERT_FALSE(png.isNull());
    ASSERT_EQ(png.size(), icons[size].size());
    // Qt keeps the icon premultiplied: a translucent pixel may come back off by one.
    EXPECT_LE(largestDifference(png, icons[size]), 2) << size << "x" << size;
  }
  // Not a Wayland session: no notice, nor the screen-cast module.
  EXPECT_EQ(0u, countOf(readFile(err), kWaylandNotice));
  EXPECT_EQ(std::vector<std::string>{}, screenCastLibrariesMapped(app.pid()));
}

// Where WAYLAND_DISPLAY is set the program tells so once, on stderr and in a box over its
// window, and runs on: the view follows the screen while the box is up.
TEST(DesktopIdentity, WaylandDisplaySetGivesTheNoticeOnceAndTheViewRunsOn) {
  if (!testsupport::haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  testsupport::XvfbSession x(smallScreen());
  ASSERT_TRUE(x.ok()) << x.error();
  std::string err = binaryPath("e2e-wayland-env-stderr.txt");
  MagnifierApp app(x, "WAYLAND_DISPLAY=wayland-magnifier-test", "2>" + err);
  ASSERT_TRUE(app.started());
  unsigned long box = 0;
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        std::string out =
            x.output("xdotool search --onlyvisible --name '^magnifier$' 2>/dev/null | head -n 1");
        box = std::strtoul(out.c_str(), nullptr, 10);
        return box != 0;
      },
      5000))
      << "no message box";
  // Named as it is made; owned by the window once shown.
  Property owner;
  testsupport::waitFor(
      [&] {
        owner = readProperty(x.display(), box, "WM_TRANSIENT_FOR");
        return owner.items.size() == 1;
      },
      3000);
  ASSERT_EQ(1u, owner.items.size());
  EXPECT_EQ(static_cast<long>(app.window()), owner.items[0]) << "the box is not on the window";
  EXPECT_EQ(1u, countOf(readFile(err), kWaylandNotice)) << readFile(err);
  // Xwayland's monitors are not seen: the screen-cast module is not loaded.
  EXPECT_EQ(std::vector<std::string>{}, screenCastLibrariesMapped(app.pid()));

  // The view shows the screen's origin; both windows away from it.
  x.run("xdotool windowmove " + std::to_string(app.window()) + " 300 300");
  x.run("xdotool windowmove " + std::to_string(box) + " 300 100");
  for (std::uint32_t colour : {0x00c03010u, 0x002050e0u}) {
    ASSERT_TRUE(testsupport::paintRootBackground(x.display(), [&](int, int) { return colour; }));
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return (app.grabClient(0, 0, 1, 1).at(0, 0) & 0xffffff) == colour; }, 3000))
        << std::hex << colour;
  }
  EXPECT_TRUE(app.running());
  EXPECT_EQ(1u, countOf(readFile(err), kWaylandNotice));
}

// A fontconfig setup that knows only the families given (and their directories' neighbours).
std::string fontConfig(const std::string& name, const std::vector<std::string>& families) {
  std::string path = binaryPath(name + ".conf");
  std::ofstream conf(path);
  conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  for (const std::string& family : families) {
    FILE* f = popen(("fc-list -f '%{file}\\n' '" + family + "' | head -n 1").c_str(), "r");
    char file[1024] = {};
    if (f && fgets(file, sizeof file, f)) {
      std::string dir(file);
      dir = dir.substr(0, dir.rfind('/'));
      conf << "  <dir>" << dir << "</dir>\n";
    }
    if (f) pclose(f);
  }
  conf << "  <cachedir>" << binaryPath(name + "-cache") << "</cachedir>\n</fontconfig>\n";
  return path;
}

TEST(DesktopIdentity, WithoutTheIpaGothicsAnotherJapaneseGothicOrOneLineNamingThePackage) {
  if (!testsupport::haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  if (system("fc-list -q 'VL PGothic'") != 0) GTEST_SKIP() << "fonts-vlgothic is not installed";
  const char* const kLine = "install the package fonts-ipafont-gothic";
  struct Case {
    const char* name;
    std::vector<std::string> families;
    size_t lines;
  } cases[] = {
      {"fonts-vl-only", {"DejaVu Sans", "VL PGothic"}, 0},
      {"fonts-no-japanese", {"DejaVu Sans"}, 1},
  };
  for (const Case& c : cases) {
    testsupport::XvfbSession x(smallScreen());
    ASSERT_TRUE(x.ok()) << x.error();
    std::string err = binaryPath(std::string("e2e-") + c.name + "-stderr.txt");
    MagnifierApp app(x, "FONTCONFIG_FILE=" + fontConfig(c.name, c.families), "2>" + err);
    ASSERT_TRUE(app.started()) << c.name;
    EXPECT_EQ(c.lines, countOf(readFile(err), kLine)) << c.name << ":\n" << readFile(err);
  }
}

}  // namespace
}  // namespace e2e
