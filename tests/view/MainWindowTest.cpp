// The main window: its stored layout, start-up, the zoom slider, the refresh timer, the
// option switches and loupe mode.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "FormFixture.h"
#include "vcl/ExtCtrls.h"
#include "vcl/TestHooks.h"
#include "vcl/qt/TestHooks.h"

namespace {

using viewtest::MainWindow;

TEST_F(MainWindow, StoredLayoutOfTheWindow) {
  EXPECT_EQ(224, form->ClientWidth.get());
  EXPECT_EQ(249, form->ClientHeight.get());
  EXPECT_EQ(poDefaultPosOnly, form->Position);
  EXPECT_EQ(clBtnFace, form->Color.get());
  EXPECT_FALSE(form->AlphaBlend.get());
  EXPECT_EQ(255, form->AlphaBlendValue.get());
  EXPECT_FALSE(form->TransparentColor);
  EXPECT_EQ(clFuchsia, form->TransparentColorValue);
  EXPECT_FALSE(form->AutoScroll);
  EXPECT_FALSE(form->OldCreateOrder);
  EXPECT_EQ("ＭＳ Ｐゴシック", form->Font->Name);
  EXPECT_EQ(-12, form->Font->Height);
  EXPECT_EQ(SHIFTJIS_CHARSET, form->Font->Charset);
  EXPECT_EQ(clWindowText, form->Font->Color);
}

// The parts add up to the client area: 156 + 93 rows make 249, and the 194 columns left of Panel2
// plus its own 30 make 224. A change to one size has to be carried through to the others and to
// the view size checked at start-up.
TEST_F(MainWindow, StoredLayoutOfTheControls) {
  struct Row {
    TWinControl* control;
    TWinControl* parent;
    int left, top, width, height;
    TAlign align;
    const char* caption;
  } rows[] = {
      {form->Panel1, form, 0, 156, 224, 93, alBottom, ""},
      {form->CheckBox1, form->Panel1, 8, 8, 129, 17, alNone, "センター"},
      {form->CheckBox2, form->Panel1, 8, 24, 129, 17, alNone, "レイヤードウィンドウ"},
      {form->CheckBox3, form->Panel1, 8, 40, 129, 17, alNone, "マウスカーソル"},
      {form->Button1, form->Panel1, 144, 8, 75, 25, alNone, "コピー"},
      {form->CheckBox4, form->Panel1, 8, 56, 129, 17, alNone, "カーソル追従"},
      {form->CheckBox5, form->Panel1, 8, 72, 129, 17, alNone, "ルーペモード"},
      {form->Panel2, form, 194, 0, 30, 156, alRight, "Panel2"},
      {form->TrackBar1, form->Panel2, 0, 0, 30, 156, alRight, ""},
  };
  for (const Row& r : rows) {
    ASSERT_NE(nullptr, r.control);
    SCOPED_TRACE(r.control->Name);
    EXPECT_EQ(r.parent, r.control->Parent.get());
    EXPECT_EQ(r.left, r.control->Left.get());
    EXPECT_EQ(r.top, r.control->Top.get());
    EXPECT_EQ(r.width, r.control->Width.get());
    EXPECT_EQ(r.height, r.control->Height.get());
    EXPECT_EQ(r.align, r.control->Align.get());
    EXPECT_EQ(r.caption, r.control->Caption.get());
  }
  EXPECT_EQ(bvNone, form->Panel1->BevelOuter.get());
  EXPECT_EQ(bvNone, form->Panel2->BevelOuter.get());
  EXPECT_TRUE(form->CheckBox2->Checked.get());
  EXPECT_EQ(cbChecked, form->CheckBox2->State.get());
  for (TCheckBox* box : {form->CheckBox1, form->CheckBox3, form->CheckBox4, form->CheckBox5})
    EXPECT_EQ(cbUnchecked, box->State.get()) << box->Name;

  TTrackBar* t = form->TrackBar1;
  EXPECT_EQ(trVertical, t->Orientation.get());
  EXPECT_EQ(1, t->Min.get());
  EXPECT_EQ(10, t->Max.get());
  EXPECT_EQ(1, t->Frequency.get());
  EXPECT_EQ(tmTopLeft, t->TickMarks.get());
  EXPECT_EQ(tsAuto, t->TickStyle.get());
  EXPECT_EQ(0, t->SelStart);
  EXPECT_EQ(0, t->SelEnd);
  EXPECT_EQ(100u, form->Timer1->Interval.get());
}

// Tab moves the keyboard focus as the stored tab orders say, within each parent (the panels
// take no focus): from the slider through the switches and the button, and round again.
TEST_F(MainWindow, TabMovesTheFocusInTheStoredTabOrder) {
  // Qt reports a focus widget only for the active window, so the form has to be shown and
  // activated before the focus can be followed.
  form->Show();
  QApplication::setActiveWindow(vcl::qt::widgetOf(form));
  form->TrackBar1->SetFocus();
  // The slider stands at both ends: seven Tab presses lead through the other entries, and the
  // eighth check proves that the focus wraps. CheckBox5 comes after Button1 in spite of its place
  // in the column of switches.
  TWinControl* const chain[] = {form->TrackBar1, form->CheckBox1, form->CheckBox2, form->CheckBox3,
                                form->CheckBox4, form->Button1,   form->CheckBox5, form->TrackBar1};
  for (TWinControl* expected : chain) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(nullptr, focus);
    EXPECT_EQ(vcl::qt::widgetOf(expected), focus)
        << expected->Name << " expected, " << focus->metaObject()->className() << " has it";
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(focus, &tab);
  }
}

