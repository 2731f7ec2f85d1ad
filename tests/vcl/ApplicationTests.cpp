// The application object, the timer, the clipboard, layered windows and the system move.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "platform/SimDesktop.h"
#include "platform/TestHooks.h"
#include "vcl/Clipbrd.h"
#include "vcl/ExtCtrls.h"
#include "vcl/TestHooks.h"
#include "vcl/qt/TestHooks.h"

namespace {

// ---- escaped exceptions ---------------------------------------------------------------------

TEST(Exceptions, EscapedErrorsReachOnExceptionAndTheLoopGoesOn) {
  vcltest::CaughtExceptions caught;
  std::vector<std::string> ran;
  TTimer timer(nullptr);
  timer.SetInterval(5);
  int ticks = 0;
  timer.OnTimer = [&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    ++ticks;
    // The three throws cover the three kinds of error: the library's own exception, a standard
    // one, and a value with no message at all, which must come out as "Unknown exception".
    if (ticks == 1) throw EIntOverflow("overflow in a tick");
    if (ticks == 2) throw std::runtime_error("a library's error");
    if (ticks == 3) throw 7;
  };
  vcltest::pumpEvents(200);
  // Three ticks throw, so a count of five needs at least two more after the last error. At 5 ms a
  // tick, 200 ms leaves ample room for a slow machine.
  EXPECT_GE(ticks, 5);  // ticking went on after each error
  ASSERT_GE(caught.messages.size(), 3u);
  EXPECT_EQ(caught.messages[0], "overflow in a tick");
  EXPECT_EQ(caught.messages[1], "a library's error");
  EXPECT_EQ(caught.messages[2], "Unknown exception");
}

// A tick is one moment of input: the pointer asked for twice in it is read from the system
// once, and the next tick reads it anew.
TEST(Timers, ATickReadsThePointerOnce) {
  auto* sim = dynamic_cast<platform::SimDesktop*>(&platform::platformDesktop());
  ASSERT_NE(sim, nullptr);
  TTimer timer(nullptr);
  timer.SetInterval(5);
  std::vector<int> queries, moved;
  int x = 100;
  timer.OnTimer = [&](TObject*) {
    sim->setPointer(x, 50);
    // The count is taken per tick. A second real read would make the difference 2, and a position
    // kept over from the previous tick would make it 0.
    const int before = sim->pointerQueryCount();
    POINT a{}, b{};
    GetCursorPos(&a);
    // If the second GetCursorPos went to the system, b.x - a.x would be 1; the expected 0 shows
    // that it got the position already read.
    sim->setPointer(x + 1, 50);  // moved after the first read, in the same tick
    GetCursorPos(&b);
    queries.push_back(sim->pointerQueryCount() - before);
    moved.push_back(b.x - a.x);
    x += 10;
    // Stopping after the third tick keeps both vectors at exactly three entries, however many
    // intervals fit into the 200 ms.
    if (queries.size() == 3) timer.SetEnabled(false);
  };
  vcltest::pumpEvents(200);
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_EQ(queries, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(moved, (std::vector<int>{0, 0, 0}));
}

TEST(Exceptions, TheDefaultDialogShowsTheMessageWithAnOkButton) {
  // With a handler assigned the error would go there and no dialog would open, so this test
  // depends on earlier ones leaving OnException empty.
  ASSERT_FALSE(Application->OnException);
  std::string shownText;
  int buttons = 0;
  // The message box runs its own modal loop inside RunGuarded, so the timer that reads and closes
  // it must be running before the error is thrown.
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A tick may come before the box is up; qobject_cast passes the null on, and the next tick
    // tries again.
    if (!box) return;
    shownText = box->text().toStdString();
    buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
  closer.start();
  bool after = false;
  RunGuarded(nullptr, [] { throw EClipboardException("クリップボードを開くことができません"); });
  // Reached only if RunGuarded swallowed the exception and returned normally once the box was
  // closed.
  after = true;
  closer.stop();
  EXPECT_TRUE(after);
  EXPECT_EQ(shownText, "クリップボードを開くことができません");
  EXPECT_EQ(buttons, 1);
}

// A bitmap that cannot be had fails a resize, and then every tick of a timer that asks for it
// again, also the ticks that run in the error dialog's own loop: one dialog shows, not one
// stacked over the other.
TEST(Exceptions, AFailureThatRecursWhileItsDialogIsOpenShowsOneDialog) {
  ASSERT_FALSE(Application->OnException);
  auto failingBitmap = [] {
    TBitmap bitmap;
    bitmap.SetSize(20000, 20000);  // more than the platform gives one bitmap
  };
  TTimer timer(nullptr);
  timer.SetInterval(10);
  int failedTicks = 0;
  timer.OnTimer = [&](TObject*) {
    ++failedTicks;
    failingBitmap();
  };
  int mostShown = 0;
  std::string shownText;
  QElapsedTimer open;
  QTimer watcher;
  watcher.setInterval(5);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes.push_back(box);
    if (boxes.empty()) return;
    if (!open.isValid()) open.start();
    mostShown = std::max(mostShown, static_cast<int>(boxes.size()));
    shownText = boxes.front()->text().toStdString();
    if (open.elapsed() < 300) return;  // 30 ticks' time
    timer.SetEnabled(false);
    for (QMessageBox* box : boxes) box->button(QMessageBox::Ok)->click();
  });
  watcher.start();
  RunGuarded(nullptr, failingBitmap);
  watcher.stop();
  timer.SetEnabled(false);
  EXPECT_GE(failedTicks, 3);  // the ticks went on failing while the dialog was open
  EXPECT_EQ(mostShown, 1);
  EXPECT_EQ(shownText, "Cannot create a bitmap of 20000x20000");
}

