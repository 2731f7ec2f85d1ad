// The component library's toolkit backend over Qt 6 Widgets: the application, the message
// loop, timers, the clipboard, the error dialog, and the native windows (QtWindow).
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmapCache>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Session.h"
#include "platform/WindowHost.h"
#include "vcl/Forms.h"
#include "vcl/qt/NoticeBox.h"
#include "vcl/qt/ProgramIdentity.h"
#include "vcl/qt/QtWindow.h"
#include "vcl/qt/XcbLink.h"

namespace vcl::qt {

namespace {

const char* s_platformForTest = nullptr;

// The desktop's dots per inch (Xft.dpi), as the platform reads it.
int desktopDpi() {
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// One widget pixel is one screen pixel: the component library scales its forms itself. The
// style draws its parts (a check box's box, a slider's handle) at the desktop's DPI, as the
// fonts the library sets in pixels are.
void setDisplayEnvironment() {
  unsetenv("QT_SCALE_FACTOR");
  unsetenv("QT_SCREEN_SCALE_FACTORS");
  unsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  // The window is an X11 window, also on a Wayland session and whatever platform the
  // environment names: the platform reads and draws through X11.
  setenv("QT_QPA_PLATFORM", s_platformForTest ? s_platformForTest : "xcb", 1);
  // Qt's own event loop rather than GLib's: each turn of it (every tick) costs less, and
  // nothing here needs GLib's default context (the screen-cast code runs its own).
  setenv("QT_NO_GLIB", "1", 0);
  // The DPI needs the desktop, whose screen-cast threads read the environment as they start:
  // every variable is in place before it exists, so that the last write only replaces a value
  // (a new variable would move the environment under a reading thread).
  setenv("QT_FONT_DPI", "96", 1);
  setenv("QT_FONT_DPI", std::to_string(desktopDpi()).c_str(), 1);
}

class QtTimer : public NativeTimer {
 public:
  explicit QtTimer(std::function<void()> onTick) {
    // One tick is one moment of input: the pointer is read from the server once for it.
    QObject::connect(&m_timer, &QTimer::timeout, [tick = std::move(onTick)] {
      platform::InputMoment moment;
      tick();
    });
  }
  bool start(unsigned interval) override {
    m_timer.start(static_cast<int>(interval));
    return m_timer.isActive();
  }
  void stop() override { m_timer.stop(); }

 private:
  QTimer m_timer;
};

QImage imageOf(const std::uint32_t* pixels, int width, int height, int stride) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(
        reinterpret_cast<const char*>(pixels) + static_cast<std::ptrdiff_t>(y) * stride);
    auto* dst = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    // The DIB's fourth byte is undefined; RGB32 wants it 0xff.
    for (int x = 0; x < width; ++x) dst[x] = src[x] | 0xFF000000u;
  }
  return image;
}

// One picture offered in the formats whose every reader gets it pixel for pixel, each made when
// a reader asks for it. Qt's own image data offers every format it can write, some of which
// cannot hold the picture (JPEG, grey maps, icons of at most 256 pixels a side) or hold
// something other than their target's name promises (PIXMAP, BITMAP).
class PictureMimeData : public QMimeData {
 public:
  explicit PictureMimeData(QImage image) : m_image(std::move(image)) {}
  QStringList formats() const override { return {kPng, kBmp}; }
  bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType) const override {
    // This program's own readers (QClipboard::image) ask for the picture itself; other
    // programs are never offered that.
    if (mimeType == QStringLiteral("application/x-qt-image")) return m_image;
    const char* format = mimeType == kPng ? "PNG" : mimeType == kBmp ? "BMP" : nullptr;
    if (!format) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!m_image.save(&buffer, format)) return {};
    return bytes;
  }

 private:
  static inline const QString kPng = QStringLiteral("image/png");
  static inline const QString kBmp = QStringLiteral("image/bmp");
  QImage m_image;
};

