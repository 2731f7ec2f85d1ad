// The system move loop, and the press and the live place it starts from.
#include "vcl/qt/SystemMove.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <functional>

#include "platform/ScreenCoords.h"
#include "platform/WindowHost.h"
#include "vcl/qt/QtWindow.h"
#include "vcl/qt/XcbLink.h"

namespace vcl::qt {

namespace {

bool anyButtonDown() {
  return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) || (GetAsyncKeyState(VK_RBUTTON) & 0x8000) ||
         (GetAsyncKeyState(VK_MBUTTON) & 0x8000);
}

// Runs the event loop (ticks, moves and paints go on) until no mouse button is down; step
// runs every 10 ms before the check.
void runWhileButtonDown(const std::function<void()>& step) {
  if (!anyButtonDown()) return;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (step) step();
    if (!anyButtonDown()) loop.quit();
  });
  poll.start();
  loop.exec();
}

const QWidget* liveWindow = nullptr;
QPoint liveOrigin;

QPointer<const QWidget> pressWidget;
QPoint pressRoot;

void setLiveOrigin(const QWidget* window, QPoint origin) {
  liveWindow = window;
  liveOrigin = origin;
}

bool pressIn(const QWidget* window, QPoint& root) {
  if (!pressWidget || pressWidget->window() != window) return false;
  root = pressRoot;
  return true;
}

void moveWithPointer(QWidget* window) {
  POINT start{};
  QPoint press;
  if (pressIn(window, press))
    start = platform::rootToScreen(press.x(), press.y());
  else if (!GetCursorPos(&start))
    return;
  forgetPress();
  QPoint origin = window->pos();
  runWhileButtonDown([&] {
    POINT now{};
    if (!GetCursorPos(&now)) return;
    QPoint target = origin + QPoint(now.x - start.x, now.y - start.y);
    if (window->pos() != target) window->move(target);
    flushDisplay();
  });
}

// The window manager moves the window; the window hears of the new place at the end only.
// Meanwhile the system is asked, and every change is reported as a move.
void followWindowManagerMove(const QtWindow& native, QWidget* window) {
  HWND hwnd = native.existingHandle();
  POINT now{};
  if (!hwnd || !platform::liveClientOrigin(hwnd, now)) return;
  QPoint known;
  if (!knownLiveOrigin(window, known)) {
    QPoint root = window->mapToGlobal(QPoint(0, 0));
    POINT screen = platform::rootToScreen(root.x(), root.y());
    known = QPoint(screen.x, screen.y);
  }
  if (QPoint(now.x, now.y) == known) return;
  setLiveOrigin(window, QPoint(now.x, now.y));
  SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(now.x, now.y));
}

}  // namespace

bool knownLiveOrigin(const QWidget* window, QPoint& origin) {
  if (!window || window != liveWindow) return false;
  origin = liveOrigin;
  return true;
}

void forgetLiveOrigin(const QWidget* window) {
  if (window == liveWindow) liveWindow = nullptr;
}

void notePress(const QWidget* widget, QPoint root) {
  pressWidget = widget;
  pressRoot = root;
}

void forgetPress() { pressWidget = nullptr; }

void runSystemMove(QtWindow& native, bool& byWindowManager) {
  QWidget* window = native.widget()->window();
  QWindow* handle = window->windowHandle();
  byWindowManager = handle && handle->startSystemMove();
  if (byWindowManager) {
    flushDisplay();
    // A press released before the move starts (a quick click): the window manager would wait
    // for a release that has already happened, and move the window with the pointer until the
    // next click. The move ends at once.
    if (!anyButtonDown()) {
      cancelWindowManagerMove(static_cast<std::uint32_t>(window->winId()));
      return;
    }
    runWhileButtonDown([&] { followWindowManagerMove(native, window); });
    return;
  }
  moveWithPointer(window);
}

}  // namespace vcl::qt
