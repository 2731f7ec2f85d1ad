#include "vcl/qt/DirectPutWatcher.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace vcl::qt {

namespace {

// Remembers where pixels went straight into a window, past the toolkit's backing store,
// whose picture of those parts is therefore old. On an expose the toolkit would show that old
// picture: the parts are first marked for a paint, which draws them anew.
class DirectPutWatcher : public QObject {
 public:
  explicit DirectPutWatcher(QWidget* widget) : QObject(widget), m_widget(widget) {}

  void painted(const QRegion& region) { m_unsynced -= region; }
  QRegion unsynced() const { return m_unsynced; }

  void put(const std::vector<RECT>& parts) {
    QWindow* handle = m_widget->window()->windowHandle();
    if (handle != m_watched) {
      if (m_watched) m_watched->removeEventFilter(this);
      m_watched = handle;
      if (handle) handle->installEventFilter(this);
    }
    for (const RECT& p : parts) {
      const QRect r(p.left, p.top, p.right - p.left, p.bottom - p.top);
      // Mostly the same parts tick after tick: a part already inside one of the region's
      // rectangles leaves it as it is, and costs no new region.
      if (!std::any_of(m_unsynced.begin(), m_unsynced.end(),
                       [&](const QRect& u) { return u.contains(r); }))
        m_unsynced += r;
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_watched && event->type() == QEvent::Expose && !m_unsynced.isEmpty()) {
      m_widget->update(m_unsynced);
      m_unsynced = QRegion();
    }
    return false;
  }

 private:
  QWidget* m_widget;  // the parent: outlives this
  QPointer<QWindow> m_watched;
  QRegion m_unsynced;  // widget coordinates
};

DirectPutWatcher* findWatcher(const QWidget* widget) {
  for (QObject* child : widget->children())  // no meta-object of its own: dynamic_cast
    if (auto* watcher = dynamic_cast<DirectPutWatcher*>(child)) return watcher;
  return nullptr;
}

DirectPutWatcher* watcherOf(QWidget* widget) {
  DirectPutWatcher* watcher = findWatcher(widget);
  return watcher ? watcher : new DirectPutWatcher(widget);
}

}  // namespace

void notePut(QWidget* widget, const std::vector<RECT>& parts) { watcherOf(widget)->put(parts); }

void notePainted(const QWidget* widget, const QRegion& region) {
  if (DirectPutWatcher* watcher = findWatcher(widget)) watcher->painted(region);
}

QRegion unsyncedPutRegion(const QWidget* window) {
  QRegion all;
  std::vector<const QWidget*> widgets{window};
  for (const QWidget* w : window->findChildren<QWidget*>()) widgets.push_back(w);
  for (const QWidget* w : widgets)
    if (DirectPutWatcher* watcher = findWatcher(w))
      all += watcher->unsynced().translated(w->mapTo(window, QPoint(0, 0)));
  return all;
}

}  // namespace vcl::qt
