// Stored layouts and alignment: a form laid out like the magnifier's main window.
#include <QFontInfo>
#include <QWidget>
#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/qt/TestHooks.h"

namespace {

// A graphic control that counts its resizes and records the size it had in each.
class SizedBox : public TPaintBox {
 public:
  using TPaintBox::TPaintBox;
  // Oldest first, in the parent's client coordinates.
  std::vector<TRect> resizes;

 protected:
  // The new bounds are already in place when this runs, so each entry is the size being announced,
  // not the one left behind.
  void Resize() override {
    resizes.push_back(TRect(GetLeft(), GetTop(), GetLeft() + GetWidth(), GetTop() + GetHeight()));
    TPaintBox::Resize();
  }
};

// The form most tests here use. ClassName must equal the name registered with the layout below,
// and the published table is what lets the layout's object and handler names reach these members.
// View is neither in the layout nor in the table: FormCreate makes it, as a program adding a
// control at run time would.
class TLayoutForm : public TForm {
 public:
  using TForm::TForm;
  String ClassName() const override { return "TLayoutForm"; }

  TPanel* Panel1 = nullptr;
  TCheckBox* CheckBox2 = nullptr;
  TPanel* Panel2 = nullptr;
  TTrackBar* TrackBar1 = nullptr;
  TTimer* Timer1 = nullptr;
  SizedBox* View = nullptr;
  std::vector<std::string> log;
  bool handleAtCreate = false;
  size_t resizesInCreate = 0;

  void FormCreate(TObject*) {
    log.push_back("FormCreate");
    // True only if the window exists while the form is still hidden.
    handleAtCreate = HandleAllocated() && !Showing();
    // The parent is set before the alignment, and the form's window exists by now, so SetAlign
    // lays the view out at once.
    View = new SizedBox(this);
    View->SetParent(this);
    View->SetAlign(alClient);
    // Counted before FormCreate returns, so a resize delivered later by the event loop would not
    // be included.
    resizesInCreate = View->resizes.size();
  }
  // The handlers only log their names, which lets a test compare both which events fired and in
  // what order.
  void CheckBox2Click(TObject*) { log.push_back("CheckBox2Click"); }
  void TrackBar1Change(TObject*) { log.push_back("TrackBar1Change"); }
  void Timer1Timer(TObject*) { log.push_back("Timer1Timer"); }
  // Needed for the layout to load at all: a handler name that the form does not publish raises
  // EConvertError, as the TBadMethod case shows.
  void Panel1MouseDown(TObject*, TMouseButton, TShiftState, int, int) {
    log.push_back("Panel1MouseDown");
  }

