// Painting: graphic controls on their parent's surface, the form's background erase, message
// handlers by number.
#include <QImage>
#include <QWidget>
#include <cstdint>

#include "VclTestSupport.h"
#include "platform/SimDesktop.h"
#include "support/BlitBox.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/VclPrivate.h"
#include "vcl/qt/TestHooks.h"

namespace {

// Gives neighbouring pixels different colours, so a shifted or swapped picture shows up as
// mismatches. For example (2, 1) gives 74 << 16 | 11 << 8 | 3 = 0x4A0B03. From x = 7 on, the red
// part exceeds a byte (7 * 37 = 259), and the mask drops the excess.
std::uint32_t patternAt(int x, int y) {
  return static_cast<std::uint32_t>((x * 37) << 16 | (y * 11) << 8 | (x ^ y)) & 0xFFFFFF;
}

using testsupport::BlitBox;

// Counts the pixels of img's block (x, y, w, h) that differ from expected(x, y).
template <class F>
int mismatches(const QImage& img, int x0, int y0, int w, int h, F expected) {
  // expected gets coordinates within the block, not within the image, so the same pattern function
  // serves wherever the control sits. Alpha is masked off on the image's side, so expected must
  // return plain 0xRRGGBB.
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((img.pixel(x0 + x, y0 + y) & 0xFFFFFF) != expected(x, y)) ++bad;
  return bad;
}

// Each test starts with a 100 x 80 form already shown and a 40 x 30 box at (10, 5) painted with
// the plain pattern. Paints made during SetUp are counted too, so tests reset box->paints before
// they count.
class GraphicPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    form = vcltest::newShownForm(100, 80);
    box = new BlitBox(form, patternAt);
    box->SetBounds(10, 5, 40, 30);
    box->SetParent(form);
    // The argument is XORed into the pattern, as the later expectations show, so 0 leaves
    // patternAt's colours unchanged.
    box->drawPattern(0);
    vcltest::pumpEvents(30);
  }
  void TearDown() override { delete form; }
  TForm* form = nullptr;
  BlitBox* box = nullptr;
};

TEST_F(GraphicPaint, APaintEventPaintsTheControlAtItsPlaceOnTheFormsErasedBackground) {
  box->paints = 0;
  // repaint() paints before it returns, so the count can be checked without running the event
  // loop.
  vcl::qt::widgetOf(form)->repaint();
  EXPECT_EQ(box->paints, 1);
  QImage shown = vcltest::shownPixels(vcl::qt::widgetOf(form));
  EXPECT_EQ(mismatches(shown, 10, 5, 40, 30, patternAt), 0);
  auto face = [](int, int) { return 0xF0F0F0u; };  // clBtnFace, filled by WM_ERASEBKGND
  // The box covers x 10 to 49 and y 5 to 34. The strip above it and the area to its right must
  // hold only the background.
  EXPECT_EQ(mismatches(shown, 0, 0, 100, 5, face), 0);
  EXPECT_EQ(mismatches(shown, 50, 5, 50, 75, face), 0);
}

TEST_F(GraphicPaint, APaintTheProgramCallsReachesTheScreenAtOnceWithoutRenderingTwice) {
  box->drawPattern(0x00FF00);
  box->paints = 0;
  // A reference to the live counters: host.blitsShown read after Paint() is the new value, so the
  // old one has to be copied first.
  const auto& host = vcl::qt::hostCountsOf(form);
  int shownBefore = host.blitsShown;
  box->Paint();  // outside any paint event, as after a refresh
  EXPECT_EQ(box->paints, 1);
  EXPECT_EQ(host.blitsShown, shownBefore + 1);
  QImage shown = vcltest::shownPixels(vcl::qt::widgetOf(form));
  EXPECT_EQ(
      mismatches(shown, 10, 5, 40, 30, [](int x, int y) { return patternAt(x, y) ^ 0x00FF00u; }),
      0);
  // A repaint left pending by Paint() would run here and raise the count to 2.
  vcltest::pumpEvents(20);
  EXPECT_EQ(box->paints, 1);  // nothing asked for another paint
}