// FormCreate is logged first, then a change sent by the slider, then one with a null sender. The
// timer is off in all three calls and on afterwards, so no tick can meet a half-configured view.
TEST_F(MainWindow, StartUpConfiguresTheView) {
  ASSERT_EQ(3u, form->runs.size());
  EXPECT_EQ("FormCreate", form->runs[0].handler);
  EXPECT_EQ("TrackBar1Change", form->runs[1].handler);
  EXPECT_EQ(form->TrackBar1, form->runs[1].sender);
  EXPECT_EQ("TrackBar1Change", form->runs[2].handler);
  EXPECT_EQ(nullptr, form->runs[2].sender);
  for (const auto& r : form->runs) EXPECT_FALSE(r.timerEnabled) << r.handler;
  EXPECT_EQ(0, form->ticks);

  EXPECT_EQ("2倍", form->Caption.get());
  EXPECT_EQ(2, form->TrackBar1->Position.get());
  TZoomBox* v = view();
  EXPECT_EQ(2, v->Zoom.get());
  EXPECT_EQ(clBlack, v->BGColor.get());
  EXPECT_FALSE(v->IsCenter.get());
  EXPECT_TRUE(v->IsLayeredWindow.get());
  EXPECT_FALSE(v->IsMouseCursor.get());
  EXPECT_TRUE(v->IsDragPosition.get());
  EXPECT_EQ(form, v->Parent.get());
  EXPECT_EQ(alClient, v->Align.get());
  // The client-aligned view gets what the panels leave: 224 - 30 = 194 wide and 249 - 93 = 156
  // high. At zoom 2 the source is half as wide, 97.
  EXPECT_EQ(Rect(0, 0, 194, 156), Rect(v->Left, v->Top, v->Left + v->Width, v->Top + v->Height));
  EXPECT_EQ(194, ZoomAccess::viewArea(*v).Width);
  EXPECT_EQ(97, ZoomAccess::sourceArea(*v).Width);
  EXPECT_TRUE(form->Timer1->Enabled.get());
}

