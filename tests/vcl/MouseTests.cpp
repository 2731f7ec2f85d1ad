// Mouse input: routing to graphic controls, capture on a left press, the panel's mouse down,
// client origins.
#include <QEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "platform/SimDesktop.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/qt/TestHooks.h"

namespace {

// Sends Qt mouse events to widgets and compares, as text, which control heard them, in its own
// coordinates and with which buttons and keys. In the Mouse fixture the events go to the form's
// widget, and two overlapping MouseBox controls and the form's move handler write to one shared
// log, so its order shows the routing. The panel tests use forms of their own, one for presses and
// capture, one for the drawn caption. shiftText adds letters in the order of its table, so Ctrl,
// Shift and the right button always read SCR.
std::string shiftText(TShiftState s) {
  std::string out;
  const std::pair<TShiftStateItem, const char*> names[] = {
      {ssShift, "S"}, {ssAlt, "A"},    {ssCtrl, "C"},  {ssLeft, "L"},
      {ssRight, "R"}, {ssMiddle, "M"}, {ssDouble, "D"}};
  for (auto [item, name] : names)
    if (s.Contains(item)) out += name;
  return out;
}

// Logs the dynamic mouse handlers as "down L 10,10 [L]".
class MouseBox : public TPaintBox {
 public:
  MouseBox(TComponent* owner, std::vector<std::string>& log, std::string name)
      : TPaintBox(owner), m_log(log), m_name(std::move(name)) {}

 protected:
  // None of the three handlers calls the inherited one; the log entry is their whole effect.
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    m_log.push_back(m_name + " down " + button(b) + " " + at(x, y) + " [" + shiftText(s) + "]");
  }
  void MouseMove(TShiftState s, int x, int y) override {
    m_log.push_back(m_name + " move " + at(x, y) + " [" + shiftText(s) + "]");
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    m_log.push_back(m_name + " up " + button(b) + " " + at(x, y) + " [" + shiftText(s) + "]");
  }