TEST_F(GraphicPaint, AColourChangeRepaintsThroughTheEventLoop) {
  box->paints = 0;
  box->SetColor(clRed);
  // Still 0, because the colour change only asks for a paint; the event loop delivers it.
  EXPECT_EQ(box->paints, 0);
  vcltest::pumpEvents(30);
  EXPECT_EQ(box->paints, 1);
  box->SetColor(clRed);  // unchanged
  vcltest::pumpEvents(30);
  EXPECT_EQ(box->paints, 1);
}

TEST_F(GraphicPaint, AHiddenControlIsNotPaintedAndItsCanvasLeavesNoObjectBehind) {
  // Taken after SetUp has already painted the box, so whatever the first paint keeps is in the
  // count. Hiding, showing and painting again must end at the same number.
  int before = vcltest::liveGdiObjects();
  box->SetVisible(false);
  box->paints = 0;
  vcl::qt::widgetOf(form)->repaint();
  EXPECT_EQ(box->paints, 0);
  box->SetVisible(true);
  vcl::qt::widgetOf(form)->repaint();
  EXPECT_EQ(box->paints, 1);
  EXPECT_EQ(vcltest::liveGdiObjects(), before);
}

// ---- the form's messages --------------------------------------------------------------------

// A paint the program calls itself goes straight into the window through the simulated
// desktop, cut by the child windows above it (a button on its panel, a panel stacked over its
// panel); a paint of the toolkit afterwards shows the same picture.
TEST(DirectPuts, APaintOutsideAPaintEventIsPutIntoTheWindowWhereNothingCoversIt) {
  // The cast holds because main installs a SimDesktop before the tests run.
  auto& sim = static_cast<platform::SimDesktop&>(platform::platformDesktop());
  TForm* form = vcltest::newShownForm(200, 120);
  auto* panel = new TPanel(form);
  panel->SetBounds(10, 10, 150, 90);
  panel->SetParent(form);
  auto* button = new TButton(form);
  button->SetBounds(60, 20, 75, 25);
  button->SetParent(panel);
  auto* box = new BlitBox(form, patternAt);
  box->SetBounds(50, 10, 60, 40);  // partly under the button
  box->SetParent(panel);
  auto* over = new TPanel(form);  // a sibling of the panel, stacked above it
  over->SetBounds(55, 50, 10, 20);
  over->SetParent(form);
  box->drawPattern(0);
  // Gets the plain pattern onto the screen first, so that the picture saved below also holds the
  // button and the sibling panel as they look over the box.
  box->Repaint();
  vcltest::pumpEvents(30);
  const auto& host = vcl::qt::hostCountsOf(panel);
  // Both counters are copied here; one Paint() must then add exactly one to each, showing that the
  // picture went through the simulated desktop in a single put.
  const int direct = host.directPuts, puts = sim.putCount();
  const QImage before = vcltest::shownPixels(vcl::qt::widgetOf(panel));

  box->drawPattern(0x00FF00);
  box->Paint();
  EXPECT_EQ(host.directPuts, direct + 1);
  EXPECT_EQ(sim.putCount(), puts + 1);
  // Panel coordinates of what covers the box: the button, and the sibling panel at (45, 40).
  auto covered = [](int px, int py) {
    return (px >= 60 && px < 135 && py >= 20 && py < 45) ||
           (px >= 45 && px < 55 && py >= 40 && py < 60);
  };
  // Box coordinates become panel coordinates by adding the box's position (50, 10). Covered pixels
  // must keep what was there before, the others show the new pattern.
  auto expected = [&](int x, int y) {
    int px = x + 50, py = y + 10;
    return covered(px, py) ? before.pixel(px, py) & 0xFFFFFFu : patternAt(x, y) ^ 0x00FF00u;
  };
  // Checks the test's own geometry. The button overlaps the box by 50 x 25 and the sibling by 5 x
  // 10; the two do not overlap each other, so 1300 pixels are covered. With none covered, the
  // clipping would go untested.
  int coveredPixels = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) coveredPixels += covered(x + 50, y + 10);
  EXPECT_EQ(coveredPixels, 50 * 25 + 5 * 10);
  EXPECT_EQ(mismatches(vcltest::shownPixels(vcl::qt::widgetOf(panel)), 50, 10, 60, 40, expected),
            0);

  // After the toolkit's own paint no put is left unsynced, so shownPixels now reads only the
  // toolkit's picture, which must match the one put directly.
  vcl::qt::widgetOf(panel)->repaint();
  EXPECT_TRUE(vcl::qt::unsyncedPutRegion(vcl::qt::widgetOf(form)).isEmpty());
  EXPECT_EQ(mismatches(vcltest::shownPixels(vcl::qt::widgetOf(panel)), 50, 10, 60, 40, expected),
            0);

  // The next put follows what moved or hid since: the button is gone, the sibling panel now
  // covers (75, 40) of the panel.
  button->SetVisible(false);
  // From (85, 50) on the form, less the panel's (10, 10), comes (75, 40) on the panel. The sibling
  // now hides a 10 x 10 piece of the box, since the box ends at y = 50.
  over->SetBounds(85, 50, 10, 20);
  vcltest::pumpEvents(30);
  // Saved after the move has been painted and before the new pattern is drawn, so it holds the
  // sibling's pixels at its new place.
  const QImage later = vcltest::shownPixels(vcl::qt::widgetOf(panel));
  box->drawPattern(0x0000FF);
  box->Paint();
  EXPECT_EQ(host.directPuts, direct + 2);
  auto movedOver = [&](int x, int y) {
    int px = x + 50, py = y + 10;
    return px >= 75 && px < 85 && py >= 40 && py < 60 ? later.pixel(px, py) & 0xFFFFFFu
                                                      : patternAt(x, y) ^ 0x0000FFu;
  };
  EXPECT_EQ(mismatches(vcltest::shownPixels(vcl::qt::widgetOf(panel)), 50, 10, 60, 40, movedOver),
            0);
  delete form;
}

