// The Windows magnifier.exe under Wine on a private Xvfb, in a fresh prefix per case: its
// window, the view of a known pattern on the root, the slider, following the pointer, drag
// panning, the copy, the window drag by the bottom panel, the Japanese captions, loupe mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "WineApp.h"

namespace {

using testsupport::Image;

// The known pattern: a colour from the screen point, distinct over 4096x4096.
std::uint32_t pattern(int x, int y) {
  return (static_cast<std::uint32_t>(x & 0xFFF) << 12 | static_cast<std::uint32_t>(y & 0xFFF)) &
         0x00FFFFFF;
}

constexpr int kScreenW = 1280;
constexpr int kScreenH = 1024;
constexpr int kViewW = 194;
constexpr int kViewH = 156;

// Client points of the layout.
constexpr int kSliderX = 194 + 15;
constexpr int kCheckBoxX = 8 + 20;
int checkBoxY(int index) { return 156 + 8 + 16 * index + 8; }  // CheckBox1..CheckBox5 rows
constexpr int kCopyX = 144 + 37, kCopyY = 156 + 8 + 12;
constexpr int kPanelBareX = 180, kPanelBareY = 156 + 60;

// A BMP file as Wine offers CF_BITMAP to X clients (image/bmp): 32 bits, rows bottom-up
// unless the height is negative.
bool readBmp(const std::string& file, Image& out) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  auto u32 = [&](size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
  };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  std::uint32_t offset = u32(10);
  auto width = static_cast<std::int32_t>(u32(18)), height = static_cast<std::int32_t>(u32(22));
  unsigned bits = b[28] | b[29] << 8;
  if (bits != 32 || width <= 0 || height == 0) return false;
  int rows = height < 0 ? -height : height;
  if (b.size() < offset + static_cast<size_t>(width) * rows * 4) return false;
  out = {width, rows, std::vector<std::uint32_t>(static_cast<size_t>(width) * rows)};
  for (int y = 0; y < rows; ++y) {
    int fileRow = height > 0 ? rows - 1 - y : y;
    for (int x = 0; x < width; ++x)
      out.pixels[static_cast<size_t>(y) * width + x] =
          u32(offset + (static_cast<size_t>(fileRow) * width + x) * 4) & 0xFFFFFF;
  }
  return true;
}