  PUBLISHED_BEGIN
  PUBLISHED_FIELD(Panel1)
  PUBLISHED_FIELD(CheckBox2)
  PUBLISHED_FIELD(Panel2)
  PUBLISHED_FIELD(TrackBar1)
  PUBLISHED_FIELD(Timer1)
  PUBLISHED_METHOD(FormCreate)
  PUBLISHED_METHOD(CheckBox2Click)
  PUBLISHED_METHOD(TrackBar1Change)
  PUBLISHED_METHOD(Timer1Timer)
  PUBLISHED_METHOD(Panel1MouseDown)
  PUBLISHED_END
};

// The stored bounds already agree with the alignment: Panel1 takes 93 from the bottom (249 - 93 =
// 156) and Panel2 takes 30 from the right (224 - 30 = 194). The font is set on the form alone, and
// TrackBar1 sets Min but no position.
const TFormLayoutRegistration layoutFormLayout("TLayoutForm", R"(object LayoutForm: TLayoutForm
  Left = 0
  Top = 0
  Caption = 'It''s a ' + #20493 + ' form'
  ClientHeight = 249
  ClientWidth = 224
  Color = clBtnFace
  Font.Charset = SHIFTJIS_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'ＭＳ Ｐゴシック'
  Font.Style = []
  Position = poDefaultPosOnly
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 12
  object Panel1: TPanel
    Left = 0
    Top = 156
    Width = 224
    Height = 93
    Align = alBottom
    BevelOuter = bvNone
    Caption = ''
    TabOrder = 1
    OnMouseDown = Panel1MouseDown
    object CheckBox2: TCheckBox
      Left = 8
      Top = 24
      Width = 129
      Height = 17
      Caption = 'レイヤードウィンドウ'
      Checked = True
      State = cbChecked
      TabOrder = 0
      OnClick = CheckBox2Click
    end
  end
  object Panel2: TPanel
    Left = 194
    Top = 0
    Width = 30
    Height = 156
    Align = alRight
    BevelOuter = bvNone
    Caption = 'Panel2'
    TabOrder = 0
    object TrackBar1: TTrackBar
      Left = 0
      Top = 0
      Width = 30
      Height = 156
      Align = alRight
      Min = 1
      Orientation = trVertical
      TabOrder = 0
      TickMarks = tmTopLeft
      OnChange = TrackBar1Change
    end
  end
  object Timer1: TTimer
    Enabled = False
    Interval = 100
    OnTimer = Timer1Timer
  end
end
)");

// Right and bottom are exclusive: left 194 and width 30 give right 224.
TRect boundsOf(const TControl* c) {
  return TRect(c->GetLeft(), c->GetTop(), c->GetLeft() + c->GetWidth(),
               c->GetTop() + c->GetHeight());
}

// Each test gets its own form with the layout applied and FormCreate already run, so the log
// starts with that one entry. Deleting the form also frees the components it owns.
class StoredLayout : public ::testing::Test {
 protected:
  void SetUp() override { form = CreateComponent<TLayoutForm>(nullptr); }
  void TearDown() override { delete form; }
  TLayoutForm* form = nullptr;
};

TEST_F(StoredLayout, CreatesComponentsBindsFieldsAndEventsWithoutNotifying) {
  ASSERT_NE(form->Panel1, nullptr);
  ASSERT_NE(form->CheckBox2, nullptr);
  ASSERT_NE(form->TrackBar1, nullptr);
  ASSERT_NE(form->Timer1, nullptr);
  // The name comes from the layout's object header, not from the class.
  EXPECT_EQ(form->Name, "LayoutForm");
  EXPECT_EQ(form->CheckBox2->Name, "CheckBox2");
  EXPECT_EQ(form->CheckBox2->GetParent(), form->Panel1);
  EXPECT_EQ(form->TrackBar1->GetParent(), form->Panel2);
  EXPECT_EQ(form->Timer1->Owner(), form);
  // Parent and owner differ for nested objects: TrackBar1 sits in Panel2, but the form owns it.
  EXPECT_EQ(form->TrackBar1->Owner(), form);
  // Checked and the move to Min happened before the events were bound: nobody heard them.
  EXPECT_TRUE(form->CheckBox2->GetChecked());
  EXPECT_EQ(form->TrackBar1->GetPosition(), 1);
  EXPECT_EQ(form->log, (std::vector<std::string>{"FormCreate"}));
  EXPECT_FALSE(form->Timer1->GetEnabled());
  EXPECT_EQ(form->Timer1->GetInterval(), 100u);
  // Now bound: a change by code notifies.
  form->CheckBox2->SetChecked(false);
  // Min left the position at 1, so 2 is a real change.
  form->TrackBar1->SetPosition(2);
  EXPECT_EQ(form->log,
            (std::vector<std::string>{"FormCreate", "CheckBox2Click", "TrackBar1Change"}));
}

TEST_F(StoredLayout, WindowCaptionFontAndNativeWindowBeforeOnCreate) {
  EXPECT_TRUE(form->handleAtCreate);  // made hidden while the layout was applied
  // Qt sets this attribute once the widget has its native window.
  EXPECT_TRUE(vcl::qt::widgetOf(form)->testAttribute(Qt::WA_WState_Created));
  // In the layout text a doubled quote stands for one quote, and #20493 is a decimal character
  // code: 20493 is 0x500D, the character 倍.
  EXPECT_EQ(vcl::qt::widgetOf(form)->windowTitle().toStdString(), "It's a 倍 form");
  EXPECT_EQ(form->GetCaption(), "It's a 倍 form");
  // Only the form has a font in the layout, so the check box and the panel show that children take
  // it over.
  for (QWidget* w : {vcl::qt::widgetOf(form), vcl::qt::widgetOf(form->CheckBox2),
                     vcl::qt::widgetOf(form->Panel2)}) {
    QFontInfo info(w->font());
    // QFontInfo reports the font really used, not the one asked for, so this needs IPAPGothic to
    // be installed.
    EXPECT_EQ(info.family().toStdString(), "IPAPGothic");
    // A negative Font.Height gives the character height in pixels: -12 becomes 12.
    EXPECT_EQ(info.pixelSize(), 12);
  }
  EXPECT_EQ(form->CheckBox2->GetFont()->Charset, SHIFTJIS_CHARSET);
}

TEST_F(StoredLayout, PanelsAlignAndTheClientControlTakesTheRestInsideOnCreate) {
  EXPECT_EQ(form->GetClientWidth(), 224);
  EXPECT_EQ(form->GetClientHeight(), 249);
  // Panel1 takes the full width first; Panel2 then gets only the height left above it, 156, and
  // the view the remaining 194x156. TrackBar1's bounds are relative to Panel2, so they start at 0,
  // 0.
  EXPECT_EQ(boundsOf(form->Panel1), TRect(0, 156, 224, 249));
  EXPECT_EQ(boundsOf(form->Panel2), TRect(194, 0, 224, 156));
  EXPECT_EQ(boundsOf(form->TrackBar1), TRect(0, 0, 30, 156));
  EXPECT_EQ(boundsOf(form->View), TRect(0, 0, 194, 156));
  // The view's Resize ran synchronously inside FormCreate, at its laid-out size.
  ASSERT_EQ(form->resizesInCreate, 1u);
  // The only resize was already the final one, with no intermediate size before it.
  EXPECT_EQ(form->View->resizes[0], TRect(0, 0, 194, 156));
}

TEST_F(StoredLayout, VisibleShowsAndHidesTheWindowAndCloseHidesIt) {
  EXPECT_FALSE(form->Showing());
  form->SetVisible(true);
  EXPECT_TRUE(form->Showing());
  form->SetVisible(false);
  EXPECT_FALSE(form->Showing());
  form->Show();
  EXPECT_TRUE(form->Showing());
  // Close only hides here: the form is still queried afterwards and deleted by TearDown.
  form->Close();
  EXPECT_FALSE(form->Showing());
}

TEST_F(StoredLayout, ResizingTheClientReLaysOutEveryTime) {
  struct Case {
    const char* how;
    int w, h;
    TRect panel1, panel2, view;
  };
  // Each case starts from the size the previous one left. The panels keep their thickness, 93 and
  // 30, and the rest follows: at 300x300 Panel1 starts at 300 - 93 = 207 and Panel2 at 300 - 30 =
  // 270.
  const Case cases[] = {
      {"code", 300, 300, {0, 207, 300, 300}, {270, 0, 300, 207}, {0, 0, 270, 207}},
      {"window system", 250, 200, {0, 107, 250, 200}, {220, 0, 250, 107}, {0, 0, 220, 107}},
      {"code", 224, 249, {0, 156, 224, 249}, {194, 0, 224, 156}, {0, 0, 194, 156}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    size_t before = form->View->resizes.size();
    if (std::string(c.how) == "code") {
      // Width and height are set in two steps, so the view can be resized more than once on the
      // way. That is why only the last recorded resize is compared with the expected bounds.
      form->SetClientWidth(c.w);
      form->SetClientHeight(c.h);
    } else {
      // Qt holds back the resize event of a hidden widget until it is shown, so the form must be
      // visible for the layout to follow at once.
      form->Show();
      vcl::qt::widgetOf(form)->resize(c.w, c.h);
    }
    EXPECT_EQ(form->GetClientWidth(), c.w);
    EXPECT_EQ(boundsOf(form->Panel1), c.panel1);
    EXPECT_EQ(boundsOf(form->Panel2), c.panel2);
    EXPECT_EQ(boundsOf(form->View), c.view);
    // TrackBar1 is aligned inside Panel2, so this checks that a new layout reaches the nested
    // level too.
    EXPECT_EQ(form->TrackBar1->GetHeight(), c.panel2.Height());
    ASSERT_GT(form->View->resizes.size(), before);
    EXPECT_EQ(form->View->resizes.back(), c.view);
  }
}

// Alignment order: top, bottom, left, right (each in creation order), then client.
TEST(Alignment, FollowsTheLibrarysOrder) {
  TForm form(nullptr);
  form.SetClientWidth(200);
  form.SetClientHeight(100);
  form.HandleNeeded();
  struct Item {
    TAlign align;
    int w, h;
    TRect expected;
  };
  // The client box is created first but must still get what is left. Top takes 0 to 10; the bottom
  // boxes take 85 to 100 and then 75 to 85, the earlier one outermost; left and right fit between
  // 10 and 75, leaving 20 to 170 for the client. A size of 1 stands in the direction that
  // alignment stretches.
  const Item items[] = {
      {alClient, 1, 1, {20, 10, 170, 75}}, {alRight, 30, 1, {170, 10, 200, 75}},
      {alLeft, 20, 1, {0, 10, 20, 75}},    {alBottom, 1, 15, {0, 85, 200, 100}},
      {alTop, 1, 10, {0, 0, 200, 10}},     {alBottom, 1, 10, {0, 75, 200, 85}},
  };
  std::vector<TPaintBox*> boxes;
  for (const Item& item : items) {
    auto* box = new TPaintBox(&form);
    box->SetBounds(0, 0, item.w, item.h);
    box->SetParent(&form);
    box->SetAlign(item.align);  // the form's window exists: laid out at once
    boxes.push_back(box);
  }
  // Compared only after all boxes exist, because each new one can move those placed before it.
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(boundsOf(boxes[i]), items[i].expected);
  }
}

TEST(Alignment, WaitsForTheParentsNativeWindow) {
  TForm form(nullptr);
  form.SetClientWidth(100);
  form.SetClientHeight(80);
  auto* box = new TPaintBox(&form);
  box->SetParent(&form);
  box->SetAlign(alClient);
  EXPECT_EQ(boundsOf(box), TRect(0, 0, 105, 105));  // the paint box's own default size
  // Nothing else touches the box in between, so creating the window is what applies the waiting
  // alignment.
  form.HandleNeeded();
  EXPECT_EQ(boundsOf(box), TRect(0, 0, 100, 80));
}

// ---- layouts that are programming errors ----------------------------------------------------

class TBadForm : public TForm {
 public:
  using TForm::TForm;
  String ClassName() const override { return m_class; }
  // Lets one class stand for all five bad layouts. It must be set before AfterConstruction looks
  // the layout up, and it is shared by all instances, so only one such form can be tested at a
  // time.
  static inline String m_class;
  // Published so that TBadEvent fails on the event name and not on a missing method.
  void Clicked(TObject*) {}
  PUBLISHED_BEGIN
  PUBLISHED_METHOD(Clicked)
  PUBLISHED_END
};

// These registrations run during static initialization, where an exception would end the program
// before any test. The mistakes may therefore surface only when a form applies its layout.
const TFormLayoutRegistration badProperty("TBadProperty", R"(object F: TBadProperty
  object B: TButton
    Colour = clRed
  end
end)");
const TFormLayoutRegistration badClass("TBadClass", R"(object F: TBadClass
  object B: TFancyButton
  end
end)");
// OnClick is a real event of a button, so the missing method is the only mistake.
const TFormLayoutRegistration badMethod("TBadMethod", R"(object F: TBadMethod
  object B: TButton
    OnClick = Missing
  end
end)");
const TFormLayoutRegistration badEvent("TBadEvent", R"(object F: TBadEvent
  object T: TTimer
    OnClick = Clicked
  end
end)");
const TFormLayoutRegistration badSyntax("TBadSyntax", R"(object F: TBadSyntax
  object B: TButton
    Caption = 'unterminated
  end
end)");

TEST(LayoutErrors, RaiseConvertErrorsThatNameTheProblem) {
  struct Case {
    const char* className;
    const char* messagePart;
  };
  const Case cases[] = {
      {"TBadProperty", "Unknown property Colour of B: TButton"},
      {"TBadClass", "Class TFancyButton not found"},
      {"TBadMethod", "Method Missing for B.OnClick not found"},
      {"TBadEvent", "Invalid event OnClick = Clicked for T: TTimer"},
      {"TBadSyntax", "unterminated string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    TBadForm::m_class = c.className;
    // Plain new keeps the pointer in hand when applying the layout throws, so the form can still
    // be deleted below.
    auto* form = new TBadForm(nullptr);
    try {
      // The layout is found through the virtual ClassName, which reaches TBadForm's override only
      // once the base constructor has finished.
      form->AfterConstruction();
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_NE(e.Message().find(c.messagePart), std::string::npos) << e.Message();
    }
    // Also checks that a form with a half-applied layout can be destroyed.
    delete form;
  }
}

// ---- OnCreate that raises -------------------------------------------------------------------

class TRaisingForm : public TForm {
 public:
  using TForm::TForm;
  String ClassName() const override { return "TRaisingForm"; }
  bool after = false;
  void FormCreate(TObject*) { throw ERangeError("out of range in FormCreate"); }
  PUBLISHED_BEGIN
  PUBLISHED_METHOD(FormCreate)
  PUBLISHED_END
};
const TFormLayoutRegistration raisingLayout("TRaisingForm", R"(object F: TRaisingForm
  ClientWidth = 50
  ClientHeight = 40
  OnCreate = FormCreate
end)");

TEST(FormCreation, AnErrorInOnCreateGoesToTheApplicationAndCreationGoesOn) {
  // Must exist before the form is created, since it collects the errors that reach the
  // application.
  vcltest::CaughtExceptions caught;
  TRaisingForm* form = nullptr;
  ASSERT_NO_THROW(form = CreateComponent<TRaisingForm>(nullptr));
  EXPECT_EQ(caught.messages, (std::vector<std::string>{"out of range in FormCreate"}));
  EXPECT_TRUE(form->HandleAllocated());
  // The size from the layout survives the failed handler.
  EXPECT_EQ(form->GetClientWidth(), 50);
  delete form;
}

}  // namespace
