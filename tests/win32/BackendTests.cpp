// The component library's Win32 backend against the real API (under Wine): a form of our
// own class with wide-text caption and client size, the system's controls with the settings
// and notifications the core relies on, mouse capture, timer ticks through the loop, and a
// CF_BITMAP on the clipboard.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vcl/Backend.h"
#include "vcl/SysUtils.h"
#include "vcl/win32/Win32Window.h"
// After <windows.h>.
#include <commctrl.h>

namespace {

using vcl::NativeKind;

// Stands in for a control and notes what the backend tells it. window has to be set before a
// message arrives, because windowProc hands each one on through it; make() and form() do that
// right after creation.
struct RecordingClient : vcl::NativeClient {
  vcl::NativeWindow* window = nullptr;
  std::vector<UINT> messages;
  std::vector<std::string> events;
  std::vector<int> slider;
  std::vector<vcl::CheckState> checks;
  int paints = 0;
  int clicks = 0;

  LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    messages.push_back(msg);
    // Passing the message on after noting it lets the system's control behave as usual, so the
    // notifications that follow from a message are recorded too.
    return window->defaultProc(msg, wParam, lParam);
  }
  void paint(const TRect&) override { ++paints; }
  void mouseDown(const vcl::MouseInput& in) override { mouse("down", in); }
  void mouseMove(const vcl::MouseInput& in) override { mouse("move", in); }
  void mouseUp(const vcl::MouseInput& in) override { mouse("up", in); }
  void mouseCaptureLost() override { events.push_back("capture lost"); }
  void boundsChangedBySystem(int, int, int, int) override {}
  void closeRequested() override { events.push_back("close"); }
  void checkStateChangedByUser(vcl::CheckState s) override { checks.push_back(s); }
  void buttonClicked() override { ++clicks; }
  void sliderScrolled(int position) override { slider.push_back(position); }

  // Writes the button as its number, then the position: a left press at (5, 6) becomes "down 0
  // 5,6", and the right button is 1.
  void mouse(const char* what, const vcl::MouseInput& in) {
    events.push_back(std::string(what) + " " + std::to_string(in.button) + " " +
                     std::to_string(in.x) + "," + std::to_string(in.y));
  }
  bool received(UINT msg) const {
    for (UINT m : messages)
      if (m == msg) return true;
    return false;
  }
};

class BackendTest : public testing::Test {
 protected:
  void SetUp() override { vcl::backend().initialize(); }

  // A window of the kind with its recording client; children go into m_form.
  vcl::NativeWindow* make(NativeKind kind, RecordingClient& client, bool child = true) {
    // With child false the window gets no parent and the form is not created on its account. The
    // fixture owns the window; the pointer returned is good until TearDown.
    auto w = vcl::backend().createWindow(kind, client, child ? form() : nullptr);
    client.window = w.get();
    m_windows.push_back(std::move(w));
    return client.window;
  }
  vcl::NativeWindow* form() {
    // Made on first use and then shared, so the children of one test are siblings in the same
    // form.
    if (!m_form) {
      auto w = vcl::backend().createWindow(NativeKind::Form, m_formClient, nullptr);
      // Set before setClientSize, since sizing a window sends it messages, and those go through
      // this pointer.
      m_formClient.window = w.get();
      m_form = std::move(w);
      m_form->setClientSize(300, 200);
    }
    return m_form.get();
  }
  void TearDown() override {
    // Children go before the form: destroying a Win32 parent also destroys its child windows, and
    // the backend's objects would be left with dead handles.
    m_windows.clear();
    m_form.reset();
  }

  RecordingClient m_formClient;
  std::unique_ptr<vcl::NativeWindow> m_form;
  std::vector<std::unique_ptr<vcl::NativeWindow>> m_windows;
};