class WineE2e : public ::testing::Test {
 protected:
  void start(bool windowManager, const wine::Setup& setup = {}) {
    wine::Paths paths = wine::Paths::fromEnvironment();
    ASSERT_TRUE(paths.complete())
        << "MAGNIFIER_EXE, MAGNIFIER_PROBE and MAGNIFIER_WINE_FOLDER are set by the Windows "
           "build's test run";
    testsupport::XvfbOptions o;
    o.width = kScreenW;
    o.height = kScreenH;
    o.windowManager = windowManager;
    m_x = std::make_unique<testsupport::XvfbSession>(o);
    ASSERT_TRUE(m_x->ok()) << m_x->error();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : m_name)
      if (c == '/') c = '-';
    showPattern();
    m_app = std::make_unique<wine::WineApp>(*m_x, paths, m_name, setup);
    ASSERT_TRUE(m_app->started()) << m_app->error();
    if (windowManager) moveWindowTo(300, 200);
    m_client = m_app->client();
  }

  // The pattern as the root's background, tiled from the screen's (0, 0) by hsetroot.
  void showPattern() {
    Image img{kScreenW, kScreenH, std::vector<std::uint32_t>(kScreenW * kScreenH)};
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x) img.pixels[y * kScreenW + x] = pattern(x, y);
    // A file of each case's own: the cases run side by side.
    std::string file = testsupport::saveImage(img, "wine-pattern-" + m_name);
    ASSERT_EQ(0, m_x->run("hsetroot -root -tile '" + file + "' >/dev/null 2>&1"));
    std::string diff;
    testsupport::waitFor(
        [&] {
          Image corner = testsupport::grabRoot(m_x->display(), 0, 0, 4, 4);
          diff = testsupport::compareImage(corner, pattern, "wine-root-corner");
          return diff.empty();
        },
        5000);
    ASSERT_EQ("", diff);
  }

  // Under openbox the X window is the client area, at the place asked (static gravity).
  void moveWindowTo(int x, int y) {
    m_x->run("xdotool windowmove " + std::to_string(m_app->window()) + " " + std::to_string(x) +
             " " + std::to_string(y));
    testsupport::waitFor(
        [&] {
          wine::Rect r = m_app->xWindow();
          return r.x == x && r.y == y;
        },
        5000);
  }

  Image grabView() const {
    return testsupport::grabRoot(m_x->display(), m_client.x, m_client.y, m_viewW, m_viewH);
  }
  // Waits until the view shows the pattern from screen (sx, sy) magnified zoom times.
  std::string waitForPattern(int sx, int sy, int zoom, const std::string& what) {
    std::string diff;
    testsupport::waitFor(
        [&] {
          diff = testsupport::compareImage(
              grabView(), [&](int x, int y) { return pattern(sx + x / zoom, sy + y / zoom); },
              "wine-" + what);
          return diff.empty();
        },
        5000);
    return diff;
  }
  bool waitForCaption(const std::string& caption) {
    return testsupport::waitFor([&] { return m_app->caption() == caption; }, 5000);
  }
  void click(int clientX, int clientY) {
    m_x->run("xdotool mousemove " + std::to_string(m_client.x + clientX) + " " +
             std::to_string(m_client.y + clientY) + " sleep 0.2 click 1 sleep 0.2");
  }
  // A left drag between screen points with pauses, so that each step is seen.
  void drag(int fromX, int fromY, int toX, int toY, int steps = 4) {
    m_x->run("xdotool mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) +
             " sleep 0.2 mousedown 1 sleep 0.3");
    for (int i = 1; i <= steps; ++i) {
      int x = fromX + (toX - fromX) * i / steps, y = fromY + (toY - fromY) * i / steps;
      m_x->run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2");
    }
    m_x->run("xdotool sleep 0.3 mouseup 1 sleep 0.2");
  }
  wine::ProbeLine probeOf(const std::string& text) {
    for (const wine::ProbeLine& l : m_app->probe()) {
      auto t = l.find(l.at("kind") == "form" ? "caption" : "text");
      if (l.at("kind") == "font") continue;
      if (t != l.end() && t->second == text) return l;
    }
    return {};
  }
  wine::ProbeLine line(const std::string& kind) {
    for (const wine::ProbeLine& l : m_app->probe())
      if (l.at("kind") == kind) return l;
    return {};
  }
  wine::ProbeLine form() { return line("form"); }
  void screenshot(const std::string& name) {
    m_x->run("import -window root '" + std::string(MAGNIFIER_BINARY_DIR) + "/" + name + ".png'");
  }

  std::unique_ptr<testsupport::XvfbSession> m_x;
  std::unique_ptr<wine::WineApp> m_app;
  wine::Rect m_client;
  std::string m_name;
  int m_viewW = kViewW;  // the view's size at the prefix's DPI
  int m_viewH = kViewH;
};

