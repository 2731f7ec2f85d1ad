// Painting: graphic controls on their parent's surface, the form's background erase, message
// handlers by number.
#include <QImage>
#include <QWidget>
#include <cstdint>

#include "VclTestSupport.h"
#include "platform/SimDesktop.h"
#include "support/BlitBox.h"
#include "vcl/ExtCtrls.h"
#include "vcl/VclPrivate.h"

namespace {

std::uint32_t patternAt(int x, int y) {
  return static_cast<std::uint32_t>((x * 37) << 16 | (y * 11) << 8 | (x ^ y)) & 0xFFFFFF;
}

using testsupport::BlitBox;

// Counts the pixels of img's block (x, y, w, h) that differ from expected(x, y).
template <class F>
int mismatches(const QImage& img, int x0, int y0, int w, int h, F expected) {
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((img.pixel(x0 + x, y0 + y) & 0xFFFFFF) != expected(x, y)) ++bad;
  return bad;
}

class GraphicPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    form = vcltest::newShownForm(100, 80);
    box = new BlitBox(form, patternAt);
    box->SetBounds(10, 5, 40, 30);
    box->SetParent(form);
    box->drawPattern(0);
    vcltest::pumpEvents(30);
  }
  void TearDown() override { delete form; }
  TForm* form = nullptr;
  BlitBox* box = nullptr;
};

TEST_F(GraphicPaint, APaintEventPaintsTheControlAtItsPlaceOnTheFormsErasedBackground) {
  box->paints = 0;
  form->widget()->repaint();
  EXPECT_EQ(box->paints, 1);
  QImage shown = vcltest::shownPixels(form->widget());
  EXPECT_EQ(mismatches(shown, 10, 5, 40, 30, patternAt), 0);
  auto face = [](int, int) { return 0xF0F0F0u; };  // clBtnFace, filled by WM_ERASEBKGND
  EXPECT_EQ(mismatches(shown, 0, 0, 100, 5, face), 0);
  EXPECT_EQ(mismatches(shown, 50, 5, 50, 75, face), 0);
}

TEST_F(GraphicPaint, APaintTheProgramCallsReachesTheScreenAtOnceWithoutRenderingTwice) {
  box->drawPattern(0x00FF00);
  box->paints = 0;
  auto& host = TWinControlAccess::native(form).host;
  int shownBefore = host.blitsShown;
  box->Paint();  // outside any paint event, as after a refresh
  EXPECT_EQ(box->paints, 1);
  EXPECT_EQ(host.blitsShown, shownBefore + 1);
  QImage shown = vcltest::shownPixels(form->widget());
  EXPECT_EQ(
      mismatches(shown, 10, 5, 40, 30, [](int x, int y) { return patternAt(x, y) ^ 0x00FF00u; }),
      0);
  vcltest::pumpEvents(20);
  EXPECT_EQ(box->paints, 1);  // nothing asked for another paint
}

TEST_F(GraphicPaint, AColourChangeRepaintsThroughTheEventLoop) {
  box->paints = 0;
  box->SetColor(clRed);
  EXPECT_EQ(box->paints, 0);
  vcltest::pumpEvents(30);
  EXPECT_EQ(box->paints, 1);
  box->SetColor(clRed);  // unchanged
  vcltest::pumpEvents(30);
  EXPECT_EQ(box->paints, 1);
}

TEST_F(GraphicPaint, AHiddenControlIsNotPaintedAndItsCanvasLeavesNoObjectBehind) {
  int before = vcltest::liveGdiObjects();
  box->SetVisible(false);
  box->paints = 0;
  form->widget()->repaint();
  EXPECT_EQ(box->paints, 0);
  box->SetVisible(true);
  form->widget()->repaint();
  EXPECT_EQ(box->paints, 1);
  EXPECT_EQ(vcltest::liveGdiObjects(), before);
}

// ---- the form's messages --------------------------------------------------------------------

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
      m.Result = 0;
      return;
    }
    TForm::Dispatch(&m);  // the default: fill with Color
  }
  void WMMove(TWMMove& m) { moves.push_back(m); }
  void WMUser(TMessage& m) {
    users.push_back(m);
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
    form->eraseHandled = c.handled;
    form->SetColor(clBlue);
    int erasesBefore = form->erases;
    form->widget()->repaint();
    EXPECT_EQ(form->erases, erasesBefore + 1);
    QImage shown = vcltest::shownPixels(form->widget());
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
  form->moves.clear();
  form->widget()->move(120, 70);
  vcltest::pumpEvents(30);
  ASSERT_FALSE(form->moves.empty());
  TPoint origin = form->GetClientOrigin();
  QPoint client = form->widget()->geometry().topLeft();  // inside the frame at (120, 70)
  EXPECT_EQ(origin, TPoint(client.x(), client.y()));     // one monitor at the root's origin
  EXPECT_EQ(form->widget()->frameGeometry().topLeft(), QPoint(120, 70));
  EXPECT_EQ(form->moves.back().LParam, MAKELPARAM(origin.X, origin.Y));
  EXPECT_EQ(form->GetLeft(), 120);
  EXPECT_EQ(form->GetTop(), 70);
  delete form;
}

}  // namespace
