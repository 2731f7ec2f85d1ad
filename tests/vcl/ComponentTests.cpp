// Ownership and destruction order of components and controls.
#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/VclPrivate.h"
#include "vcl/qt/TestHooks.h"

namespace {

std::vector<std::string> g_log;

class Logged : public TComponent {
 public:
  Logged(TComponent* owner, std::string name) : TComponent(owner), m_name(std::move(name)) {}
  ~Logged() override { g_log.push_back(m_name); }

 private:
  std::string m_name;
};

// Records, when destroyed, whether its parent's native widget was still there.
class WatchedBox : public TCheckBox {
 public:
  WatchedBox(TComponent* owner, std::string name) : TCheckBox(owner), m_name(std::move(name)) {}
  ~WatchedBox() override {
    bool parentWidgetAlive = GetParent() && TWinControlAccess::rawNative(GetParent())->window;
    g_log.push_back(m_name +
                    (parentWidgetAlive ? " with parent widget" : " without parent widget"));
  }

 private:
  std::string m_name;
};

TEST(Ownership, OwnerFreesWhatItOwnsInReverseOrderOfCreation) {
  g_log.clear();
  auto* owner = new Logged(nullptr, "owner");
  new Logged(owner, "a");
  auto* b = new Logged(owner, "b");
  new Logged(b, "b.1");
  new Logged(owner, "c");
  ASSERT_EQ(owner->ComponentCount(), 3);
  delete owner;
  EXPECT_EQ(g_log, (std::vector<std::string>{"owner", "c", "b", "b.1", "a"}));
}

TEST(Ownership, DestroyedComponentLeavesItsOwnersList) {
  g_log.clear();
  Logged owner(nullptr, "owner");
  auto* a = new Logged(&owner, "a");
  auto* b = new Logged(&owner, "b");
  a->Name = "A";
  b->Name = "B";
  delete a;
  ASSERT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0), b);
  EXPECT_EQ(owner.FindComponent("A"), nullptr);
  EXPECT_EQ(owner.FindComponent("B"), b);
  EXPECT_EQ(b->Owner(), &owner);
}

TEST(Ownership, WindowedControlDestroysItsChildrenBeforeItsWidget) {
  g_log.clear();
  auto* form = new TForm(nullptr);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  auto* first = new WatchedBox(form, "first");
  first->SetParent(panel);
  auto* second = new WatchedBox(form, "second");
  second->SetParent(panel);
  QPointer<QWidget> panelWidget = vcl::qt::widgetOf(panel);
  QPointer<QWidget> boxWidget = vcl::qt::widgetOf(first);
  ASSERT_EQ(boxWidget->parentWidget(), panelWidget.data());

  delete panel;  // owned by the form, parent of the boxes
  EXPECT_EQ(g_log,
            (std::vector<std::string>{"second with parent widget", "first with parent widget"}));
  EXPECT_TRUE(panelWidget.isNull());
  EXPECT_TRUE(boxWidget.isNull());
  EXPECT_EQ(form->ComponentCount(), 0);  // each left the form's list
  EXPECT_EQ(form->ControlCount(), 0);
  delete form;
}

TEST(Ownership, FormDestroysEverythingItOwnsWithoutLeaks) {
  int before = vcltest::liveGdiObjects();
  auto* form = new TForm(nullptr);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  auto* box = new TCheckBox(form);
  box->SetParent(panel);
  auto* paintBox = new TPaintBox(form);
  paintBox->SetParent(form);
  form->HandleNeeded();
  paintBox->GetCanvas()->GetHandle();  // a window DC of the form, held by the canvas
  new TTimer(form);
  EXPECT_GT(vcltest::liveGdiObjects(), before);
  QPointer<QWidget> widget = vcl::qt::widgetOf(form);
  delete form;
  EXPECT_TRUE(widget.isNull());
  EXPECT_EQ(vcltest::liveGdiObjects(), before);
}