// ---- the timer ------------------------------------------------------------------------------

TEST(Timers, TicksComeThroughTheLoopOneAtATime) {
  TTimer timer(nullptr);
  timer.SetEnabled(false);
  timer.SetInterval(10);
  int ticks = 0, depth = 0, deepest = 0;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    // Depth goes up on entry and down on exit, so a tick delivered inside another one would raise
    // the deepest value to 2.
    deepest = std::max(deepest, ++depth);
    // The nested loop lasts six intervals, long enough for further ticks to fall due while the
    // first handler is still running.
    if (ticks == 1) vcltest::pumpEvents(60);  // a nested loop, as a dialog runs one
    --depth;
  };
  timer.SetEnabled(true);
  EXPECT_EQ(ticks, 0);  // never from inside the writer
  vcltest::pumpEvents(150);
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(deepest, 1);
  timer.SetEnabled(false);
  int stopped = ticks;
  vcltest::pumpEvents(40);
  EXPECT_EQ(ticks, stopped);
  // The loop is Qt's own, not GLib's, whose every turn costs more.
  ASSERT_NE(QAbstractEventDispatcher::instance(), nullptr);
  const std::string loop = QAbstractEventDispatcher::instance()->metaObject()->className();
  EXPECT_EQ(loop.find("Glib"), std::string::npos) << loop;
}

TEST(Timers, EnablingWithoutATimerToHaveRaisesOutOfResources) {
  TTimer timer(nullptr);
  timer.SetEnabled(false);
  timer.SetInterval(10);
  // Switched on only after the timer is disabled and its interval set, so that SetEnabled(true) is
  // the one call to meet the shortage.
  vcl::SetTimersUnavailableForTest(true);
  try {
    timer.SetEnabled(true);
    ADD_FAILURE() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), "タイマーを取得できません");
  }
  // Timers are available again before the pump, so the zero ticks below show that the failed
  // enabling is not retried later.
  vcl::SetTimersUnavailableForTest(false);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) { ++ticks; };
  vcltest::pumpEvents(60);  // enabled, but no timer was had
  EXPECT_EQ(ticks, 0);
}