TEST_F(WineE2e, ShowsTheScreensCornerTwiceThenTenTimesAndFollowsThePointer) {
  start(true);
  EXPECT_EQ("2倍", m_app->caption());
  EXPECT_EQ(224, m_client.width);
  EXPECT_EQ(249, m_client.height);
  // Pixels are pixels: the executable declares itself DPI-aware per monitor.
  wine::ProbeLine manifest = m_app->probeManifest();
  EXPECT_EQ("true/pm", manifest["dpiAware"]);
  EXPECT_EQ("PerMonitorV2,PerMonitor", manifest["dpiAwareness"]);
  wine::Rect x = m_app->xWindow();
  EXPECT_EQ(224, x.width);
  EXPECT_EQ(249, x.height);
  EXPECT_EQ("", waitForPattern(0, 0, 2, "start"));
  screenshot("wine-start");

  // A click in the slider's channel below the thumb gives it the focus (and a page step).
  click(kSliderX, 120);
  ASSERT_TRUE(testsupport::waitFor([&] { return m_app->caption() != "2倍"; }, 5000));
  m_x->run("xdotool key End");
  EXPECT_TRUE(waitForCaption("10倍")) << m_app->caption();
  EXPECT_EQ("", waitForPattern(0, 0, 10, "end"));

  click(kCheckBoxX, checkBoxY(3));  // "カーソル追従"
  m_x->run("xdotool mousemove 700 600");
  EXPECT_EQ("", waitForPattern(700, 600, 10, "follow-1"));
  m_x->run("xdotool mousemove 40 900");
  EXPECT_EQ("", waitForPattern(40, 900, 10, "follow-2"));
}

TEST_F(WineE2e, ADragPansTheViewAndTheCopyIsTheViewsPicture) {
  start(true);
  ASSERT_EQ("", waitForPattern(0, 0, 2, "before-drag"));
  // 41 left and 31 up at zoom 2: 20.5 and 15.5 round away from zero, so the position goes
  // 21 right and 16 down.
  drag(m_client.x + 150, m_client.y + 120, m_client.x + 109, m_client.y + 89);
  EXPECT_EQ("", waitForPattern(21, 16, 2, "drag"));

  click(kCopyX, kCopyY);  // "コピー"
  std::string targets;
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        targets = m_x->output("xclip -selection clipboard -t TARGETS -o 2>/dev/null");
        return targets.find("image/bmp") != std::string::npos;
      },
      5000))
      << targets;
  std::string file = std::string(MAGNIFIER_BINARY_DIR) + "/wine-clipboard.bmp";
  ASSERT_EQ(0, m_x->run("xclip -selection clipboard -t image/bmp -o > '" + file + "'"));
  Image copied;
  ASSERT_TRUE(readBmp(file, copied)) << file;
  ASSERT_EQ(kViewW, copied.width);
  ASSERT_EQ(kViewH, copied.height);
  EXPECT_EQ("",
            testsupport::compareImage(
                copied, [](int x, int y) { return pattern(21 + x / 2, 16 + y / 2); }, "wine-copy"));
  Image view = grabView();
  EXPECT_EQ("", testsupport::compareImage(
                    copied, [&](int x, int y) { return view.at(x, y); }, "wine-copy-vs-view"));
}

TEST_F(WineE2e, CaptionsRenderInAJapaneseFontAndLoupeModeLayersTheWindow) {
  start(true);
  struct Control {
    const char* text;
    const char* check;
  } const controls[] = {{"センター", "0"},       {"レイヤードウィンドウ", "1"},
                        {"マウスカーソル", "0"}, {"カーソル追従", "0"},
                        {"コピー", "0"},         {"ルーペモード", "0"}};
  for (const Control& c : controls) {
    wine::ProbeLine l = probeOf(c.text);
    ASSERT_FALSE(l.empty()) << "no control reads " << c.text;
    EXPECT_EQ("all", l["glyphs"]) << c.text << ": the font lacks some of its characters";
    EXPECT_EQ(c.check, l["check"]) << c.text;
  }
  // The prefix maps the layout's font to IPAPGothic (without it Wine falls back to another
  // Japanese font, IPAGothic here).
  EXPECT_EQ("IPAPGothic", line("font")["face"]);
  wine::ProbeLine f = form();
  EXPECT_EQ("0", f["layered"]);

  click(kCheckBoxX, checkBoxY(4));  // "ルーペモード"
  ASSERT_TRUE(testsupport::waitFor([&] { return form()["layered"] == "1"; }, 5000));
  f = form();
  EXPECT_EQ("255", f["alpha"]);
  EXPECT_EQ("2", f["flags"]);  // LWA_ALPHA alone
  // Layered windows are out of the capture (SRCCOPY without CAPTUREBLT): the switch is off.
  EXPECT_EQ("0", probeOf("レイヤードウィンドウ")["check"]);
  screenshot("wine-loupe");

  click(kCheckBoxX, checkBoxY(4));
  EXPECT_TRUE(testsupport::waitFor([&] { return form()["layered"] == "0"; }, 5000));
  EXPECT_EQ("0", probeOf("レイヤードウィンドウ")["check"]);
}

