// Check box notifications: OnClick after every change of state, from the user or from code.
#include <QCheckBox>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/qt/TestHooks.h"

namespace {

class CheckBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    form = vcltest::newShownForm(200, 100);
    for (int i = 0; i < 3; ++i) {
      auto* box = new TCheckBox(form);
      box->SetParent(form);
      box->SetBounds(8, 8 + 20 * i, 129, 17);
      box->SetCaption("box" + std::to_string(i));
      box->OnClick = [this, i, box](TObject* sender) {
        EXPECT_EQ(sender, box);
        log.push_back("click" + std::to_string(i) + (box->GetChecked() ? " on" : " off"));
      };
      boxes.push_back(box);
    }
    vcltest::pumpEvents(10);
  }
  void TearDown() override { delete form; }

  QCheckBox* qbox(int i) { return static_cast<QCheckBox*>(vcl::qt::widgetOf(boxes[i])); }
  // The check mark's square, where a click surely toggles the box.
  QPoint indicator(int i) {
    QStyleOptionButton option;
    option.initFrom(qbox(i));
    option.text = qbox(i)->text();
    return qbox(i)
        ->style()
        ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, qbox(i))
        .center();
  }
  void click(int i) { QTest::mouseClick(qbox(i), Qt::LeftButton, Qt::NoModifier, indicator(i)); }

  TForm* form = nullptr;
  std::vector<TCheckBox*> boxes;
  std::vector<std::string> log;
};

TEST_F(CheckBoxes, EveryKindOfChangeNotifiesOnceAndUnchangedWritesNotNotify) {
  struct Step {
    const char* what;
    std::vector<std::string> expected;  // the log after this step
  };
  auto userClick = [this] { click(0); };
  auto spaceKey = [this] {
    qbox(0)->setFocus();
    QTest::keyClick(qbox(0), Qt::Key_Space);
  };
  const std::vector<std::pair<Step, std::function<void()>>> steps = {
      {{"user click", {"click0 on"}}, userClick},
      {{"space key", {"click0 on", "click0 off"}}, spaceKey},
      {{"Checked := false (unchanged)", {"click0 on", "click0 off"}},
       [this] { boxes[0]->SetChecked(false); }},
      {{"Checked := true", {"click0 on", "click0 off", "click0 on"}},
       [this] { boxes[0]->SetChecked(true); }},
      {{"State := cbChecked (unchanged)", {"click0 on", "click0 off", "click0 on"}},
       [this] { boxes[0]->SetState(cbChecked); }},
      {{"State := cbGrayed", {"click0 on", "click0 off", "click0 on", "click0 off"}},
       [this] { boxes[0]->SetState(cbGrayed); }},
      {{"user click from grayed",
        {"click0 on", "click0 off", "click0 on", "click0 off", "click0 on"}},
       userClick},
  };
  for (const auto& [step, action] : steps) {
    SCOPED_TRACE(step.what);
    action();
    EXPECT_EQ(log, step.expected);
  }
  EXPECT_EQ(qbox(0)->checkState(), Qt::Checked);
  EXPECT_EQ(boxes[0]->GetState(), cbChecked);
}

TEST_F(CheckBoxes, CodeWritesNotifySynchronouslyAndNestInsideHandlers) {
  // Box 0's handler clears box 1 by code and then reads it: the nested click has run.
  boxes[0]->OnClick = [this](TObject*) {
    log.push_back("enter0");
    boxes[1]->SetChecked(false);
    log.push_back(std::string("leave0, box1 ") + (boxes[1]->GetChecked() ? "on" : "off"));
  };
  boxes[1]->SetChecked(true);
  log.clear();
  click(0);
  EXPECT_EQ(log, (std::vector<std::string>{"enter0", "click1 off", "leave0, box1 off"}));
  log.clear();
  click(0);  // box 1 is off already: no nested click
  EXPECT_EQ(log, (std::vector<std::string>{"enter0", "leave0, box1 off"}));
}