// ---- the clipboard --------------------------------------------------------------------------

TEST(Clipboards, ABitmapGoesOnTheClipboardPixelForPixel) {
  TBitmap bitmap;
  bitmap.SetSize(7, 5);
  // Red reaches 180, green 200 and blue 10, so no channel spills into the next and no two pixels
  // are equal; pixel (6, 4) is 0xB4C80A. Swapped channels, flipped rows or a shifted column would
  // therefore show up.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      bitmap.ScanLine(y)[x] = static_cast<std::uint32_t>(x * 30 << 16 | y * 50 << 8 | (x + y));
  Clipboard()->Assign(&bitmap);
  QImage got = QGuiApplication::clipboard()->image();
  ASSERT_EQ(got.size(), QSize(7, 5));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(got.pixel(x, y) & 0xFFFFFF, bitmap.ScanLine(y)[x]) << x << "," << y;
  EXPECT_TRUE(Clipboard()->HasFormat(CF_BITMAP));
}

// A bitmap of no pixels has no picture to give: the clipboard is emptied and offers nothing.
TEST(Clipboards, AnEmptyBitmapEmptiesTheClipboard) {
  struct Size {
    int w, h;
  };
  for (Size size : {Size{7, 0}, Size{0, 5}, Size{0, 0}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    // Text is put there first so that an Assign that did nothing would be caught by the formats
    // left behind.
    QGuiApplication::clipboard()->setText("before");
    TBitmap bitmap;
    bitmap.SetSize(size.w, size.h);
    Clipboard()->Assign(&bitmap);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The failure text is built only when the check fails, and by then data cannot be null, so
    // reading its formats there is sound.
    EXPECT_TRUE(data == nullptr || data->formats().isEmpty())
        << data->formats().join(" ").toStdString();
    EXPECT_FALSE(Clipboard()->HasFormat(CF_BITMAP));
  }
}

TEST(Clipboards, WhenItCannotBeOpenedTheErrorSaysSoAndTheContentStays) {
  QGuiApplication::clipboard()->setText("kept");
  TBitmap bitmap;
  bitmap.SetSize(2, 2);
  vcl::SetClipboardOpenFailsForTest(true);
  try {
    Clipboard()->Assign(&bitmap);
    ADD_FAILURE() << "no error";
  } catch (const EClipboardException& e) {
    EXPECT_EQ(e.Message(), "クリップボードを開くことができません");
  }
  vcl::SetClipboardOpenFailsForTest(false);
  // The old text survives only if opening is attempted before anything is emptied.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "kept");
  TBrush brush;
  // Opening works again here, so the error comes from the brush being no kind of object the
  // clipboard takes.
  EXPECT_THROW(Clipboard()->Assign(&brush), EConvertError);
}

// ---- layered windows ------------------------------------------------------------------------

TEST(AlphaBlending, MakesTheWindowLayeredAndBackOnlyOnChanges) {
  TForm form(nullptr);
  form.SetAlphaBlend(true);  // no native window yet: nothing happens
  EXPECT_EQ(GetWindowLongA(form.GetHandle(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  // Back to false, so that the first step below is a real change from off to on, now with a window
  // handle in place.
  form.SetAlphaBlend(false);
  HWND hwnd = form.GetHandle();
  struct Step {
    bool value;
    bool layered;
  };
  // Each value is written twice: the first write changes the state, the second must leave it as it
  // was.
  for (Step s : {Step{true, true}, Step{true, true}, Step{false, false}, Step{false, false}}) {
    SCOPED_TRACE(s.value);
    form.SetAlphaBlend(s.value);
    EXPECT_EQ((GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0, s.layered);
    BYTE alpha = 0;
    DWORD flags = 0;
    EXPECT_EQ(GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags) != 0, s.layered);
    if (s.layered) {
      EXPECT_EQ(alpha, 255);
      EXPECT_EQ(flags, LWA_ALPHA);
    }
  }
  // Turning it off redraws the whole window.
  auto* box = new TPaintBox(&form);
  box->SetParent(&form);
  int paints = 0;
  box->OnPaint = [&](TObject*) { ++paints; };
  form.Show();
  vcltest::pumpEvents(30);
  form.SetAlphaBlend(true);
  vcltest::pumpEvents(30);
  // Showing the form and turning blending on may paint too; those paints are pumped out and the
  // count reset, so that only the redraw from turning it off is counted.
  paints = 0;
  form.SetAlphaBlend(false);
  vcltest::pumpEvents(30);
  EXPECT_EQ(paints, 1);
  // Where the system lacks the function, nothing changes.
  platform::hideEntryPointForTest("SetLayeredWindowAttributes");
  // Blending is off at this point, so this write is a change that would set the layered style if
  // the function could be found.
  form.SetAlphaBlend(true);
  EXPECT_EQ(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  // The hidden entry point is not tied to this form, so it must be brought back for the tests that
  // run afterwards.
  platform::restoreEntryPointsForTest();
}

// ---- the system move without a window manager -----------------------------------------------

class MoveForm : public TForm {
 public:
  using TForm::TForm;
  std::vector<LPARAM> moves;
  void WMMove(TWMMove& m) { moves.push_back(m.LParam); }
  // WM_MOVE goes to WMMove, which records the packed position; messages not listed here are left
  // to TForm.
  BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_MOVE, TWMMove, WMMove)
  END_MESSAGE_MAP(TForm)
};

TEST(SystemMove, TheWindowFollowsThePointerUntilTheButtonIsReleased) {
  auto& sim = static_cast<platform::SimDesktop&>(platform::platformDesktop());
  MoveForm form(nullptr);
  form.SetClientWidth(100);
  form.SetClientHeight(80);
  form.Show();
  vcl::qt::widgetOf(&form)->move(200, 100);
  vcltest::pumpEvents(20);
  // Showing and placing the form may send moves of their own; dropping them leaves only those of
  // the drag.
  form.moves.clear();
  TTimer ticker(nullptr);
  ticker.SetInterval(10);
  int ticks = 0;
  ticker.OnTimer = [&](TObject*) { ++ticks; };

  // The pointer starts 300 right of and 300 below the window's corner at (200, 100). Keeping that
  // distance, the last pointer position (560, 380) puts the corner at (260, 80).
  sim.setPointer(500, 400);
  sim.setButtons(platform::kPhysicalButton1);
  // The pointer moves and the release are scheduled beforehand because SendMessageA does not
  // return until the drag is over; they fire from the loop that runs inside it.
  QTimer::singleShot(40, [&] { sim.setPointer(530, 420); });
  QTimer::singleShot(80, [&] { sim.setPointer(560, 380); });
  QTimer::singleShot(130, [&] { sim.setButtons(0); });
  ReleaseCapture();
  SendMessageA(form.GetHandle(), WM_SYSCOMMAND, SC_DRAGMOVE_SIZE9, 0);

  EXPECT_EQ(vcl::qt::widgetOf(&form)->pos(), QPoint(260, 80));
  EXPECT_GE(ticks, 5);  // the loop kept dispatching
  // The pointer jumps twice during the drag, and each jump must be reported by a WM_MOVE of its
  // own.
  ASSERT_GE(form.moves.size(), 2u);
  QPoint client = vcl::qt::widgetOf(&form)->geometry().topLeft();  // inside the frame
  EXPECT_EQ(form.moves.back(), MAKELPARAM(client.x(), client.y()));
  EXPECT_EQ(form.GetClientOrigin(), TPoint(client.x(), client.y()));
  // Left is the frame's edge, like the widget's pos(), whereas WM_MOVE and GetClientOrigin give
  // the client area's corner.
  EXPECT_EQ(form.GetLeft(), 260);
}

}  // namespace