TEST_F(WineE2e, ACopyWhileTheClipboardIsHeldShowsTheErrorAndTheViewGoesOn) {
  start(true);
  ASSERT_EQ("", waitForPattern(0, 0, 2, "before-held-copy"));
  // Another program holds the clipboard open until told to let go.
  std::string held = m_app->prefix() + "/clipboard-held", until = m_app->prefix() + "/let-go";
  m_x->spawn(m_app->wineEnv() + " wine '" + wine::Paths::fromEnvironment().probe +
             "' hold-clipboard 'Z:" + held + "' 'Z:" + until + "' >/dev/null 2>&1");
  ASSERT_TRUE(testsupport::waitFor([&] { return m_x->run("test -e '" + held + "'") == 0; }, 20000));
  click(kCopyX, kCopyY);  // "コピー"
  wine::ProbeLine dialog;
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        dialog = line("dialog");
        return !dialog.empty();
      },
      10000));
  EXPECT_EQ("クリップボードを開くことができません", dialog["text"]);
  // The message box is on the screen, an X window of its own.
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        return !m_x->output("xdotool search --onlyvisible --name '^" + dialog["title"] +
                            "$' 2>/dev/null")
                    .empty();
      },
      10000))
      << "no window named " << dialog["title"];
  screenshot("wine-clipboard-error");
  m_x->run("touch '" + until + "'");
  m_x->run("xdotool key Return");  // the message box has the focus; OK closes it
  EXPECT_TRUE(testsupport::waitFor([&] { return line("dialog").empty(); }, 10000));
  EXPECT_EQ("", waitForPattern(0, 0, 2, "after-held-copy"));
}

// The window at the prefix's DPI: the stored layout scaled by the component library's rules,
// worked out by hand (see the main window's scale test), in the form's client coordinates.
struct DpiCase {
  int dpi;
  int clientW, clientH, font, thumb, viewW, viewH;
  struct Control {
    const char* text;
    wine::Rect rect;  // a box's or the button's height: at least this
  } controls[8];
};

void PrintTo(const DpiCase& c, std::ostream* os) { *os << c.dpi << " dpi"; }

const DpiCase kDpiCases[] = {
    {96,
     224,
     249,
     -12,
     20,
     194,
     156,
     {{"センター", {8, 164, 129, 17}},
      {"レイヤードウィンドウ", {8, 180, 129, 17}},
      {"マウスカーソル", {8, 196, 129, 17}},
      {"カーソル追従", {8, 212, 129, 17}},
      {"ルーペモード", {8, 228, 129, 17}},
      {"コピー", {144, 164, 75, 25}},
      {"Panel2", {194, 0, 30, 156}},
      {"", {194, 0, 30, 156}}}},
    {144,
     336,
     374,
     -18,
     30,
     291,
     234,
     {{"センター", {12, 246, 194, 26}},
      {"レイヤードウィンドウ", {12, 270, 194, 26}},
      {"マウスカーソル", {12, 294, 194, 26}},
      {"カーソル追従", {12, 318, 194, 26}},
      {"ルーペモード", {12, 342, 194, 26}},
      {"コピー", {216, 246, 113, 38}},
      {"Panel2", {291, 0, 45, 234}},
      {"", {291, 0, 45, 234}}}},
    {192,
     448,
     498,
     -24,
     40,
     388,
     312,
     {{"センター", {16, 328, 258, 34}},
      {"レイヤードウィンドウ", {16, 360, 258, 34}},
      {"マウスカーソル", {16, 392, 258, 34}},
      {"カーソル追従", {16, 424, 258, 34}},
      {"ルーペモード", {16, 456, 258, 34}},
      {"コピー", {288, 328, 150, 50}},
      {"Panel2", {388, 0, 60, 312}},
      {"", {388, 0, 60, 312}}}},
};