 private:
  // Any button other than left and right is logged as M.
  static std::string button(TMouseButton b) { return b == mbLeft ? "L" : b == mbRight ? "R" : "M"; }
  static std::string at(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
  // A reference: the log must outlive the box. The fixture ensures this by deleting the form, and
  // the boxes with it, in TearDown.
  std::vector<std::string>& m_log;
  std::string m_name;
};

// lower covers x 10 to 60 and upper x 40 to 90, both y 10 to 60, so points with x from 40 to 60
// lie in both and belong to upper.
class Mouse : public ::testing::Test {
 protected:
  void SetUp() override {
    form = vcltest::newShownForm(200, 150);
    lower = new MouseBox(form, log, "lower");
    lower->SetBounds(10, 10, 50, 50);
    lower->SetParent(form);
    upper = new MouseBox(form, log, "upper");  // overlaps lower's right part, on top
    upper->SetBounds(40, 10, 50, 50);
    upper->SetParent(form);
    // Hears only the moves that go to neither box, so a "form move" entry means that no box took
    // it.
    form->OnMouseMove = [this](TObject*, TShiftState, int x, int y) {
      log.push_back("form move " + std::to_string(x) + "," + std::to_string(y));
    };
  }
  void TearDown() override { delete form; }
  // As in Qt, button is the one that changed and buttons are those held after the event: a press
  // names its button in both, a move passes NoButton, and a release no longer lists the button.
  void send(int type, QPoint p, int button, int buttons, int mods = 0) {
    vcltest::sendMouse(vcl::qt::widgetOf(form), type, p, button, buttons, mods);
  }
  TForm* form = nullptr;
  MouseBox* lower = nullptr;
  MouseBox* upper = nullptr;
  std::vector<std::string> log;
};

TEST_F(Mouse, ALeftPressCapturesUntilTheLeftButtonIsReleased) {
  send(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(GetCaptureControl(), lower);
  // Outside lower, but captured: the position is still given relative to lower's origin (10, 10),
  // so 190,140 becomes 180,130 and the next move becomes -40,-15.
  send(QEvent::MouseMove, {190, 140}, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseMove, {-30, -5}, Qt::NoButton, Qt::LeftButton);
  // Outside the 200x150 client area, and still delivered to lower. The shift state is empty
  // because the button is already up.
  send(QEvent::MouseButtonRelease, {250, 170}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  // The same point as the first move; without capture it now goes to the form.
  send(QEvent::MouseMove, {190, 140}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(log, (std::vector<std::string>{"lower down L 10,10 [L]", "lower move 180,130 [L]",
                                           "lower move -40,-15 [L]", "lower up L 240,160 []",
                                           "form move 190,140"}));
}

TEST_F(Mouse, OtherButtonsGoToTheControlUnderThePointerWithTheirShiftState) {
  // In the overlap, so upper gets it: 50 - 40 = 10 and 30 - 10 = 20.
  send(QEvent::MouseButtonPress, {50, 30}, Qt::RightButton, Qt::RightButton,
       Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  // The right button is still held, but it took no capture, so lower, under the pointer, gets this
  // move.
  send(QEvent::MouseMove, {20, 30}, Qt::NoButton, Qt::RightButton | Qt::MiddleButton,
       Qt::AltModifier);
  send(QEvent::MouseMove, {150, 100}, Qt::NoButton, Qt::RightButton);
  send(QEvent::MouseButtonRelease, {150, 100}, Qt::RightButton, Qt::NoButton);
  // A double click arrives as a mouse down with ssDouble in its shift state.
  send(QEvent::MouseButtonDblClick, {45, 15}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(log, (std::vector<std::string>{"upper down R 10,20 [SCR]", "lower move 10,20 [ARM]",
                                           "form move 150,100", "upper down L 5,5 [LD]"}));
}

TEST_F(Mouse, AHiddenControlGetsNoInput) {
  // With upper hidden, the same point falls to lower: 50 - 10 = 40 and 30 - 10 = 20.
  upper->SetVisible(false);
  send(QEvent::MouseButtonPress, {50, 30}, Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(log, (std::vector<std::string>{"lower down R 40,20 [R]"}));
}

TEST_F(Mouse, ClientOriginsAreScreenCoordinatesOfTheClientArea) {
  auto& sim = static_cast<platform::SimDesktop&>(platform::platformDesktop());
  // The primary monitor starts at root (300, 100): screen (0, 0) lies there.
  sim.setMonitors({{"L", {0, 0, 300, 800}}, {"P", {300, 100, 1200, 900}, true}});
  vcl::qt::widgetOf(form)->move(340, 150);  // the frame's top-left, in root coordinates
  // Gives the window system time to carry out the move before the geometry is read.
  vcltest::pumpEvents(20);
  // geometry() leaves out the window frame and frameGeometry() includes it, so the difference is
  // the frame's left and top thickness, whatever the window system draws.
  QPoint frame = vcl::qt::widgetOf(form)->geometry().topLeft() -
                 vcl::qt::widgetOf(form)->frameGeometry().topLeft();
  int fx = frame.x(), fy = frame.y();  // the window system's frame around the client area
  EXPECT_EQ(form->GetClientOrigin(), TPoint(40 + fx, 50 + fy));
  // The form's origin (40, 50) plus upper's position (40, 10).
  EXPECT_EQ(upper->GetClientOrigin(), TPoint(80 + fx, 60 + fy));
  EXPECT_EQ(upper->ClientToScreen(TPoint(1, 2)), TPoint(81 + fx, 62 + fy));
  EXPECT_EQ(upper->ScreenToClient(TPoint(81 + fx, 62 + fy)), TPoint(1, 2));
  EXPECT_EQ(form->GetLeft(), 40);  // a form's Left and Top are its frame's
  // The monitors belong to the shared desktop, not to this test, so a single one at the root
  // origin is put back for later tests.
  sim.setMonitors({{"P", {0, 0, 1920, 1080}, true}});
}

// ---- panels ---------------------------------------------------------------------------------

TEST(Panels, MouseDownOnTheBareAreaForAnyButtonAndNotOnAChild) {
  TForm* form = vcltest::newShownForm(224, 249);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(0, 156, 224, 93);
  auto* box = new TCheckBox(form);
  box->SetParent(panel);
  box->SetBounds(8, 8, 129, 17);
  std::vector<std::string> log;
  // The capture is read inside the handler, so it must already be set by the time OnMouseDown
  // runs.
  panel->OnMouseDown = [&](TObject* sender, TMouseButton b, TShiftState s, int x, int y) {
    EXPECT_EQ(sender, panel);
    bool captured = GetCaptureControl() == panel;
    // The button is logged as its number: 0 left, 1 right, 2 middle.
    log.push_back(std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                  shiftText(s) + (captured ? " captured" : ""));
    if (b == mbLeft) {
      // The handler may give up the capture during the press itself, and this must take effect at
      // once.
      ReleaseCapture();
      log.push_back(GetCaptureControl() ? "still captured" : "released");
    }
  };
  vcltest::pumpEvents(10);
  struct Press {
    Qt::MouseButton button;
    QWidget* target;
    QPoint at;
  };
  // Positions are relative to the target widget. The last press lands on the check box and must
  // leave no entry, so the log ends with the middle button.
  for (Press p : {Press{Qt::LeftButton, vcl::qt::widgetOf(panel), {180, 60}},
                  Press{Qt::RightButton, vcl::qt::widgetOf(panel), {5, 80}},
                  Press{Qt::MiddleButton, vcl::qt::widgetOf(panel), {100, 50}},
                  Press{Qt::LeftButton, vcl::qt::widgetOf(box), {5, 5}}}) {
    vcltest::sendMouse(p.target, QEvent::MouseButtonPress, p.at, p.button, p.button);
    vcltest::sendMouse(p.target, QEvent::MouseButtonRelease, p.at, p.button, Qt::NoButton);
  }
  EXPECT_EQ(
      log, (std::vector<std::string>{"0 180,60 L captured", "released", "1 5,80 R", "2 100,50 M"}));
  delete form;
}

TEST(Panels, CaptionIsCentredInTheFontsColour) {
  TForm* form = vcltest::newShownForm(120, 60);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(0, 0, 120, 60);
  // Bevel lines would count as caption pixels in the scan below.
  panel->SetBevelOuter(bvNone);
  panel->SetCaption("Panel2");
  form->GetFont()->Name = "IPAPGothic";
  form->GetFont()->Height = -12;
  // Called by hand after the font's fields are set, so that the panel draws with the new font.
  form->FontChanged();
  // Paints at once instead of waiting for the event loop.
  vcl::qt::widgetOf(panel)->repaint();
  QImage shown = vcltest::shownPixels(vcl::qt::widgetOf(panel));
  // Start values are inverted, so right stays below left if no caption pixel is found.
  int left = 1000, right = -1, top = 1000, bottom = -1;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) {
      // Drops the alpha byte; 0xF0F0F0 is the face colour, RGB(240, 240, 240).
      QRgb p = shown.pixel(x, y) & 0xFFFFFF;
      if (p == 0xF0F0F0) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
      EXPECT_LT(qGray(p), 240) << x << "," << y;  // dark text on the face colour
    }
  ASSERT_GE(right, left) << "no caption drawn";
  // Pixel columns run from 0 to 119, so their middle is 59.5, and rows 0 to 59 give 29.5. The
  // tolerance allows for glyphs that do not fill their cells evenly.
  EXPECT_NEAR((left + right) / 2.0, 59.5, 2.0);
  EXPECT_NEAR((top + bottom) / 2.0, 29.5, 3.0);
  EXPECT_GT(right - left, 25);  // six characters, not a dot
  delete form;
}

}  // namespace
