// The main window at the desktop's DPI: its stored 96-DPI layout scaled as the component
// library scales it (every edge by MulDiv), the view taking what the panels leave and still
// showing each screen pixel as zoom x zoom device pixels.
#include <QWidget>
#include <algorithm>

#include "FormFixture.h"
#include "vcl/qt/TestHooks.h"

namespace {

struct Box {
  int left, top, width, height;
  bool operator==(const Box&) const = default;
};

void PrintTo(const Box& b, std::ostream* os) {
  *os << "(" << b.left << ", " << b.top << ", " << b.width << " x " << b.height << ")";
}

Box boxOf(const TControl* c) { return {c->Left, c->Top, c->Width, c->Height}; }

// The window at one DPI, worked out by hand from the stored layout.
struct Scale {
  int dpi;
  int clientWidth, clientHeight;
  int fontHeight;
  int thumb;
  Box panel1, checkBox1, checkBox2, checkBox3, button1, checkBox4, checkBox5, panel2, trackBar1;
  int viewWidth, viewHeight;
};

void PrintTo(const Scale& s, std::ostream* os) { *os << s.dpi << " dpi"; }

const Scale kScales[] = {
    // At 96 the stored layout itself.
    {96,
     224,
     249,
     -12,
     20,
     {0, 156, 224, 93},
     {8, 8, 129, 17},
     {8, 24, 129, 17},
     {8, 40, 129, 17},
     {144, 8, 75, 25},
     {8, 56, 129, 17},
     {8, 72, 129, 17},
     {194, 0, 30, 156},
     {0, 0, 30, 156},
     194,
     156},
    // Each edge rounds on its own: 249 * 1.25 = 311.25 and 156 * 1.25 = 195 leave the bottom
    // panel 116 high; the right panel keeps 280 - 243 = 37 of its edges (242.5 rounds up), while
    // the slider in it is 30 * 1.25 = 37.5, 38 wide, and sticks out one pixel to its left.
    {120,
     280,
     311,
     -15,
     25,
     {0, 195, 280, 116},
     {10, 10, 161, 21},
     {10, 30, 161, 21},
     {10, 50, 161, 21},
     {180, 10, 94, 31},
     {10, 70, 161, 21},
     {10, 90, 161, 21},
     {243, 0, 37, 195},
     {-1, 0, 38, 195},
     243,
     195},
    {144,
     336,
     374,
     -18,
     30,
     {0, 234, 336, 140},
     {12, 12, 194, 26},
     {12, 36, 194, 26},
     {12, 60, 194, 26},
     {216, 12, 113, 38},
     {12, 84, 194, 26},
     {12, 108, 194, 26},
     {291, 0, 45, 234},
     {0, 0, 45, 234},
     291,
     234},
    {192,
     448,
     498,
     -24,
     40,
     {0, 312, 448, 186},
     {16, 16, 258, 34},
     {16, 48, 258, 34},
     {16, 80, 258, 34},
     {288, 16, 150, 50},
     {16, 112, 258, 34},
     {16, 144, 258, 34},
     {388, 0, 60, 312},
     {0, 0, 60, 312},
     388,
     312},
};

void expectLayout(viewtest::WatchedForm1* form, const Scale& s) {
  EXPECT_EQ(s.dpi, form->PixelsPerInch.get());
  EXPECT_EQ(s.clientWidth, form->ClientWidth.get());
  EXPECT_EQ(s.clientHeight, form->ClientHeight.get());
  struct Row {
    TWinControl* control;
    Box expected;
  } rows[] = {{form->Panel1, s.panel1},       {form->CheckBox1, s.checkBox1},
              {form->CheckBox2, s.checkBox2}, {form->CheckBox3, s.checkBox3},
              {form->Button1, s.button1},     {form->CheckBox4, s.checkBox4},
              {form->CheckBox5, s.checkBox5}, {form->Panel2, s.panel2},
              {form->TrackBar1, s.trackBar1}};
  EXPECT_EQ(s.fontHeight, form->Font->Height);
  for (const Row& r : rows) {
    Box expected = r.expected;
    // A box or button whose caption and glyph need more than the scaled height takes that.
    int ideal = r.control->nativeWindow().idealHeight();
    if (s.dpi != 96) expected.height = std::max(expected.height, ideal);
    EXPECT_EQ(expected, boxOf(r.control)) << r.control->Name << ", ideal height " << ideal;
    EXPECT_EQ(s.fontHeight, r.control->Font->Height) << r.control->Name;
  }
  EXPECT_EQ(s.thumb, form->TrackBar1->ThumbLength);
  TZoomBox* v = form->zoomBox();
  EXPECT_EQ((Box{0, 0, s.viewWidth, s.viewHeight}), boxOf(v));
  // The view's own arithmetic is in device pixels at every DPI: half of it, rounded up, is
  // captured at zoom 2 and shown twice as large.
  EXPECT_EQ(s.viewWidth, ZoomAccess::viewArea(*v).Width);
  EXPECT_EQ(s.viewHeight, ZoomAccess::viewArea(*v).Height);
  EXPECT_EQ((s.viewWidth + 1) / 2, ZoomAccess::sourceArea(*v).Width);
  EXPECT_EQ((s.viewHeight + 1) / 2, ZoomAccess::sourceArea(*v).Height);
  EXPECT_EQ(2 * ((s.viewWidth + 1) / 2), ZoomAccess::targetArea(*v).Width);
}

class MainWindowAtDpi : public ::testing::TestWithParam<Scale> {
 protected:
  void TearDown() override { delete form; }
  viewtest::WatchedForm1* form = nullptr;
};

TEST_P(MainWindowAtDpi, OpensWithTheStoredLayoutScaledToTheDesktopsDpi) {
  const Scale& s = GetParam();
  viewtest::HookedSimDesktop& sim = viewtest::installDesktop();
  sim.fillPattern();
  sim.setDotsPerInch(s.dpi);
  form = CreateComponent<viewtest::WatchedForm1>(nullptr);
  expectLayout(form, s);
  // The picture: the screen at the view position, each pixel twice as wide and high.
  form->zoomBox()->SetScreenPos(TPoint(300, 200));
  testsupport::Image got = viewtest::zoomPicture(*form->zoomBox());
  ASSERT_EQ(s.viewWidth, got.width);
  ASSERT_EQ(s.viewHeight, got.height);
  viewtest::Expected e{300, 200, 0, 0, 2};
  EXPECT_EQ("", testsupport::compareImage(got, e, "view-at-" + std::to_string(s.dpi) + "-dpi"));
}

INSTANTIATE_TEST_SUITE_P(Dpi, MainWindowAtDpi, ::testing::ValuesIn(kScales),
                         [](const ::testing::TestParamInfo<Scale>& p) {
                           return std::to_string(p.param.dpi);
                         });

// Moved to a display of another DPI, the window scales again from where it is and takes the
// frame the system suggests there.
TEST(MainWindowDpiChange, ScalesAgainAndTakesTheSuggestedFrame) {
  viewtest::HookedSimDesktop& sim = viewtest::installDesktop();
  sim.fillPattern();
  auto* form = CreateComponent<viewtest::WatchedForm1>(nullptr);
  form->Show();
  RECT suggested{600, 300, 600 + 450, 300 + 500};
  form->Perform(WM_DPICHANGED, MAKELPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  Scale s = kScales[3];
  EXPECT_EQ(192, form->PixelsPerInch.get());
  EXPECT_EQ(-24, form->Font->Height);
  EXPECT_EQ(s.checkBox5, boxOf(form->CheckBox5));
  EXPECT_EQ(s.button1, boxOf(form->Button1));
  EXPECT_EQ(40, form->TrackBar1->ThumbLength);
  // The frame is where the system suggested; the client is what it leaves.
  QWidget* w = vcl::qt::widgetOf(form);
  EXPECT_EQ(QRect(600, 300, 450, 500), w->frameGeometry());
  int cw = 450 - (w->frameGeometry().width() - w->width());
  int ch = 500 - (w->frameGeometry().height() - w->height());
  EXPECT_EQ(cw, form->ClientWidth.get());
  EXPECT_EQ(ch, form->ClientHeight.get());
  EXPECT_EQ((Box{0, ch - 186, cw, 186}), boxOf(form->Panel1));
  EXPECT_EQ((Box{cw - 60, 0, 60, ch - 186}), boxOf(form->Panel2));
  EXPECT_EQ((Box{0, 0, cw - 60, ch - 186}), boxOf(form->zoomBox()));
  delete form;
}

}  // namespace