TEST(Ownership, EveryWindowedControlHasAWidgetAndAWindowRoutedToItsMessages) {
  struct Probe : TForm {
    using TForm::TForm;
    std::vector<UINT> seen;
    void WndProc(TMessage& m) override {
      seen.push_back(m.Msg);
      TForm::WndProc(m);
    }
  };
  Probe form(nullptr);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  HWND handle = panel->GetHandle();
  EXPECT_TRUE(IsWindow(handle));
  EXPECT_NE(vcl::qt::widgetOf(panel), nullptr);
  EXPECT_TRUE(form.HandleAllocated());  // the parent's window comes first
  SendMessageA(form.GetHandle(), WM_USER + 7, 1, 2);
  ASSERT_FALSE(form.seen.empty());
  EXPECT_EQ(form.seen.back(), WM_USER + 7);
}

// Keyboard focus moves by tab order within each parent, parents by theirs.
TEST(TabOrder, TheFocusChainFollowsTheTabOrders) {
  TForm form(nullptr);
  auto* panelA = new TPanel(&form);
  panelA->SetParent(&form);
  auto* box1 = new TCheckBox(&form);
  box1->SetParent(panelA);
  auto* box2 = new TCheckBox(&form);
  box2->SetParent(panelA);
  auto* panelB = new TPanel(&form);
  panelB->SetParent(&form);
  auto* box3 = new TCheckBox(&form);
  box3->SetParent(panelB);
  box3->SetTabOrder(0);
  box2->SetTabOrder(0);
  box1->SetTabOrder(1);
  panelB->SetTabOrder(0);
  panelA->SetTabOrder(1);
  std::vector<QWidget*> chain;
  QWidget* w = vcl::qt::widgetOf(box3);
  do {
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != vcl::qt::widgetOf(box3) && chain.size() < 10);
  EXPECT_EQ(chain, (std::vector<QWidget*>{vcl::qt::widgetOf(box3), vcl::qt::widgetOf(box2),
                                          vcl::qt::widgetOf(box1)}));
  // Every windowed child got its platform window with the parent's.
  EXPECT_FALSE(box1->HandleAllocated());
  form.HandleNeeded();
  for (TWinControl* c : {static_cast<TWinControl*>(panelA), static_cast<TWinControl*>(box1),
                         static_cast<TWinControl*>(box3)})
    EXPECT_TRUE(c->HandleAllocated());
}

// A form opens with the keyboard focus on the first control of its tab order (whatever the order
// of creation), unless a control of it has the focus already; hidden controls are passed over.
// As in the main window: a panel of switches made first, the panel of the slider second but
// first in the tab order.
TEST(TabOrder, AShownFormFocusesTheFirstControlOfTheTabOrder) {
  struct Case {
    const char* name;
    bool sliderHidden;
    bool focusedBefore;  // the second switch took the focus before Show
    int focused;         // 0, 1: the switches; 2: the slider
  } cases[] = {
      {"first in tab order", false, false, 2},
      {"the first is hidden", true, false, 0},
      {"a control has the focus", false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm form(nullptr);
    form.SetClientWidth(200);
    form.SetClientHeight(100);
    auto* switches = new TPanel(&form);
    switches->SetBounds(0, 0, 100, 100);
    switches->SetParent(&form);
    switches->SetTabOrder(1);
    TWinControl* controls[3];
    for (int i = 0; i < 2; ++i) {
      controls[i] = new TCheckBox(&form);
      controls[i]->SetBounds(10, 10 + 20 * i, 80, 17);
      controls[i]->SetParent(switches);
    }
    auto* sliderPanel = new TPanel(&form);
    sliderPanel->SetBounds(100, 0, 100, 100);
    sliderPanel->SetParent(&form);
    sliderPanel->SetTabOrder(0);
    controls[2] = new TTrackBar(&form);
    controls[2]->SetBounds(10, 10, 40, 80);
    controls[2]->SetParent(sliderPanel);
    if (c.sliderHidden) controls[2]->SetVisible(false);
    if (c.focusedBefore) controls[1]->SetFocus();
    form.Show();
    vcltest::pumpEvents(20);
    EXPECT_EQ(QApplication::focusWidget(), vcl::qt::widgetOf(controls[c.focused]));
  }
}

}  // namespace
