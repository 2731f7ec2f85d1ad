/*
 * Runs the real main form with its handlers overridden, so that calls are noted before the
 * inherited code does the work. The log keeps the order, the sender and the timer state, from
 * which tests read start-up and nested clicks. System commands are recorded and go no further. The
 * fixture installs a patterned desktop first, creates the form on it and deletes the form after
 * each test.
 */
#include "FormFixture.h"

#include <algorithm>

namespace viewtest {

int WatchedForm1::count(const std::string& handler) const {
  return static_cast<int>(
      std::count_if(runs.begin(), runs.end(), [&](const Run& r) { return r.handler == handler; }));
}

TZoomBox* WatchedForm1::zoomBox() const {
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* view = dynamic_cast<TZoomBox*>(Components(i))) return view;
  return nullptr;
}

void WatchedForm1::record(const char* handler, TObject* sender) {
  // A null Timer1 counts as not enabled. Callers log before the inherited handler runs, so nested
  // calls follow their cause in the list.
  runs.push_back({handler, sender, Timer1 != nullptr && Timer1->Enabled});
}

void WatchedForm1::FormCreate(TObject* Sender) {
  record("FormCreate", Sender);
  TForm1::FormCreate(Sender);
}

void WatchedForm1::TrackBar1Change(TObject* Sender) {
  record("TrackBar1Change", Sender);
  TForm1::TrackBar1Change(Sender);
}

void WatchedForm1::CheckBox2Click(TObject* Sender) {
  record("CheckBox2Click", Sender);
  TForm1::CheckBox2Click(Sender);
}

void WatchedForm1::CheckBox4Click(TObject* Sender) {
  record("CheckBox4Click", Sender);
  TForm1::CheckBox4Click(Sender);
}

void WatchedForm1::Timer1Timer(TObject* Sender) {
  ++ticks;
  TForm1::Timer1Timer(Sender);
}

void WatchedForm1::WndProc(TMessage& Message) {
  // The system's move loop would follow a pointer that no one moves: record the command.
  if (Message.Msg == WM_SYSCOMMAND) {
    sysCommands.push_back(Message.WParam);
    captureAtSysCommand.push_back(GetCaptureControl());
    return;
  }
  if (Message.Msg == WM_DISPLAYCHANGE) ++displayChanges;
  TForm1::WndProc(Message);
}

void MainWindow::SetUp() {
  sim = &installDesktop();
  sim->fillPattern();
  form = CreateComponent<WatchedForm1>(nullptr);
  ASSERT_NE(nullptr, form->zoomBox());
}

void MainWindow::TearDown() {
  sim->onCapture = nullptr;
  delete form;
  form = nullptr;
}

}  // namespace viewtest