class WineDpi : public WineE2e, public ::testing::WithParamInterface<DpiCase> {
 protected:
  // The prefix's DPI, where Wine reads it (the user's and the display's).
  static wine::Setup dpiSetup(int dpi) {
    wine::Setup setup;
    const std::string value = " /v LogPixels /t REG_DWORD /d " + std::to_string(dpi);
    setup.registry = {
        "'HKCU\\Control Panel\\Desktop'" + value,
        "'HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts'" + value};
    return setup;
  }
  // The probe's line of the control that reads text (the slider: the one of its class).
  wine::ProbeLine controlOf(const std::vector<wine::ProbeLine>& lines, const std::string& text) {
    for (const wine::ProbeLine& l : lines) {
      if (l.at("kind") != "control") continue;
      if (text.empty() ? l.at("class") == "msctls_trackbar32"
                       : l.count("text") && l.at("text") == text)
        return l;
    }
    return {};
  }
  static wine::Rect rectOf(const std::string& text) {
    wine::Rect r;
    std::sscanf(text.c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height);
    return r;
  }
  // The clipboard's picture as another Windows program of the prefix reads it.
  bool readClipboard(const std::string& name, Image& out) {
    std::string file = m_app->prefix() + "/" + name + ".bmp";
    m_x->run("rm -f '" + file + "'");
    if (m_x->run(m_app->wineEnv() + " wine '" + wine::Paths::fromEnvironment().probe +
                 "' read-clipboard 'Z:" + file + "' >/dev/null 2>&1") != 0)
      return false;
    return readBmp(file, out);
  }
  // Gives the clipboard to another program (xclip holds a text until someone takes it).
  void takeClipboardAway() {
    m_x->run("printf away | xclip -selection clipboard -i >/dev/null 2>&1");
    testsupport::waitFor(
        [&] {
          return m_x->output("xclip -selection clipboard -t TARGETS -o 2>/dev/null")
                     .find("image/bmp") == std::string::npos;
        },
        5000);
  }
};

TEST_P(WineDpi, TheWindowIsLaidOutAtThePrefixsDpiAndTheViewStaysInScreenPixels) {
  const DpiCase& c = GetParam();
  m_viewW = c.viewW;
  m_viewH = c.viewH;
  start(true, dpiSetup(c.dpi));
  EXPECT_EQ(c.clientW, m_client.width);
  EXPECT_EQ(c.clientH, m_client.height);
  std::vector<wine::ProbeLine> lines = m_app->probe(c.font);
  for (const DpiCase::Control& want : c.controls) {
    SCOPED_TRACE(want.text);
    wine::ProbeLine l = controlOf(lines, want.text);
    ASSERT_FALSE(l.empty());
    wine::Rect got = rectOf(l["rect"]);
    EXPECT_EQ(want.rect.x, got.x);
    EXPECT_EQ(want.rect.y, got.y);
    EXPECT_EQ(want.rect.width, got.width);
    EXPECT_EQ(want.rect.height, got.height);
    if (l["class"] == "Button") {
      // The caption whole: its text in the scaled font fits the control, beside a check box's
      // box (as wide as the control is high, at most).
      wine::Rect extent = rectOf(l["extent"] + ",0,0");
      bool box = want.text != std::string("コピー");
      EXPECT_LE(extent.y, got.height);
      EXPECT_GE(extent.y, -c.font);
      EXPECT_LE(extent.x + (box ? got.height : 0), got.width);
      EXPECT_EQ("all", l["glyphs"]);
    }
  }
  EXPECT_EQ(std::to_string(c.thumb), controlOf(lines, "")["thumb"]);
  EXPECT_EQ("", waitForPattern(0, 0, 2, "dpi-" + std::to_string(c.dpi)));
  screenshot("wine-dpi-" + std::to_string(c.dpi));

  // Enter on the focused button copies the view, and so does Space.
  const wine::ProbeLine copy = controlOf(lines, "コピー");
  wine::Rect b = rectOf(copy.at("rect"));
  click(b.x + b.width / 2, b.y + b.height / 2);  // gives it the focus (and copies)
  for (const char* key : {"Return", "space"}) {
    SCOPED_TRACE(key);
    takeClipboardAway();
    m_x->run(std::string("xdotool key ") + key);
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
          return m_x->output("xclip -selection clipboard -t TARGETS -o 2>/dev/null")
                     .find("image/bmp") != std::string::npos;
        },
        5000));
    Image copied;
    ASSERT_TRUE(readClipboard(std::string("dpi-copy-") + key, copied));
    ASSERT_EQ(c.viewW, copied.width);
    ASSERT_EQ(c.viewH, copied.height);
    EXPECT_EQ("", testsupport::compareImage(
                      copied, [](int x, int y) { return pattern(x / 2, y / 2); },
                      "wine-dpi-copy-" + std::to_string(c.dpi)));
  }
}

