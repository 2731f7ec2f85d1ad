#include "vcl/qt/ProgramIdentity.h"

#include <png.h>

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/Session.h"
#include "vcl/Resources.h"
#include "vcl/qt/XcbLink.h"

namespace {

// A predefined atom of the core protocol.
constexpr std::uint32_t kAtomWmIconName = 37;

// Qt sets _NET_WM_ICON_NAME from a window's icon text; the older WM_ICON_NAME it leaves out.
void setIconName(QWidget* window, const QString& name) {
  window->setWindowIconText(name);
  vcl::qt::setStringProperty(static_cast<std::uint32_t>(window->winId()), kAtomWmIconName,
                             name.toLatin1());
}

// Names each top-level window as its native window is made.
class IconNamer : public QObject {
 public:
  explicit IconNamer(QString name) : QObject(qApp), m_name(std::move(name)) {}

  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::WinIdChange && object->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(object);
      if (widget->isWindow() && widget->internalWinId()) setIconName(widget, m_name);
    }
    return false;
  }

 private:
  QString m_name;
};

QIcon mainIcon() {
  QIcon icon;
  for (const TIconImage& image : vcl::mainIconImages()) {
    QImage png = vcl::qt::decodePng(image.Data, image.Size);
    if (!png.isNull()) icon.addPixmap(QPixmap::fromImage(png));
  }
  return icon;
}

}  // namespace

QImage vcl::qt::decodePng(const unsigned char* data, std::size_t size) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) return {};
  // Format_ARGB32 is one 0xAARRGGBB word per pixel, straight alpha: libpng's 8-bit output.
  png.format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  QImage image;
  if (png.width <= 0x7FFF && png.height <= 0x7FFF)
    image =
        QImage(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_ARGB32);
  // The row stride counts components, one byte each at 8 bits.
  if (image.isNull() ||
      !png_image_finish_read(&png, nullptr, image.bits(),
                             static_cast<png_int_32>(image.bytesPerLine()), nullptr)) {
    png_image_free(&png);
    return {};
  }
  return image;
}

void vcl::qt::applyProgramIdentity(const std::string& title) {
  QString name = QString::fromStdString(title);
  QCoreApplication::setApplicationName(name);
  QIcon icon = mainIcon();
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
  qApp->installEventFilter(new IconNamer(name));
}

QString vcl::qt::japaneseGothicFor(bool proportional,
                                   const std::function<bool(const QString&)>& installed) {
  static const char* const kProportional[] = {"IPAPGothic",  "Noto Sans CJK JP",
                                              "VL PGothic",  "TakaoPGothic",
                                              "IPAexGothic", "Source Han Sans JP"};
  static const char* const kFixed[] = {"IPAGothic", "Noto Sans Mono CJK JP", "VL Gothic",
                                       "TakaoGothic"};
  auto first = [&](const auto& list) {
    for (const char* family : list)
      if (installed(QString::fromLatin1(family))) return QString::fromLatin1(family);
    return QString();
  };
  QString found = proportional ? first(kProportional) : first(kFixed);
  if (found.isEmpty()) found = proportional ? first(kFixed) : first(kProportional);
  return found;
}

void vcl::qt::mapLayoutFonts() {
  auto installed = [](const QString& family) { return QFontDatabase::hasFamily(family); };
  QString proportional = japaneseGothicFor(true, installed);
  QString fixed = japaneseGothicFor(false, installed);
  if (proportional.isEmpty()) {
    std::fputs(
        "magnifier: no Japanese gothic font is installed, so the captions may not be legible; "
        "install the package fonts-ipafont-gothic\n",
        stderr);
    return;
  }
  QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), proportional);
  QFont::insertSubstitution(QStringLiteral("MS PGothic"), proportional);
  QFont::insertSubstitution(QStringLiteral("ＭＳ ゴシック"), fixed);
  QFont::insertSubstitution(QStringLiteral("MS Gothic"), fixed);
}

namespace {

QMessageBox* openNotice(QWidget* owner, const QString& title, const std::string& notice) {
  auto* box = new QMessageBox(QMessageBox::Information, title, QString::fromStdString(notice),
                              QMessageBox::Ok, owner);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
  return box;
}

}  // namespace

void vcl::qt::showSessionNotice(QWidget* owner, const std::string& title,
                                const std::string& notice) {
  if (!notice.empty()) std::fprintf(stderr, "magnifier: %s\n", notice.c_str());
  // The platform may learn more later (the desktop's answer, what its shared screen carries):
  // a new text is shown in the box (opened again if it was closed); a notice of something
  // still to come (the share dialog) is over once the platform has nothing more to say, and
  // the box goes away then. Later texts reach stderr from the platform itself.
  auto box = std::make_shared<QPointer<QMessageBox>>();
  if (!notice.empty()) *box = openNotice(owner, QString::fromStdString(title), notice);
  auto shown = std::make_shared<std::string>(notice);
  auto* watch = new QTimer(owner);
  QObject::connect(watch, &QTimer::timeout, owner, [owner, title, box, shown] {
    std::string now = platform::sessionNotice();
    if (now == *shown) return;
    *shown = now;
    if (now.empty()) {
      if (*box) (*box)->close();
    } else if (*box) {
      (*box)->setText(QString::fromStdString(now));
    } else {
      *box = openNotice(owner, QString::fromStdString(title), now);
    }
  });
  watch->start(250);
}