// Records the messages that its map routes to handlers, and can suppress the background erase.
// Messages without an entry go on to TForm.
class MessageForm : public TForm {
 public:
  using TForm::TForm;
  bool eraseHandled = false;
  int erases = 0;
  std::vector<TMessage> moves;
  std::vector<TMessage> users;

  void WMEraseBkgnd(TWMEraseBkgnd& m) {
    ++erases;
    if (eraseHandled) {
      // Returns without filling, so whatever the window showed before stays.
      m.Result = 0;
      return;
    }
    // TForm's Dispatch is named explicitly, because the form's own one would find this handler
    // again and recurse.
    TForm::Dispatch(&m);  // the default: fill with Color
  }
  void WMMove(TWMMove& m) { moves.push_back(m); }
  void WMUser(TMessage& m) {
    users.push_back(m);
    // A distinct result, so the test can see that the handler's answer gets back to the sender.
    m.Result = 42;
  }

  BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_ERASEBKGND, TWMEraseBkgnd, WMEraseBkgnd)
    VCL_MESSAGE_HANDLER(WM_MOVE, TWMMove, WMMove)
    VCL_MESSAGE_HANDLER(WM_USER + 1, TMessage, WMUser)
  END_MESSAGE_MAP(TForm)
};

TEST(FormMessages, HandlersAreFoundByNumberAndTheRestGoesToTheDefault) {
  MessageForm form(nullptr);
  HWND hwnd = form.GetHandle();
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 5, 6), 42);
  ASSERT_EQ(form.users.size(), 1u);
  EXPECT_EQ(form.users[0].Msg, WM_USER + 1);
  EXPECT_EQ(form.users[0].WParam, 5u);
  EXPECT_EQ(form.users[0].LParam, 6);
  // Perform must reach the same handler as a message sent to the window handle.
  EXPECT_EQ(form.Perform(WM_USER + 1, 7, 8), 42);
  EXPECT_EQ(form.users.size(), 2u);
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 2, 0, 0), 0);  // nobody's: DefWindowProcA
  EXPECT_EQ(form.users.size(), 2u);
}

