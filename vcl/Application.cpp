// The application object: the toolkit's start, the message loop, escaped exceptions.
#include <cstdio>

#include "vcl/Backend.h"
#include "vcl/Forms.h"
#include "vcl/VclPrivate.h"

// Made at static initialisation and never destroyed: forms and native windows must not
// outlive the toolkit, and the toolkit must not be torn down by static destructors.
TApplication* Application = new TApplication(nullptr);

struct TApplication::Impl {
  bool terminated = false;
  bool dialogShown = false;
  String shownMessage;
};

TApplication::TApplication(TComponent* AOwner)
    : TComponent(AOwner), m_impl(std::make_unique<Impl>()) {}

TApplication::~TApplication() = default;

// The flag is set before the backend starts, so a repeated or nested call returns at once.
void TApplication::Initialize() {
  if (m_initialized) return;
  m_initialized = true;
  vcl::backend().initialize();
}

// The first form registered becomes the main form; later ones leave it alone unless it has been
// destroyed meanwhile.
void TApplication::RegisterCreatedForm(TCustomForm* form) {
  if (!m_mainForm) m_mainForm = form;
}

void TApplication::formDestroyed(TCustomForm* form) {
  if (m_mainForm == form) m_mainForm = nullptr;
}

// Without a main form, or after Terminate, nothing is shown, but the owned components are still
// deleted. They go last to first, with the count read anew each time because deleting one shortens
// the list.
void TApplication::Run() {
  if (m_mainForm && !m_impl->terminated) {
    m_mainForm->Show();
    vcl::backend().announceSession(m_mainForm->nativeWindow());
    vcl::backend().runMessageLoop();
  }
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
}

// The flag covers a call made before Run, when there is no loop yet to quit.
void TApplication::Terminate() {
  m_impl->terminated = true;
  vcl::backend().quit();
}

void TApplication::ProcessMessages() { vcl::backend().processMessages(); }

bool TApplication::CaptureLeavesOutOwnWindows() const {
  return vcl::backend().captureLeavesOutOwnWindows();
}

void TApplication::ShowNotice(const String& text) {
  if (m_mainForm)
    vcl::backend().showNotice(m_mainForm->nativeWindow(), text);
  else
    std::fprintf(stderr, "%s: %s\n", Title.c_str(), text.c_str());
}

// Call only from within a catch block: the bare throw rethrows the current exception to sort it by
// type, and without one the program terminates.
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
  // An exception thrown by the handler itself goes straight to the dialog, not back through
  // OnException, which could repeat without end.
  try {
    OnException(Sender, E);
  } catch (const Exception& again) {
    ShowException(again);
  } catch (const std::exception& again) {
    ShowException(Exception(again.what()));
  }
}

// One error, one dialog: the dialog runs a loop of its own, in which a timer tick or a resize
// may fail again (the same bitmap that cannot be had). While it is open, another error goes
// to stderr, and the error it shows goes nowhere else.
void TApplication::ShowException(const Exception& E) {
  Impl& m = *m_impl;
  if (m.dialogShown) {
    if (E.Message() != m.shownMessage)
      std::fprintf(stderr, "%s: %s\n", Title.c_str(), E.Message().c_str());
    return;
  }
  m.dialogShown = true;
  m.shownMessage = E.Message();
  try {
    vcl::backend().showErrorDialog(Title, E.Message());
  } catch (...) {
    m.dialogShown = false;
    throw;
  }
  m.dialogShown = false;
}

void RunGuarded(TObject* sender, const std::function<void()>& code) {
  try {
    code();
  } catch (...) {
    if (Application) Application->HandleException(sender);
  }
}

int vcl::runProgram(const std::function<void()>& steps) {
  try {
    steps();
  } catch (const std::exception& E) {
    // Before the message loop nothing shows an error but this (no X display, for one).
    vcl::backend().showStartupError(Application->Title, E.what());
    return 1;
  } catch (...) {
    vcl::backend().showStartupError(Application->Title, "Unknown exception");
    return 1;
  }
  return 0;
}

void vcl::Backend::showStartupError(const String& title, const String& message) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
}

void vcl::Backend::showNotice(NativeWindow& mainWindow, const String& text) {
  (void)mainWindow;
  std::fprintf(stderr, "%s: %s\n", Application->Title.c_str(), text.c_str());
}
