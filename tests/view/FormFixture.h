// The main window under test: the real TForm1 with its stored layout, its handlers watched
// as they run, and the system commands it sends to itself recorded instead of carried out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ViewFixture.h"
#include "ui/main.h"

namespace viewtest {

class WatchedForm1 : public TForm1 {
 public:
  using TForm1::TForm1;

  struct Run {
    std::string handler;
    TObject* sender;
    bool timerEnabled;
  };
  std::vector<Run> runs;
  std::vector<WPARAM> sysCommands;
  std::vector<TControl*> captureAtSysCommand;  // the mouse capture when it was sent
  int displayChanges = 0;
  int ticks = 0;

  int count(const std::string& handler) const;
  TZoomBox* zoomBox() const;  // the view FormCreate made

  void FormCreate(TObject* Sender) override;
  void TrackBar1Change(TObject* Sender) override;
  void CheckBox2Click(TObject* Sender) override;
  void CheckBox4Click(TObject* Sender) override;
  void Timer1Timer(TObject* Sender) override;
  void WndProc(TMessage& Message) override;

 private:
  void record(const char* handler, TObject* sender);
};

class MainWindow : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  TZoomBox* view() const { return form->zoomBox(); }
  TPoint viewPos() const { return ZoomAccess::screenPos(*view()); }

  HookedSimDesktop* sim = nullptr;
  WatchedForm1* form = nullptr;
};

}  // namespace viewtest