INSTANTIATE_TEST_SUITE_P(Prefix, WineDpi, ::testing::ValuesIn(kDpiCases),
                         [](const auto& p) { return std::to_string(p.param.dpi); });

class WineMove : public WineE2e, public ::testing::WithParamInterface<bool> {};

TEST_P(WineMove, APressOnTheBottomPanelMovesTheWindowByThePointersWay) {
  start(GetParam());
  wine::Rect before = m_app->xWindow();
  drag(m_client.x + kPanelBareX, m_client.y + kPanelBareY, m_client.x + kPanelBareX + 150,
       m_client.y + kPanelBareY + 80, 5);
  wine::Rect after;
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        after = m_app->xWindow();
        return after.x == before.x + 150 && after.y == before.y + 80;
      },
      5000))
      << "from (" << before.x << "," << before.y << ") to (" << after.x << "," << after.y << ")";
  wine::Rect c = m_app->client();
  EXPECT_EQ(m_client.x + 150, c.x);
  EXPECT_EQ(m_client.y + 80, c.y);
  screenshot(GetParam() ? "wine-move-openbox" : "wine-move-bare");

  // The timer ticks on inside the system's move loop: while the button is held, a new root
  // background reaches the view (the window is clear of the screen's corner by now).
  // The client area's place while the move goes on: the X window's, which the window system
  // moves (Wine tells the program at the end), plus where the client lies in it.
  wine::Rect x = m_app->xWindow();
  int dx = c.x - x.x, dy = c.y - x.y;
  m_client = c;
  std::string x0 = std::to_string(c.x + kPanelBareX), y0 = std::to_string(c.y + kPanelBareY);
  m_x->run("xdotool mousemove " + x0 + " " + y0 + " sleep 0.2 mousedown 1 sleep 0.3 mousemove " +
           std::to_string(c.x + kPanelBareX + 20) + " " + y0 + " sleep 0.3");
  m_x->run("hsetroot -solid '#123456' >/dev/null 2>&1");
  std::string diff;
  bool seen = testsupport::waitFor(
      [&] {
        wine::Rect now = m_app->xWindow();
        m_client.x = now.x + dx;
        m_client.y = now.y + dy;
        diff = testsupport::compareImage(
            grabView(), [](int, int) { return 0x123456u; }, "wine-move-tick");
        return diff.empty();
      },
      5000);
  m_x->run("xdotool mouseup 1");
  EXPECT_TRUE(seen) << diff;
}

INSTANTIATE_TEST_SUITE_P(WindowManager, WineMove, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "openbox" : "none"; });

}  // namespace
