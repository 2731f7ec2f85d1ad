// Track bar notifications: one per scroll notification (keys, channel clicks, each drag step)
// plus one at the end of each action, and one per change of Position by code.
#include <QEvent>
#include <QKeySequence>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <vector>

#include "VclTestSupport.h"
#include "vcl/ComCtrls.h"
#include "vcl/qt/TestHooks.h"

namespace {

// Sets up a vertical bar running from 1 to 10 whose OnChange records the position. The tests drive
// the underlying QSlider with synthetic events, or the component by code, and compare the whole
// list.
class TrackBars : public ::testing::Test {
 protected:
  void SetUp() override {
    form = vcltest::newShownForm(100, 200);
    bar = new TTrackBar(form);
    bar->SetParent(form);
    bar->SetOrientation(trVertical);
    bar->SetBounds(10, 10, 30, 156);
    // Max is left at its default, which the tests expect to be 10.
    bar->SetMin(1);
    bar->SetTickMarks(tmTopLeft);
    // Hooked up after the property writes above, so a position clamped by SetMin isn't recorded.
    // Reading the position inside the handler proves that it is already updated when the
    // notification arrives.
    bar->OnChange = [this](TObject* sender) {
      EXPECT_EQ(sender, bar);
      seen.push_back(bar->GetPosition());
    };
    vcltest::pumpEvents(10);
  }
  void TearDown() override { delete form; }

  QSlider* slider() { return static_cast<QSlider*>(vcl::qt::widgetOf(bar)); }

  // The thumb's centre when the slider shows value.
  QPoint thumbAt(int value) {
    QStyleOptionSlider o;
    o.initFrom(slider());
    o.orientation = slider()->orientation();
    o.minimum = slider()->minimum();
    o.maximum = slider()->maximum();
    o.tickPosition = slider()->tickPosition();
    o.tickInterval = slider()->tickInterval();
    o.upsideDown = !slider()->invertedAppearance();  // as QSlider does for a vertical one
    // The value asked for replaces the slider's own, so the style computes the thumb's place for
    // any value without moving the bar. The drag test gets its mouse points this way, free of
    // pixel constants.
    o.sliderPosition = value;
    o.sliderValue = value;
    o.subControls = QStyle::SC_None;
    return slider()
        ->style()
        ->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle, slider())
        .center();
  }

  TForm* form = nullptr;
  TTrackBar* bar = nullptr;
  std::vector<int> seen;  // the position each OnChange saw
};

TEST_F(TrackBars, EachKeyNotifiesOnPressAndOnceMoreOnRelease) {
  struct Case {
    Qt::Key key;
    int from;
    int to;
  };
  // Page keys step by 2, from 5 to 7 or 3. Down at 10 can't move but still notifies, and PageUp
  // from 2 stops at 1 instead of reaching 0.
  const Case cases[] = {
      {Qt::Key_Down, 5, 6},     {Qt::Key_Right, 5, 6},  {Qt::Key_Up, 5, 4},   {Qt::Key_Left, 5, 4},
      {Qt::Key_PageDown, 5, 7}, {Qt::Key_PageUp, 5, 3}, {Qt::Key_Home, 5, 1}, {Qt::Key_End, 5, 10},
      {Qt::Key_Down, 10, 10},   {Qt::Key_PageUp, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + " from " + std::to_string(c.from));
    bar->SetPosition(c.from);
    // SetPosition may itself have notified; only what the key causes is to be compared.
    seen.clear();
    vcltest::sendKey(slider(), QEvent::KeyPress, c.key);
    EXPECT_EQ(seen, (std::vector<int>{c.to}));
    vcltest::sendKey(slider(), QEvent::KeyRelease, c.key);
    EXPECT_EQ(seen, (std::vector<int>{c.to, c.to}));
    EXPECT_EQ(slider()->value(), c.to);
  }
}