// Display changes reach top-level windows only, as the system broadcasts them.
TEST(FormMessages, DisplayChangesReachTheFormAndNotItsChildren) {
  struct Watched : TPanel {
    using TPanel::TPanel;
    int displayChanges = 0;
    // Counts ahead of the dispatch, so a message is noticed even though the panel has no handler
    // for it.
    void WndProc(TMessage& m) override {
      if (m.Msg == WM_DISPLAYCHANGE) ++displayChanges;
      TPanel::WndProc(m);
    }
  };
  struct DisplayForm : TForm {
    using TForm::TForm;
    std::vector<TMessage> changes;
    void WMDisplayChange(TWMDisplayChange& m) { changes.push_back(m); }
    BEGIN_MESSAGE_MAP
      VCL_MESSAGE_HANDLER(WM_DISPLAYCHANGE, TWMDisplayChange, WMDisplayChange)
    END_MESSAGE_MAP(TForm)
  };
  DisplayForm form(nullptr);
  auto* panel = new Watched(&form);
  panel->SetParent(&form);
  // The panel needs a window of its own, or its count of zero would prove nothing.
  panel->HandleNeeded();
  static_cast<platform::SimDesktop&>(platform::platformDesktop()).announceDisplayChange();
  ASSERT_EQ(form.changes.size(), 1u);
  EXPECT_EQ(form.changes[0].WParam, 32u);
  EXPECT_EQ(panel->displayChanges, 0);
}

TEST(FormMessages, EraseBackgroundResultZeroFillsNothing) {
  struct Case {
    bool handled;
    COLORREF expected;  // what the client area shows after the second paint
  };
  for (Case c : {Case{false, RGB(0, 0, 255)}, Case{true, RGB(255, 0, 0)}}) {
    SCOPED_TRACE(c.handled ? "handled, result 0" : "default");
    auto* form = new MessageForm(nullptr);
    form->SetClientWidth(60);
    form->SetClientHeight(40);
    form->SetColor(clRed);
    form->Show();
    vcltest::pumpEvents(30);
    // Set only after the first paint has filled the window with red. In the handled case that red
    // must survive the change to blue, while the default case fills with blue.
    form->eraseHandled = c.handled;
    form->SetColor(clBlue);
    int erasesBefore = form->erases;
    vcl::qt::widgetOf(form)->repaint();
    EXPECT_EQ(form->erases, erasesBefore + 1);
    QImage shown = vcltest::shownPixels(vcl::qt::widgetOf(form));
    // COLORREF keeps red in its lowest byte and QImage in its third, so the colour is rebuilt:
    // RGB(255, 0, 0) is 0x0000FF as a COLORREF and becomes 0xFF0000.
    std::uint32_t rgb =
        GetRValue(c.expected) << 16 | GetGValue(c.expected) << 8 | GetBValue(c.expected);
    EXPECT_EQ(mismatches(shown, 0, 0, 60, 40, [&](int, int) { return rgb; }), 0);
    delete form;
  }
}

TEST(FormMessages, MovingTheWindowSendsWmMoveWithTheClientOriginInScreenCoordinates) {
  auto* form = new MessageForm(nullptr);
  form->SetClientWidth(60);
  form->SetClientHeight(40);
  form->Show();
  vcltest::pumpEvents(30);
  // Drops the moves recorded while the form was being shown.
  form->moves.clear();
  vcl::qt::widgetOf(form)->move(120, 70);
  vcltest::pumpEvents(30);
  ASSERT_FALSE(form->moves.empty());
  TPoint origin = form->GetClientOrigin();
  QPoint client = vcl::qt::widgetOf(form)->geometry().topLeft();  // inside the frame at (120, 70)
  EXPECT_EQ(origin, TPoint(client.x(), client.y()));  // one monitor at the root's origin
  EXPECT_EQ(vcl::qt::widgetOf(form)->frameGeometry().topLeft(), QPoint(120, 70));
  // WM_MOVE packs the client origin, x in the low word and y in the high word, whereas Left and
  // Top below follow the frame's corner.
  EXPECT_EQ(form->moves.back().LParam, MAKELPARAM(origin.X, origin.Y));
  EXPECT_EQ(form->GetLeft(), 120);
  EXPECT_EQ(form->GetTop(), 70);
  delete form;
}

}  // namespace
