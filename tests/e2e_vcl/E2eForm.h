// A small form of the component layer for the X server tests: Japanese captions in the
// layout's font, a bottom panel that drags the window, the window's move messages recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/XvfbSession.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

class TE2eForm : public TForm {
 public:
  using TForm::TForm;
  String ClassName() const override { return "TE2eForm"; }

  TPanel* Panel1 = nullptr;
  TCheckBox* CheckBox1 = nullptr;
  TCheckBox* CheckBox2 = nullptr;
  TButton* Button1 = nullptr;
  TPanel* Panel2 = nullptr;

  std::vector<LPARAM> moves;  // lParam of every WM_MOVE
  int panelPresses = 0;
  int systemMovesDone = 0;
  int buttonClicks = 0;
  bool handlePressLate = false;  // the panel's press handler waits for the pointer to move on

  void Panel1MouseDown(TObject*, TMouseButton, TShiftState, int, int);
  void Button1Click(TObject*) { ++buttonClicks; }
  void WMMove(TWMMove& Message);

  PUBLISHED_BEGIN
    PUBLISHED_FIELD(Panel1)
    PUBLISHED_FIELD(CheckBox1)
    PUBLISHED_FIELD(CheckBox2)
    PUBLISHED_FIELD(Button1)
    PUBLISHED_FIELD(Panel2)
    PUBLISHED_METHOD(Panel1MouseDown)
    PUBLISHED_METHOD(Button1Click)
  PUBLISHED_END

  BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_MOVE, TWMMove, WMMove)
  END_MESSAGE_MAP(TForm)
};

namespace e2evcl {

// An Xvfb session (with openbox if asked) and the application started on it, then the form
// created and shown. One per process: the toolkit stays connected to its first server.
class XSession : public ::testing::Test {
 protected:
  void start(bool windowManager, bool compositor = false,
             const std::vector<std::string>& serverArgs = {});
  void TearDown() override;

  // Runs the event loop until cond holds (true) or ms pass (false).
  bool processUntil(const std::function<bool()>& cond, int ms);
  // Runs the event loop until the spawned process has ended; false on a time-out (then it
  // is ended by its PID).
  bool processUntilExited(pid_t pid, int ms);
  std::string windowId() const;

  std::unique_ptr<testsupport::XvfbSession> x;
  TE2eForm* form = nullptr;
};

}  // namespace e2evcl
