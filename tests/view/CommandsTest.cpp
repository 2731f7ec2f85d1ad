// The main window's commands: the copy button, the drag handle panel, the display change.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include "FormFixture.h"
#include "vcl/Clipbrd.h"
#include "vcl/TestHooks.h"
#include "vcl/qt/TestHooks.h"

namespace {

using viewtest::MainWindow;

// Flattens the clipboard's picture row by row into 0xRRGGBB values, the form the comparisons use.
// With no image on the clipboard the result is 0 x 0, which a size check catches.
testsupport::Image clipboardImage() {
  QImage image = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
  testsupport::Image out;
  out.width = image.width();
  out.height = image.height();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) out.pixels.push_back(image.pixel(x, y) & 0xFFFFFF);
  return out;
}

// A press and release of a mouse button at a point of a control's client area, delivered to
// whichever widget lies there, as the window system would.
void clickAt(TWinControl* control, int x, int y, Qt::MouseButton button) {
  QWidget* area = vcl::qt::widgetOf(control);
  // childAt gives the innermost visible child at the point, or null where the control's area is
  // bare; then the control itself takes the click.
  QWidget* target = area->childAt(x, y);
  if (target == nullptr) target = area;
  const QPointF local = target->mapFrom(area, QPointF(x, y));
  const QPointF global = target->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  // Goes to the same widget as the press, as a mouse grab would have it, and no longer counts the
  // button as held.
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

TEST_F(MainWindow, CopyPutsTheViewSizedPictureWithThePointerOnTheClipboard) {
  viewtest::setTestCursor(*sim);
  sim->setPointer(520, 410);
  form->CheckBox3->Checked = true;
  view()->SetScreenPos(Point(500, 400));
  form->Button1Click(form->Button1);
  testsupport::Image got = clipboardImage();
  ASSERT_EQ(194, got.width);
  ASSERT_EQ(156, got.height);
  // The pointer at (520, 410) lies 20 and 10 pixels from the view's position (500, 400), which
  // gives the last two numbers.
  viewtest::Expected e{500, 400, 0, 0, 2, true, 20, 10};
  EXPECT_EQ("", testsupport::compareImage(got, e, "copy-zoom2-pointer"));
}

TEST_F(MainWindow, SecondCopyReplacesTheFirst) {
  view()->SetScreenPos(Point(100, 100));
  form->Button1Click(nullptr);
  view()->SetScreenPos(Point(900, 700));
  form->Button1Click(nullptr);
  EXPECT_EQ("", testsupport::compareImage(clipboardImage(), viewtest::Expected{900, 700, 0, 0, 2},
                                          "copy-second"));
  // Checks that the second copy left nothing but image formats.
  for (const QString& format : QGuiApplication::clipboard()->mimeData()->formats())
    EXPECT_TRUE(format.startsWith("image/") || format.startsWith("application/x-qt-image"))
        << format.toStdString();
}

TEST_F(MainWindow, CopyThatCannotTakeTheClipboardReportsAndLeavesNothingBehind) {
  view()->SetScreenPos(Point(100, 100));
  form->Button1Click(nullptr);
  const testsupport::Image first = clipboardImage();
  view()->SetScreenPos(Point(900, 700));

  std::vector<String> errors;
  auto previous = Application->OnException;
  // The handler refers to locals of this test, so the previous one is put back below before they
  // go out of scope.
  Application->OnException = [&](TObject*, const Exception& E) { errors.push_back(E.Message()); };
  const int objects = viewtest::liveGdiObjects();
  vcl::SetClipboardOpenFailsForTest(true);
  // A real click sends the exception the way of a failing event handler, to
  // Application->OnException. Calling Button1Click directly would throw it into the test.
  clickAt(form->Panel1, 144 + 30, 8 + 12, Qt::LeftButton);  // the copy button
  vcl::SetClipboardOpenFailsForTest(false);
  Application->OnException = previous;

  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("クリップボードを開くことができません", errors[0]);
  EXPECT_EQ(objects, viewtest::liveGdiObjects());
  // A refused copy must leave the earlier picture in place, so the clipboard may not be emptied
  // before it has been opened.
  EXPECT_EQ("",
            testsupport::compareImage(
                clipboardImage(), [&](int x, int y) { return first.at(x, y); }, "copy-refused"));
  // The click on the button must not have counted as a press on the panel, which would start a
  // move.
  EXPECT_TRUE(form->sysCommands.empty());
}

TEST_F(MainWindow, PressOnThePanelsBareAreaStartsTheSystemMove) {
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    // Both lists are emptied for each button, so the single entry found afterwards belongs to this
    // press and index 0 of one matches index 0 of the other.
    form->sysCommands.clear();
    form->captureAtSysCommand.clear();
    clickAt(form->Panel1, 180, 70, button);
    ASSERT_EQ(1u, form->sysCommands.size()) << button;
    EXPECT_EQ(0xF009u, form->sysCommands[0]);
    EXPECT_EQ(nullptr, form->captureAtSysCommand[0]) << "the capture is given up first";
  }
}

TEST_F(MainWindow, PressOnASwitchOrTheButtonIsNoMove) {
  struct Row {
    const char* what;
    int x, y;
  } rows[] = {{"CheckBox1", 20, 16}, {"CheckBox5", 20, 80}, {"Button1", 170, 20}};
  // These points lie on child controls, which take the press themselves, so it never reaches the
  // panel's own handling.
  for (const Row& r : rows) {
    form->sysCommands.clear();
    clickAt(form->Panel1, r.x, r.y, Qt::LeftButton);
    EXPECT_TRUE(form->sysCommands.empty()) << r.what;
  }
  // Proves that the first row's click did arrive at the check box, and that the empty lists don't
  // come from clicks that missed.
  EXPECT_TRUE(form->CheckBox1->Checked.get());
}

TEST_F(MainWindow, DisplayChangeRebuildsTheMapAndRendersNothing) {
  view()->SetScreenPos(Point(30, 40));
  // Rendering the view captures the screen, so an unchanged count means that nothing was rendered.
  const int captures = sim->captureCount();
  const HRGN before = DesktopRgn;
  sim->setMonitors({{"P", {0, 0, 1200, 1080}, true, {}}, {"R", {1200, 0, 720, 600}, false, {}}});
  EXPECT_EQ(1, form->displayChanges);
  EXPECT_NE(before, DesktopRgn);
  EXPECT_EQ(Rect(0, 0, 1920, 1080), DesktopRect);
  // Both points lie inside the bounding rectangle, but the right monitor is just 600 rows high: y
  // = 700 falls below it and y = 500 on it.
  EXPECT_FALSE(PtInRegion(DesktopRgn, 1500, 700));
  EXPECT_TRUE(PtInRegion(DesktopRgn, 1500, 500));
  EXPECT_EQ(captures, sim->captureCount());
  EXPECT_EQ(Point(30, 40), viewPos());
  form->Perform(WM_DISPLAYCHANGE, 32, MAKELPARAM(1200, 1080));  // sent directly: no render either
  EXPECT_EQ(captures, sim->captureCount());
}

}  // namespace