// Does without the fixture because timers have to be unavailable before the form is created, and
// the default error handler would record a failure.
TEST(MainWindowWithoutTimer, OpensWithTheTimerErrorAndNoTicks) {
  viewtest::installDesktop().fillPattern();
  std::vector<String> errors;
  auto previous = Application->OnException;
  Application->OnException = [&](TObject*, const Exception& E) { errors.push_back(E.Message()); };
  vcl::SetTimersUnavailableForTest(true);
  auto* form = CreateComponent<viewtest::WatchedForm1>(nullptr);
  vcl::SetTimersUnavailableForTest(false);
  // The handler writes to a local, so the previous one is put back before an ASSERT can leave the
  // test.
  Application->OnException = previous;
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("タイマーを取得できません", errors[0]);
  // Everything before the timer's start has run; the view renders on demand only.
  EXPECT_EQ("2倍", form->Caption.get());
  EXPECT_EQ(2, form->zoomBox()->Zoom.get());
  viewtest::processEventsFor(350);
  EXPECT_EQ(0, form->ticks);
  delete form;
}

TEST_F(MainWindow, TicksArriveOnceTheTimerRuns) {
  EXPECT_EQ(0, form->ticks);
  viewtest::processEventsFor(450);
  // 450 ms hold four intervals of 100 ms; the wide bounds allow for a loaded machine.
  EXPECT_GE(form->ticks, 2);
  EXPECT_LE(form->ticks, 6);
}

// The row for 11 follows the one for 5, so the slider's clip to its maximum of 10 is still a
// change and renders once.
TEST_F(MainWindow, SliderSetsZoomAndCaption) {
  struct Row {
    int position;
    const char* caption;
    int zoom;
  } rows[] = {{10, "10倍", 10}, {1, "1倍", 1}, {5, "5倍", 5}, {11, "10倍", 10}};
  for (const Row& r : rows) {
    const int captures = sim->captureCount();
    form->TrackBar1->Position = r.position;
    EXPECT_EQ(r.caption, form->Caption.get());
    EXPECT_EQ(r.zoom, view()->Zoom.get());
    EXPECT_EQ(1, sim->captureCount() - captures) << r.position;
  }
  // A notification without a change renders anew and writes the same caption.
  const int captures = sim->captureCount();
  form->TrackBar1Change(form->TrackBar1);
  EXPECT_EQ(1, sim->captureCount() - captures);
  EXPECT_EQ("10倍", form->Caption.get());
}

// Every row starts from (30, 40): a tick that follows the pointer ends at (700, 500), while a
// refresh in place or a failed pointer query keeps the start value. Calling the handler directly
// gives exactly one tick to count.
TEST_F(MainWindow, TimerTickFollowsThePointerOrRefreshesInPlace) {
  struct Row {
    bool follow;
    bool pointerFails;
    TPoint want;
  } rows[] = {
      {true, false, Point(700, 500)},
      {false, false, Point(30, 40)},
      {true, true, Point(30, 40)},  // an unfilled position is never used
  };
  for (const Row& r : rows) {
    view()->SetScreenPos(Point(30, 40));
    form->CheckBox4->Checked = r.follow;
    sim->setPointer(700, 500);
    sim->setPointerQueryFails(r.pointerFails);
    // Counted from here because setting the position and the box may render too.
    const int captures = sim->captureCount();
    form->Timer1Timer(form->Timer1);
    sim->setPointerQueryFails(false);
    EXPECT_EQ(r.want, viewPos()) << r.follow << r.pointerFails;
    EXPECT_EQ(1, sim->captureCount() - captures);
    EXPECT_EQ(r.want.X, sim->lastCaptureX());
  }
}

