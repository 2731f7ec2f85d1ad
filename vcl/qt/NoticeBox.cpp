#include "vcl/qt/NoticeBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/Session.h"

namespace {

// On the owner's monitor, below the owner (above it where the monitor ends first), so that
// it covers neither the owner's title bar nor the middle of the monitor, where the desktop
// shows its share dialog. Left to itself the window manager puts a box of an X client on
// Xwayland at the primary monitor's top-left corner, over the owner's title bar.
void place(QMessageBox* box, QWidget* owner) {
  if (!owner) return;
  QWidget* window = owner->window();
  box->adjustSize();
  // The client areas on the screen: the box's title bar and shadow, which the window manager
  // adds around the position asked for, are not known before it is shown.
  QRect client(window->mapToGlobal(QPoint(0, 0)), window->size());
  QSize size = box->sizeHint();
  constexpr int kGap = 64;
  int x = client.left();
  int y = client.bottom() + 1 + kGap;
  QScreen* screen = window->screen();
  if (screen) {
    QRect area = screen->availableGeometry();
    if (y + size.height() > area.bottom() + 1 &&
        client.top() - 2 * kGap - size.height() >= area.top())
      y = client.top() - 2 * kGap - size.height();
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
  }
  box->move(x, y);
}

// `said`: the part of the notice that stderr has already been told (a notice that grows by a
// line says only the new line there).
QMessageBox* openBox(QWidget* owner, const std::string& title, const std::string& notice,
                     const std::string& said = {}) {
  if (!said.empty() && notice.size() > said.size() && notice.compare(0, said.size(), said) == 0)
    std::fprintf(stderr, "magnifier: %s\n",
                 notice.c_str() + notice.find_first_not_of(' ', said.size()));
  else
    std::fprintf(stderr, "magnifier: %s\n", notice.c_str());
  auto* box = new QMessageBox(QMessageBox::Information, QString::fromStdString(title),
                              QString::fromStdString(notice), QMessageBox::Ok, owner);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  place(box, owner);
  box->show();
  return box;
}

}  // namespace

void vcl::qt::showNotice(QWidget* owner, const std::string& title, const std::string& notice) {
  if (!notice.empty()) openBox(owner, title, notice);
}

void vcl::qt::watchSessionNotice(QWidget* owner, const std::string& title) {
  // Nothing to say now, nor ever: no watch that wakes the program four times a second.
  if (platform::sessionNotice().empty() && !platform::sessionNoticeMayChange()) return;
  struct Shown {
    std::string text;
    QPointer<QMessageBox> box;
    QPoint ownerAt;  // where the owner was when the box was placed
    void open(QWidget* owner, const std::string& title, const std::string& said) {
      box = openBox(owner, title, text, said);
      ownerAt = owner->window()->mapToGlobal(QPoint(0, 0));
    }
  };
  // The first notice comes as the window is shown, before the window manager has placed it:
  // its box opens on the first look, a moment later.
  auto shown = std::make_shared<Shown>();
  auto* watch = new QTimer(owner);
  QObject::connect(watch, &QTimer::timeout, watch, [owner, title, shown] {
    std::string now = platform::sessionNotice();
    if (now != shown->text) {
      std::string said = shown->text;
      shown->text = now;
      if (shown->box) shown->box->close();
      if (!now.empty()) shown->open(owner, title, said);
      return;
    }
    // The box goes with the window.
    QPoint ownerNow = owner->window()->mapToGlobal(QPoint(0, 0));
    if (shown->box && ownerNow != shown->ownerAt) {
      place(shown->box, owner);
      shown->ownerAt = ownerNow;
    }
  });
  watch->start(250);
}
