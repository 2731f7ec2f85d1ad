// The application object: the toolkit's start, the message loop, escaped exceptions.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>

#include "platform/Desktop.h"
#include "vcl/Forms.h"
#include "vcl/ProgramIdentity.h"
#include "vcl/VclPrivate.h"

// Made at static initialisation and never destroyed: forms and widgets must not outlive the
// toolkit, and the toolkit must not be torn down by static destructors.
TApplication* Application = new TApplication(nullptr);

struct TApplication::Impl {
  int argc = 1;
  char name[16] = "magnifier";
  char* argv[2] = {name, nullptr};
  QApplication* app = nullptr;  // kept until the process ends
  QSocketNotifier* notifier = nullptr;
  bool terminated = false;
};

TApplication::TApplication(TComponent* AOwner)
    : TComponent(AOwner), m_impl(std::make_unique<Impl>()) {}

TApplication::~TApplication() = default;

namespace {

// One widget pixel is one screen pixel; fonts at 96 dpi.
void setDisplayEnvironment() {
  unsetenv("QT_SCALE_FACTOR");
  unsetenv("QT_SCREEN_SCALE_FACTORS");
  unsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  setenv("QT_FONT_DPI", "96", 1);
  // The window is an X11 window, also on a Wayland session: the platform reads and draws
  // through X11.
  setenv("QT_QPA_PLATFORM", "xcb", 0);
}

}  // namespace

void TApplication::Initialize() {
  if (m_initialized) return;
  m_initialized = true;
  // The platform's backend first: without an X display it raises a clear error, where the
  // toolkit would abort the process.
  platform::Desktop& desktop = platform::platformDesktop();
  setDisplayEnvironment();
  if (!QCoreApplication::instance()) m_impl->app = new QApplication(m_impl->argc, m_impl->argv);
  QApplication::setQuitOnLastWindowClosed(false);
  vcl::applyProgramIdentity(Title);
  vcl::mapLayoutFonts();
  int fd = desktop.eventFd();
  if (fd < 0) return;
  m_impl->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
  QObject::connect(m_impl->notifier, &QSocketNotifier::activated, [this] {
    RunGuarded(this, [] { platform::platformDesktop().processEvents(); });
  });
  // Events the backend's connection has already read sit in its queue, not on the fd.
  QObject::connect(
      QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
      [this] { RunGuarded(this, [] { platform::platformDesktop().processEvents(); }); });
}

void TApplication::RegisterCreatedForm(TCustomForm* form) {
  if (!m_mainForm) m_mainForm = form;
}

void TApplication::formDestroyed(TCustomForm* form) {
  if (m_mainForm == form) m_mainForm = nullptr;
}

void TApplication::Run() {
  if (m_mainForm && !m_impl->terminated) {
    m_mainForm->Show();
    vcl::showSessionNotice(m_mainForm->widget(), Title,
                           platform::platformDesktop().sessionNotice());
    QApplication::exec();
  }
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
}

void TApplication::Terminate() {
  m_impl->terminated = true;
  QCoreApplication::quit();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::HandleException(TObject* Sender) {
  try {
    throw;
  } catch (const Exception& e) {
    deliverException(Sender, e);
  } catch (const std::exception& e) {
    deliverException(Sender, Exception(e.what()));
  } catch (...) {
    deliverException(Sender, Exception("Unknown exception"));
  }
}

void TApplication::deliverException(TObject* Sender, const Exception& E) {
  if (!OnException) {
    ShowException(E);
    return;
  }
  try {
    OnException(Sender, E);
  } catch (const Exception& again) {
    ShowException(again);
  } catch (const std::exception& again) {
    ShowException(Exception(again.what()));
  }
}

void TApplication::ShowException(const Exception& E) {
  if (!qApp) {
    std::fprintf(stderr, "%s\n", E.Message().c_str());
    return;
  }
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(Title),
                  QString::fromStdString(E.Message()), QMessageBox::Ok);
  box.exec();
}

void RunGuarded(TObject* sender, const std::function<void()>& code) {
  try {
    code();
  } catch (...) {
    if (Application) Application->HandleException(sender);
  }
}