class QtBackend : public Backend {
 public:
  void initialize() override;
  bool initialized() const override {
    return QCoreApplication::instance() && QAbstractEventDispatcher::instance();
  }
  std::unique_ptr<NativeWindow> createWindow(NativeKind kind, NativeClient& client,
                                             NativeWindow* parent) override {
    return std::make_unique<QtWindow>(kind, client, static_cast<QtWindow*>(parent));
  }
  void setTabOrder(const std::vector<NativeWindow*>& chain) override;
  void runMessageLoop() override { QApplication::exec(); }
  void quit() override { QCoreApplication::quit(); }
  void processMessages() override { QCoreApplication::processEvents(); }
  std::unique_ptr<NativeTimer> createTimer(std::function<void()> onTick) override {
    if (!initialized()) return nullptr;
    return std::make_unique<QtTimer>(std::move(onTick));
  }
  bool setClipboardImage(const std::uint32_t* pixels, int width, int height, int stride) override;
  bool clipboardHasImage() override;
  void showErrorDialog(const String& title, const String& message) override;
  void announceSession(NativeWindow& mainWindow) override {
    watchSessionNotice(static_cast<QtWindow&>(mainWindow).widget(), Application->Title);
  }
  bool captureLeavesOutOwnWindows() override { return platform::captureLeavesOutOwnWindows(); }
  void showNotice(NativeWindow& mainWindow, const String& text) override {
    vcl::qt::showNotice(static_cast<QtWindow&>(mainWindow).widget(), Application->Title, text);
  }

 private:
  int m_argc = 1;
  char m_name[16] = "magnifier";
  char* m_argv[2] = {m_name, nullptr};
  QApplication* m_app = nullptr;  // kept until the process ends
  QSocketNotifier* m_notifier = nullptr;
};

void QtBackend::initialize() {
  // The platform's system first: without an X display it raises a clear error, where the
  // toolkit would abort the process.
  int fd = platform::displayEventFd();
  setDisplayEnvironment();
  if (!QCoreApplication::instance()) m_app = new QApplication(m_argc, m_argv);
  // Qt's raster engine spreads every fill or image draw of more than 96 rows over the global
  // thread pool, up to one thread per core, each with its own stack and malloc arena kept for
  // 30 s after its last task. The toolkit paints little here (the platform puts the zoom view
  // itself), so one helper thread paints as fast as the program needs.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  // The style draws each control's face into an image and keeps it in the pixmap cache; the
  // faces of a tall window (the slider's groove runs its whole height) would stay there for
  // good, while the controls are repainted only when they change.
  QPixmapCache::setCacheLimit(0);
  QApplication::setQuitOnLastWindowClosed(false);
  applyProgramIdentity(Application->Title);
  mapLayoutFonts();
  if (fd < 0) return;
  m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
  // An exception from a display change's handlers goes to the application, as one from any
  // other event.
  auto pump = [] { RunGuarded(Application, [] { platform::processDisplayEvents(); }); };
  QObject::connect(m_notifier, &QSocketNotifier::activated, pump);
  // Events the system's connection has already read sit in its queue, not on the fd.
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                   pump);
}

void QtBackend::setTabOrder(const std::vector<NativeWindow*>& chain) {
  for (std::size_t i = 1; i < chain.size(); ++i) {
    QWidget* a = static_cast<QtWindow*>(chain[i - 1])->widget();
    QWidget* b = static_cast<QtWindow*>(chain[i])->widget();
    if (a->window() == b->window()) QWidget::setTabOrder(a, b);
  }
}

bool QtBackend::setClipboardImage(const std::uint32_t* pixels, int width, int height, int stride) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  if (width <= 0 || height <= 0) {
    // Gives up the selection: no client owns it, no target is offered.
    clipboard->clear(QClipboard::Clipboard);
    flushDisplay();
    return true;
  }
  clipboard->setMimeData(new PictureMimeData(imageOf(pixels, width, height, stride)),
                         QClipboard::Clipboard);
  // On X11 taking the selection can fail; then another client still owns what was there.
  if (onXcb() && !clipboard->ownsClipboard()) return false;
  flushDisplay();
  return true;
}

bool QtBackend::clipboardHasImage() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
  return data && (data->hasImage() || data->hasFormat(QStringLiteral("image/png")) ||
                  data->hasFormat(QStringLiteral("image/bmp")));
}

void QtBackend::showErrorDialog(const String& title, const String& message) {
  if (!qApp) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return;
  }
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                  QString::fromStdString(message), QMessageBox::Ok);
  box.exec();
}

}  // namespace

void setToolkitPlatformForTest(const char* name) { s_platformForTest = name; }

}  // namespace vcl::qt

vcl::Backend& vcl::backend() {
  static auto* backend = new qt::QtBackend;  // lives as long as the toolkit
  return *backend;
}