// Once the window shows, a refresh puts the view's picture straight into the window from the
// bitmap's memory (through the simulated desktop), past the toolkit's paint.
TEST_F(MainWindow, ARefreshOfTheShownWindowIsPutIntoItDirectly) {
  form->Show();
  viewtest::processEventsFor(50);
  TZoomBox* v = view();
  QWidget* area = vcl::qt::widgetOf(v->GetParent());
  const auto window = static_cast<std::uintptr_t>(area->window()->winId());
  // The view's corner is translated to the top-level window, because the put pixels are looked up
  // by that window's id and coordinates.
  const QPoint at = area->mapTo(area->window(), QPoint(v->Left, v->Top));
  const int puts = sim->putCount();
  form->Timer1Timer(form->Timer1);
  EXPECT_EQ(1, sim->putCount() - puts);
  const testsupport::Image want = viewtest::zoomPicture(*v);
  // Mismatches among the 194 * 156 = 30264 pixels are summed, so a broken picture reports one
  // number instead of a failure for each. A pixel that was not put counts as wrong, and the top
  // byte is masked since the expected image has it cleared.
  int wrong = 0;
  for (int y = 0; y < v->Height; ++y)
    for (int x = 0; x < v->Width; ++x) {
      std::uint32_t pixel = 0;
      bool put = sim->putPixel(window, at.x() + x, at.y() + y, pixel);
      wrong += !put || (pixel & 0xFFFFFFu) != want.at(x, y);
    }
  EXPECT_EQ(0, wrong);
}

// A zero result says that the background was not erased; the message must not cause a render
// either.
TEST_F(MainWindow, EraseBackgroundIsAnsweredWithZero) {
  const int captures = sim->captureCount();
  EXPECT_EQ(0, form->Perform(WM_ERASEBKGND, 0, 0));
  EXPECT_EQ(captures, sim->captureCount());
}

// CheckBox4 is the inverted one: checked means drag panning off. Each box is flipped and then put
// back, so the next row meets the stored state.
TEST_F(MainWindow, SwitchesWriteTheViewSettings) {
  struct Row {
    TCheckBox* box;
    std::function<bool()> setting;
    bool inverted;
  } rows[] = {
      {form->CheckBox1, [this] { return view()->IsCenter.get(); }, false},
      {form->CheckBox2, [this] { return view()->IsLayeredWindow.get(); }, false},
      {form->CheckBox3, [this] { return view()->IsMouseCursor.get(); }, false},
      {form->CheckBox4, [this] { return view()->IsDragPosition.get(); }, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.box->Name);
    const bool initial = r.box->Checked.get();
    EXPECT_EQ(initial != r.inverted, r.setting());
    for (bool checked : {!initial, initial}) {
      r.box->Checked = checked;
      EXPECT_EQ(checked != r.inverted, r.setting());
    }
  }
}

// There are two calls per box: unchecking a checked box raises its click with the box as sender,
// and the handler is then called once more with a null sender.
TEST_F(MainWindow, LoupeOnWithBothSwitchesChecked) {
  form->CheckBox4->Checked = true;
  ASSERT_FALSE(view()->IsDragPosition.get());
  form->runs.clear();
  form->CheckBox5->Checked = true;
  ASSERT_EQ(4u, form->runs.size());
  const std::pair<const char*, TObject*> want[] = {{"CheckBox2Click", form->CheckBox2},
                                                   {"CheckBox2Click", nullptr},
                                                   {"CheckBox4Click", form->CheckBox4},
                                                   {"CheckBox4Click", nullptr}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(want[i].first, form->runs[i].handler) << i;
    EXPECT_EQ(want[i].second, form->runs[i].sender) << i;
  }
  EXPECT_FALSE(form->CheckBox2->Checked.get());
  EXPECT_FALSE(form->CheckBox4->Checked.get());
  EXPECT_FALSE(view()->IsLayeredWindow.get());
  // An unchecked CheckBox4 by itself means drag panning on, so loupe mode has to switch it off
  // after the last CheckBox4Click.
  EXPECT_FALSE(view()->IsDragPosition.get());
  EXPECT_TRUE(form->AlphaBlend.get());
  EXPECT_EQ(view()->ClientOrigin.get(), viewPos());
  EXPECT_EQ(platform::CaptureLayered::Exclude, sim->lastCaptureLayered());
}