TEST_F(BackendTest, FormIsAWindowOfItsOwnClassWithAWideCaptionAndTheClientSize) {
  vcl::NativeWindow* f = form();
  f->setCaption(DecodeCodePage("2\x94\x7B", 932));  // "2倍" in code page 932
  f->setClientSize(224, 249);
  HWND h = f->handle();
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(IsWindowVisible(h));  // made hidden
  wchar_t text[16]{};
  GetWindowTextW(h, text, 16);
  EXPECT_EQ(std::wstring(text), std::wstring(L"2\u500D"));
  wchar_t cls[64]{};
  GetClassNameW(h, cls, 64);
  EXPECT_EQ(std::wstring(cls), std::wstring(vcl::win32::kFormClass));
  RECT rc{};
  GetClientRect(h, &rc);
  // A client rectangle starts at (0, 0), so right and bottom are the width and height themselves.
  EXPECT_EQ(rc.right, 224);
  EXPECT_EQ(rc.bottom, 249);
  LONG style = GetWindowLongW(h, GWL_STYLE);
  // The style is a group of bits (caption, system menu, sizing frame and both boxes), so the
  // masked value is compared with the whole group, not just with zero.
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
}

TEST_F(BackendTest, MessagesReachTheControlsProcedureAndTheRestGoesToTheSystem) {
  HWND h = form()->handle();
  // Drops what creation and sizing sent, so received() below answers for the messages of this test
  // only.
  m_formClient.messages.clear();
  EXPECT_EQ(SendMessageW(h, WM_USER + 5, 0, 0), 0);
  EXPECT_TRUE(m_formClient.received(WM_USER + 5));
  // WM_GETTEXT answered by DefWindowProc through the control's procedure.
  form()->setCaption("abc");
  wchar_t text[8]{};
  // The size passed counts the terminating null, but the result does not: "abc" gives 3.
  EXPECT_EQ(SendMessageW(h, WM_GETTEXT, 8, reinterpret_cast<LPARAM>(text)), 3);
  EXPECT_TRUE(m_formClient.received(WM_GETTEXT));
  // DefWindowProc would destroy the window on this message. Here the client is asked once and the
  // window survives.
  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_EQ(m_formClient.events, std::vector<std::string>{"close"});
  EXPECT_TRUE(IsWindow(h));  // closing is the core's decision
}

TEST_F(BackendTest, TheSliderIsTheSystemsVerticalTrackBarWithTheLibrarysSettings) {
  RecordingClient c;
  vcl::NativeWindow* t = make(NativeKind::TrackBar, c);
  // Line size 1, page size 2 and thumb length 20, checked further down, are not set here: they are
  // what the library gives a slider that says nothing about them.
  vcl::TrackBarParams p;
  p.min = 1;
  p.max = 10;
  p.position = 1;
  p.vertical = true;
  p.ticks = vcl::TrackBarParams::Ticks::TopLeft;
  t->setTrackBar(p);
  t->setBounds(194, 0, 30, 156);
  HWND h = t->handle();
  wchar_t cls[64]{};
  GetClassNameW(h, cls, 64);
  EXPECT_EQ(std::wstring(cls), std::wstring(TRACKBAR_CLASSW));
  LONG style = GetWindowLongW(h, GWL_STYLE);
  // On a vertical bar TBS_LEFT is what ticks at TopLeft come to. TBS_FIXEDLENGTH is needed for the
  // thumb to keep a length set by code.
  for (LONG bit : {LONG{TBS_VERT}, LONG{TBS_LEFT}, LONG{TBS_AUTOTICKS}, LONG{TBS_FIXEDLENGTH},
                   LONG{WS_TABSTOP}})
    EXPECT_EQ(style & bit, bit) << std::hex << bit;
  struct {
    UINT msg;
    LRESULT value;
  } const settings[] = {{TBM_GETRANGEMIN, 1}, {TBM_GETRANGEMAX, 10},    {TBM_GETLINESIZE, 1},
                        {TBM_GETPAGESIZE, 2}, {TBM_GETTHUMBLENGTH, 20}, {TBM_GETPOS, 1}};
  for (const auto& s : settings) EXPECT_EQ(SendMessageW(h, s.msg, 0, 0), s.value) << s.msg;
  EXPECT_EQ(SendMessageW(h, TBM_GETNUMTICS, 0, 0), 10);  // a tick at every value
  EXPECT_TRUE(c.slider.empty());                         // settings by code notify nothing

  // Keys: each scroll notification and the end of the action give the position.
  struct KeyCase {
    WPARAM key;
    std::vector<int> notified;
  } const keys[] = {{VK_NEXT, {3, 3}}, {VK_DOWN, {4, 4}}, {VK_END, {10, 10}}, {VK_HOME, {1, 1}}};
  // The cases build on each other, starting from position 1: Page Down adds the page of 2 and
  // gives 3, Down adds the line of 1 and gives 4, End goes to 10 and Home back to 1. Each position
  // appears twice, once for the scroll at key down and once for the end of the action at key up.
  for (const KeyCase& k : keys) {
    c.slider.clear();
    SendMessageW(h, WM_KEYDOWN, k.key, 0);
    SendMessageW(h, WM_KEYUP, k.key, 0);
    EXPECT_EQ(c.slider, k.notified) << "key " << k.key;
  }
  EXPECT_EQ(t->trackBarPosition(), 1);
}