TEST_F(CheckBoxes, AHandlerThatRaisesReachesTheErrorDialogAndTheBoxKeepsItsState) {
  vcltest::CaughtExceptions caught;
  boxes[2]->OnClick = [](TObject*) { throw EIntOverflow(); };
  click(2);
  EXPECT_EQ(caught.messages, (std::vector<std::string>{"Integer overflow"}));
  EXPECT_TRUE(boxes[2]->GetChecked());
  // From code, the error goes to the code that wrote the state.
  EXPECT_THROW(boxes[2]->SetChecked(false), EIntOverflow);
  EXPECT_FALSE(boxes[2]->GetChecked());
}

// As the system's check box, it covers its whole area in its colour (what lies under it, a
// panel's caption for one, does not show through).
TEST(CheckBoxLook, FillsItsBoundsWithItsColour) {
  TForm* form = vcltest::newShownForm(200, 40);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(0, 0, 200, 40);
  panel->SetCaption("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
  auto* box = new TCheckBox(form);
  box->SetParent(panel);
  box->SetBounds(0, 10, 200, 20);
  box->SetColor(clRed);
  vcl::qt::widgetOf(form)->repaint();
  QImage shown = vcltest::shownPixels(vcl::qt::widgetOf(box));
  int notRed = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 100; x < 200; ++x)  // right of the (empty) caption
      if ((shown.pixel(x, y) & 0xFFFFFF) != 0xFF0000) ++notRed;
  EXPECT_EQ(notRed, 0);
  delete form;
}

TEST(Buttons, ClickRunsOnClickFromTheUserAndFromCode) {
  TForm* form = vcltest::newShownForm(100, 50);
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetCaption("コピー");
  int clicks = 0;
  button->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, button);
    ++clicks;
  };
  vcltest::pumpEvents(10);
  QTest::mouseClick(vcl::qt::widgetOf(button), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  button->Click();
  EXPECT_EQ(clicks, 2);
  delete form;
}

// Enter on the focused button clicks it, as Space does (on release); a held Enter's repeats
// do not click again. Enter on a check box leaves it as it was.
TEST(Buttons, EnterAndSpaceOnTheFocusedButtonClickIt) {
  TForm* form = vcltest::newShownForm(200, 50);
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetCaption("コピー");
  auto* box = new TCheckBox(form);
  box->SetParent(form);
  box->SetBounds(100, 0, 90, 17);
  int clicks = 0, boxClicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  box->OnClick = [&](TObject*) { ++boxClicks; };
  vcltest::pumpEvents(10);
  QWidget* b = vcl::qt::widgetOf(button);
  button->SetFocus();
  struct Case {
    int key;
    bool autoRepeat;
    int clicksAfterPress, clicksAfterRelease;
  } const cases[] = {{Qt::Key_Return, false, 1, 1},
                     {Qt::Key_Return, true, 1, 1},
                     {Qt::Key_Enter, false, 2, 2},
                     {Qt::Key_Space, false, 2, 3}};
  for (const Case& c : cases) {
    vcltest::sendKey(b, QEvent::KeyPress, c.key, c.autoRepeat);
    EXPECT_EQ(c.clicksAfterPress, clicks) << c.key;
    vcltest::sendKey(b, QEvent::KeyRelease, c.key, c.autoRepeat);
    EXPECT_EQ(c.clicksAfterRelease, clicks) << c.key;
  }
  QWidget* cb = vcl::qt::widgetOf(box);
  box->SetFocus();
  vcltest::sendKey(cb, QEvent::KeyPress, Qt::Key_Return);
  vcltest::sendKey(cb, QEvent::KeyRelease, Qt::Key_Return);
  EXPECT_EQ(0, boxClicks);
  EXPECT_FALSE(box->Checked.get());
  EXPECT_EQ(3, clicks);
  delete form;
}

}  // namespace