// A box that is already off raises no click when it is set to off, so only the two direct calls
// with a null sender remain.
TEST_F(MainWindow, LoupeOnWithBothSwitchesUnchecked) {
  form->CheckBox2->Checked = false;
  form->runs.clear();
  form->CheckBox5->Checked = true;
  ASSERT_EQ(2u, form->runs.size());
  EXPECT_EQ("CheckBox2Click", form->runs[0].handler);
  EXPECT_EQ(nullptr, form->runs[0].sender);
  EXPECT_EQ("CheckBox4Click", form->runs[1].handler);
  EXPECT_EQ(nullptr, form->runs[1].sender);
  EXPECT_FALSE(view()->IsLayeredWindow.get());
  EXPECT_FALSE(view()->IsDragPosition.get());
  EXPECT_EQ(view()->ClientOrigin.get(), viewPos());
}

// CheckBox2 is unchecked on entry and stays so after leaving. Drag panning comes back as the
// inverse of CheckBox4: on in the first pass, off in the second, where following was switched on
// in between.
TEST_F(MainWindow, LoupeOffRestoresOnlyDragPanning) {
  for (bool followMeanwhile : {false, true}) {
    SCOPED_TRACE(followMeanwhile);
    form->CheckBox5->Checked = true;
    const TPoint pos = viewPos();
    if (followMeanwhile) form->CheckBox4->Checked = true;
    form->CheckBox5->Checked = false;
    EXPECT_FALSE(form->AlphaBlend.get());
    EXPECT_FALSE(form->CheckBox2->Checked.get());
    EXPECT_FALSE(view()->IsLayeredWindow.get());
    EXPECT_EQ(!followMeanwhile, view()->IsDragPosition.get());
    EXPECT_EQ(pos, viewPos());
    form->CheckBox4->Checked = false;
  }
}

// The click handler writes the inverse of the box without regard to loupe mode, so unchecking it
// gives back the drag panning that loupe mode had taken away.
TEST_F(MainWindow, FollowSwitchInLoupeModeLeavesDragPanningOn) {
  form->CheckBox5->Checked = true;
  form->CheckBox4->Checked = true;
  EXPECT_FALSE(view()->IsDragPosition.get());
  form->CheckBox4->Checked = false;
  EXPECT_TRUE(view()->IsDragPosition.get());
}

// A real move of the window, 50 pixels to the right, with loupe mode off and then on: only in
// loupe mode does the view position follow the view's top-left corner on the screen.
TEST_F(MainWindow, WindowMoveMovesTheViewPositionOnlyInLoupeMode) {
  form->Show();
  form->Left = 100;
  viewtest::processEventsFor(30);
  for (bool loupe : {false, true}) {
    SCOPED_TRACE(loupe ? "loupe mode" : "loupe mode off");
    form->CheckBox5->Checked = loupe;
    // Switching loupe mode on moves the position to the corner, so it is set afterwards; both
    // passes then start from a place that is not the corner.
    view()->SetScreenPos(Point(30, 40));
    const TPoint corner = view()->ClientOrigin.get();
    const int captures = sim->captureCount();
    form->Left = form->Left + 50;
    viewtest::processEventsFor(30);
    // An ASSERT, since the position check below proves nothing unless the window has really moved.
    ASSERT_EQ(Point(corner.X + 50, corner.Y), view()->ClientOrigin.get());
    EXPECT_EQ(loupe ? view()->ClientOrigin.get() : Point(30, 40), viewPos());
    // At least one, as a timer tick during the wait can add renders; for the same reason the other
    // pass makes no claim about the count.
    if (loupe) {
      EXPECT_GE(sim->captureCount() - captures, 1) << "rendered at the new place";
    }
  }
}

}  // namespace
