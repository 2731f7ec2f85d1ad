/*
 * Sets up the process for the component tests and gives them ways to drive and inspect widgets.
 * main installs the simulated desktop and initializes Application before the tests run. Input
 * helpers deliver events straight to a widget, while pumpEvents lets queued work such as repaints
 * happen. shownPixels then combines the toolkit's picture with the puts that the simulated desktop
 * still holds.
 */
#include "VclTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/SimDesktop.h"
#include "support/RuntimeDir.h"
#include "vcl/qt/TestHooks.h"

namespace vcltest {

CaughtExceptions::CaughtExceptions() {
  // The handler captures this, so the object must outlive its use; the destructor removes it.
  Application->OnException = [this](TObject*, const Exception& e) {
    messages.push_back(e.Message());
  };
}

CaughtExceptions::~CaughtExceptions() { Application->OnException = nullptr; }

int liveGdiObjects() {
  return static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
}

QImage shownPixels(QWidget* widget) {
  QWidget* window = widget->window();
  // The grab and the puts both use window coordinates, so a child widget's corner is mapped first.
  QPoint at = widget->mapTo(window, QPoint(0, 0));
  QPixmap pixmap = QGuiApplication::primaryScreen()->grabWindow(window->winId(), at.x(), at.y(),
                                                                widget->width(), widget->height());
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
  // Where the simulated desktop took a put that the toolkit has not painted over since, the
  // window shows the put.
  auto* sim = dynamic_cast<platform::SimDesktop*>(&platform::platformDesktop());
  const QRegion unsynced = vcl::qt::unsyncedPutRegion(window);
  if (!sim || unsynced.isEmpty()) return image;
  // The simulated desktop finds its puts by the window's native id.
  const auto id = static_cast<std::uintptr_t>(window->winId());
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      std::uint32_t put = 0;
      if (unsynced.contains(at + QPoint(x, y)) && sim->putPixel(id, at.x() + x, at.y() + y, put))
        image.setPixel(x, y, put | 0xFF000000u);
    }
  return image;
}

void pumpEvents(int ms) {
  QElapsedTimer timer;
  // Loops by elapsed time, not until the queue is empty, so timers due in that span can fire too.
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void sendMouse(QWidget* widget, int type, QPoint pos, int button, int buttons, int modifiers) {
  QPointF local(pos);
  QMouseEvent event(static_cast<QEvent::Type>(type), local, widget->mapToGlobal(local),
                    static_cast<Qt::MouseButton>(button), Qt::MouseButtons(buttons),
                    Qt::KeyboardModifiers(modifiers));
  // sendEvent returns only after the widget has handled the event.
  QApplication::sendEvent(widget, &event);
}

void sendKey(QWidget* widget, int type, int key, bool autoRepeat) {
  QKeyEvent event(static_cast<QEvent::Type>(type), key, Qt::NoModifier, QString(), autoRepeat);
  QApplication::sendEvent(widget, &event);
}

TForm* newShownForm(int w, int h) {
  // The form has no owner, so the caller must delete it.
  auto* form = new TForm(nullptr);
  form->SetClientWidth(w);
  form->SetClientHeight(h);
  form->Show();
  pumpEvents(20);
  return form;
}

}  // namespace vcltest

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The platform is chosen before Application->Initialize(), so the toolkit starts without a real
  // display.
  vcl::qt::setToolkitPlatformForTest("offscreen");
  testsupport::useOwnRuntimeDirIfUnset("vcl-tests");
  platform::installSimDesktop(1920, 1080);
  Application->Initialize();
  return RUN_ALL_TESTS();
}