TEST_F(TrackBars, AutoRepeatedKeysNotifyEachTimeAndEndOnce) {
  bar->SetPosition(2);
  seen.clear();
  vcltest::sendKey(slider(), QEvent::KeyPress, Qt::Key_Down);
  // A held key arrives as pairs of release and press marked as repeats. Such a release must not
  // end the action: three presses go from 2 to 3, 4 and 5, and the last, unmarked release adds the
  // second 5.
  vcltest::sendKey(slider(), QEvent::KeyRelease, Qt::Key_Down, true);
  vcltest::sendKey(slider(), QEvent::KeyPress, Qt::Key_Down, true);
  vcltest::sendKey(slider(), QEvent::KeyRelease, Qt::Key_Down, true);
  vcltest::sendKey(slider(), QEvent::KeyPress, Qt::Key_Down, true);
  vcltest::sendKey(slider(), QEvent::KeyRelease, Qt::Key_Down);
  EXPECT_EQ(seen, (std::vector<int>{3, 4, 5, 5}));
}

TEST_F(TrackBars, CodeNotifiesOnlyWhenTheClampedPositionDiffers) {
  struct Case {
    int write;
    int expectedPosition;
    bool notifies;
  };
  // The rows share one bar and each starts where the last one ended, so their order matters.
  // Writing 100 clamps to 10 and notifies; 50 then clamps to 10 as well, which is no change.
  const Case cases[] = {{5, 5, true},    {5, 5, false}, {100, 10, true},
                        {50, 10, false}, {0, 1, true},  {-3, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    seen.clear();
    bar->SetPosition(c.write);
    EXPECT_EQ(bar->GetPosition(), c.expectedPosition);
    EXPECT_EQ(slider()->value(), c.expectedPosition);
    EXPECT_EQ(seen.size(), c.notifies ? 1u : 0u);
  }
}

TEST_F(TrackBars, TheMinimumIsAtTheTopAndAChannelClickStepsAPageTowardsIt) {
  EXPECT_LT(thumbAt(1).y(), thumbAt(10).y());
  bar->SetPosition(1);
  seen.clear();
  // Four pixels above the bar's lower edge lies in the channel, far from the thumb at the top. The
  // press steps a page of 2 from 1 to 3, and the release reports 3 once more.
  QPoint low(thumbAt(1).x(), bar->GetHeight() - 4);  // below the thumb: towards Max
  vcltest::sendMouse(slider(), QEvent::MouseButtonPress, low, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(seen, (std::vector<int>{3}));
  vcltest::sendMouse(slider(), QEvent::MouseButtonRelease, low, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(seen, (std::vector<int>{3, 3}));
}

TEST_F(TrackBars, AThumbDragNotifiesEachIntermediatePositionThenTheEnd) {
  bar->SetPosition(2);
  seen.clear();
  vcltest::sendMouse(slider(), QEvent::MouseButtonPress, thumbAt(2), Qt::LeftButton,
                     Qt::LeftButton);
  // Taking hold of the thumb without moving it is no scroll step.
  EXPECT_TRUE(seen.empty());
  // A move names no button as its cause but reports the left one as held, which is what keeps the
  // slider dragging.
  for (int v : {4, 6, 9})
    vcltest::sendMouse(slider(), QEvent::MouseMove, thumbAt(v), Qt::NoButton, Qt::LeftButton);
  vcltest::sendMouse(slider(), QEvent::MouseButtonRelease, thumbAt(9), Qt::LeftButton,
                     Qt::NoButton);
  EXPECT_EQ(seen, (std::vector<int>{4, 6, 9, 9}));
  EXPECT_EQ(bar->GetPosition(), 9);
}

TEST_F(TrackBars, AHandlerThatRaisesIsReportedAndTheNextActionStillNotifies) {
  vcltest::CaughtExceptions caught;
  // Done while the fixture's handler is still in place, because a write by code would call the
  // raising one.
  bar->SetPosition(3);
  bar->OnChange = [this](TObject*) {
    seen.push_back(bar->GetPosition());
    throw ERangeError();
  };
  seen.clear();
  vcltest::sendKey(slider(), QEvent::KeyPress, Qt::Key_Down);
  vcltest::sendKey(slider(), QEvent::KeyRelease, Qt::Key_Down);
  // The exception from the press must not leave the bar stuck in its action: the release notifies
  // again at the same position, and both errors are reported.
  EXPECT_EQ(seen, (std::vector<int>{4, 4}));
  EXPECT_EQ(caught.messages, (std::vector<std::string>{"Range check error", "Range check error"}));
}

}  // namespace