TEST_F(BackendTest, CheckBoxAndButtonAreTheSystemsAndReportUserActionsOnly) {
  RecordingClient box, button;
  vcl::NativeWindow* b = make(NativeKind::CheckBox, box);
  vcl::NativeWindow* p = make(NativeKind::Button, button);
  b->setCaption(DecodeCodePage("\x83\x5A\x83\x93\x83\x5E\x81\x5B", 932));  // センター
  b->setBounds(8, 8, 129, 17);  // BM_CLICK clicks at the centre of the control
  p->setBounds(144, 8, 75, 25);
  HWND hb = b->handle(), hp = p->handle();
  for (HWND h : {hb, hp}) {
    wchar_t cls[16]{};
    GetClassNameW(h, cls, 16);
    // Class names are matched without regard to case by the system, which reports this one in its
    // own spelling.
    EXPECT_EQ(_wcsicmp(cls, L"BUTTON"), 0);
  }
  // The button kinds are numbers in the low bits and not separate flags, so they are cut out with
  // the mask and compared as a whole. The automatic kind changes its own check mark on a click.
  EXPECT_EQ(GetWindowLongW(hb, GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
  EXPECT_EQ(GetWindowLongW(hp, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  wchar_t text[16]{};
  GetWindowTextW(hb, text, 16);
  EXPECT_EQ(std::wstring(text), std::wstring(L"\u30BB\u30F3\u30BF\u30FC"));
  // The stored font reaches the control as a font of its own (CreateFont).
  TFont font;
  font.Name = DecodeCodePage("\x82\x6C\x82\x72 \x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", 932);
  font.Height = -12;
  font.Charset = SHIFTJIS_CHARSET;
  b->setFont(font);
  LOGFONTW lf{};
  auto hfont = reinterpret_cast<HFONT>(SendMessageW(hb, WM_GETFONT, 0, 0));
  // GetObject returns the number of bytes it wrote, so the full size shows that the handle is a
  // real font. It would be 0 if the control had none.
  ASSERT_EQ(GetObjectW(hfont, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(std::wstring(lf.lfFaceName),
            std::wstring(L"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"));
  // A negative height asks for the height of the characters, a positive one for that of the whole
  // cell, so the sign must survive the way to the control.
  EXPECT_EQ(lf.lfHeight, -12);
  EXPECT_EQ(lf.lfCharSet, SHIFTJIS_CHARSET);

  b->setCheckState(vcl::CheckState::Checked);  // by code: the core notifies itself
  EXPECT_EQ(SendMessageW(hb, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(box.checks.empty());
  // Starting from Checked, two clicks report Unchecked and then Checked: the client is told the
  // state after the click, and the earlier change by code is not in the list.
  SendMessageW(hb, BM_CLICK, 0, 0);
  SendMessageW(hb, BM_CLICK, 0, 0);
  EXPECT_EQ(box.checks,
            (std::vector<vcl::CheckState>{vcl::CheckState::Unchecked, vcl::CheckState::Checked}));
  SendMessageW(hp, BM_CLICK, 0, 0);
  EXPECT_EQ(button.clicks, 1);
  // Both controls are children of the same form, so this shows that a click reaches the client of
  // its own control only.
  EXPECT_EQ(box.clicks, 0);
}

// Enter on the focused push button clicks it, as Space does; the repeats of a held Enter do
// not (bit 30 of lParam: the key was down before).
TEST_F(BackendTest, EnterAndSpaceOnTheFocusedButtonClickIt) {
  RecordingClient button;
  vcl::NativeWindow* p = make(NativeKind::Button, button);
  p->setBounds(144, 8, 75, 25);
  form()->setVisible(true);
  HWND hp = p->handle();
  SetFocus(hp);
  // The key messages are sent straight to the button, so the focus has to be checked by itself for
  // the test to mean what it says.
  ASSERT_EQ(GetFocus(), hp);
  // The lParam of 1 is a repeat count of one with bit 30 clear: a fresh press. It clicks at key
  // down, before any release.
  SendMessageW(hp, WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_EQ(button.clicks, 1);
  SendMessageW(hp, WM_KEYDOWN, VK_RETURN, 1 | (1 << 30));
  // Bits 30 and 31 together mark a release. The count stays at 1, so neither the repeat nor
  // letting go of Enter clicks again.
  SendMessageW(hp, WM_KEYUP, VK_RETURN, 1 | (1 << 30) | (1u << 31));
  EXPECT_EQ(button.clicks, 1);
  SendMessageW(hp, WM_KEYDOWN, VK_SPACE, 1);
  SendMessageW(hp, WM_KEYUP, VK_SPACE, 1 | (1 << 30) | (1u << 31));
  EXPECT_EQ(button.clicks, 2);
}

// What the scaling of a form asks of the system's controls: the height a check box's and a
// button's text and glyph need in their font, and the slider's thumb at its scaled length.
TEST_F(BackendTest, ControlsTellTheHeightTheirTextNeedsAndTheThumbTakesItsLength) {
  RecordingClient box, button, slider;
  vcl::NativeWindow* b = make(NativeKind::CheckBox, box);
  vcl::NativeWindow* p = make(NativeKind::Button, button);
  vcl::NativeWindow* t = make(NativeKind::TrackBar, slider);
  b->setCaption(DecodeCodePage("\x83\x5A\x83\x93\x83\x5E\x81\x5B", 932));  // センター
  p->setCaption("Copy");
  b->setBounds(8, 8, 129, 17);
  p->setBounds(144, 8, 75, 25);
  TFont font;
  font.Name = "Tahoma";
  font.Height = -12;
  // Filled in the order check box, button for height 12, then check box, button for height 36; so
  // entries 0 and 2 belong to the box and 1 and 3 to the button.
  std::vector<int> heights;
  for (int height : {-12, -36}) {
    font.Height = height;
    b->setFont(font);
    p->setFont(font);
    // The exact height depends on the font and the system's theme. Only the lower bound, the
    // characters' own height of 12 or 36 pixels, and the growth between the two are checked.
    EXPECT_GE(b->idealHeight(), -height) << height;
    EXPECT_GE(p->idealHeight(), -height) << height;
    heights.push_back(b->idealHeight());
    heights.push_back(p->idealHeight());
  }
  EXPECT_GT(heights[2], heights[0]);
  EXPECT_GT(heights[3], heights[1]);
  vcl::TrackBarParams params;
  params.vertical = true;
  params.thumbLength = 40;
  t->setBounds(0, 0, 60, 312);
  t->setTrackBar(params);
  EXPECT_EQ(SendMessageW(t->handle(), TBM_GETTHUMBLENGTH, 0, 0), 40);
}

TEST_F(BackendTest, ALeftPressCapturesTheMouseUntilTheRelease) {
  RecordingClient c;
  vcl::NativeWindow* w = make(NativeKind::Panel, c);
  w->setBounds(0, 156, 224, 93);
  HWND h = w->handle();
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
  EXPECT_EQ(GetCapture(), h);
  SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(7, 8));
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(7, 9));
  EXPECT_EQ(GetCapture(), nullptr);
  SendMessageW(h, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(1, 2));
  EXPECT_EQ(GetCapture(), nullptr);  // only the left button captures
  // The order matters: the release is reported first and the loss of the capture after it, so a
  // client sees "up" while it still regards the mouse as its own.
  EXPECT_EQ(c.events, (std::vector<std::string>{"down 0 5,6", "move 0 7,8", "up 0 7,9",
                                                "capture lost", "down 1 1,2"}));
}

TEST_F(BackendTest, TimerTicksArriveThroughTheMessageLoop) {
  int ticks = 0;
  auto timer = vcl::backend().createTimer([&] { ++ticks; });
  ASSERT_NE(timer, nullptr);
  ASSERT_TRUE(timer->start(10));
  // Three ticks of 10 ms need far less; the limit of three seconds only keeps a timer that never
  // fires from hanging the test.
  DWORD until = GetTickCount() + 3000;
  while (ticks < 3 && GetTickCount() < until) {
    // Sleeps until a message arrives or 50 ms pass, so the loop does not spin. It delivers nothing
    // itself: the ticks are counted when processMessages dispatches them.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    vcl::backend().processMessages();
  }
  EXPECT_GE(ticks, 3);
  timer->stop();
  int stopped = ticks;
  // Six periods go by and the queue is emptied once more, so a tick still pending or a timer still
  // running would show.
  Sleep(60);
  vcl::backend().processMessages();
  EXPECT_EQ(ticks, stopped);
}

TEST_F(BackendTest, TheClipboardHoldsOneDeviceDependentBitmapOfThePicture) {
  // The stride is in bytes: 32 for each row, while the picture uses 5 * 4 = 20 of them. Code that
  // took the rows as packed would read the unused columns and shift every row after the first.
  const int w = 5, h = 3, stride = 8 * 4;  // rows wider than the picture
  std::vector<std::uint32_t> pixels(8 * h);
  // Each pixel gets its own colour, so swapped rows, columns or channels show up. The largest, at
  // (4, 2), is 0x050A0F + 0x200000 = 0x250A0F, which stays within the 24 bits compared.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[y * 8 + x] = 0x010203u * (x + 1) + 0x100000u * y;
  ASSERT_TRUE(vcl::backend().setClipboardImage(pixels.data(), w, h, stride));
  EXPECT_TRUE(vcl::backend().clipboardHasImage());
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The handle belongs to the clipboard: it must not be deleted here, and it may be used only
  // while the clipboard is open, so the pixels are read before CloseClipboard.
  auto bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
  BITMAPINFO bmi{};
  // The negative height asks for the top row first, the order of the source. At 32 bits a pixel
  // the rows need no padding, so back can be indexed with y * w + x.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<std::uint32_t> back(w * h);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, h, back.data(), &bmi, DIB_RGB_COLORS), h);
  ReleaseDC(nullptr, screen);
  CloseClipboard();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(back[y * w + x] & 0xFFFFFF, pixels[y * 8 + x]) << x << "," << y;
}

// A picture of no pixels empties the clipboard: no bitmap is offered, and that is no failure.
TEST_F(BackendTest, APictureOfNoPixelsLeavesTheClipboardEmpty) {
  struct Size {
    int w, h;
  };
  for (Size size : {Size{5, 0}, Size{0, 3}, Size{0, 0}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    std::uint32_t red = 0xFF0000;
    // Puts a bitmap there in every round, so the emptiness found below is the work of the next
    // call and not what was there before.
    ASSERT_TRUE(vcl::backend().setClipboardImage(&red, 1, 1, 4));
    EXPECT_TRUE(vcl::backend().setClipboardImage(nullptr, size.w, size.h, 0));
    EXPECT_FALSE(vcl::backend().clipboardHasImage());
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Stricter than the check for an image: no other format may be left behind either.
    EXPECT_EQ(CountClipboardFormats(), 0);
    CloseClipboard();
  }
}

TEST_F(BackendTest, AClipboardHeldOpenElsewhereIsRefusedAndKeepsItsContent) {
  std::uint32_t red = 0xFF0000;
  ASSERT_TRUE(vcl::backend().setClipboardImage(&red, 1, 1, 4));
  ASSERT_TRUE(OpenClipboard(form()->handle()));  // another window holds it open
  std::uint32_t blue = 0x0000FF;
  EXPECT_FALSE(vcl::backend().setClipboardImage(&blue, 1, 1, 4));
  // The refused call must fail before it empties anything. Had it cleared the clipboard first, the
  // red bitmap would be gone.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  CloseClipboard();
}

}  // namespace
