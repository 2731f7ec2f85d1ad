/*
 * Runs a small form on a private X server so that tests can drive it from outside and read back
 * what it recorded. A session starts the server, creates the form from the layout text below and
 * pumps messages until its window is exposed. The form counts panel presses and finished system
 * moves and keeps the move messages it gets. Test and form share one thread, so handlers run only
 * while messages are being processed.
 */
#include "E2eForm.h"

#include <sys/wait.h>

#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/RuntimeDir.h"
#include "vcl/qt/TestHooks.h"

const TFormLayoutRegistration e2eFormLayout("TE2eForm", R"(object E2eForm: TE2eForm
  Caption = 'レイアウト'
  ClientHeight = 160
  ClientWidth = 240
  Color = clBtnFace
  Font.Charset = SHIFTJIS_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'ＭＳ Ｐゴシック'
  Font.Style = []
  Position = poDefaultPosOnly
  object Panel1: TPanel
    Left = 0
    Top = 60
    Width = 240
    Height = 100
    Align = alBottom
    BevelOuter = bvNone
    Caption = ''
    OnMouseDown = Panel1MouseDown
    object CheckBox1: TCheckBox
      Left = 8
      Top = 8
      Width = 129
      Height = 17
      Caption = 'センター'
    end
    object CheckBox2: TCheckBox
      Left = 8
      Top = 24
      Width = 160
      Height = 17
      Caption = 'レイヤードウィンドウ'
      Checked = True
    end
    object Button1: TButton
      Left = 150
      Top = 60
      Width = 75
      Height = 25
      Caption = 'コピー'
      OnClick = Button1Click
    end
  end
  object Panel2: TPanel
    Left = 0
    Top = 0
    Width = 240
    Height = 60
    Align = alClient
    Caption = 'ルーペモード 2倍'
  end
end
)");

void TE2eForm::Panel1MouseDown(TObject*, TMouseButton, TShiftState, int x, int y) {
  ++panelPresses;
  // This wait pumps no messages, so the form handles nothing else meanwhile; the deadline ends it
  // if the pointer stays put.
  if (handlePressLate) {
    // A program busy elsewhere: the press is handled once the pointer has left where it was
    // pressed.
    TPoint pressed = Panel1->ClientToScreen(TPoint(x, y));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    POINT now{pressed.X, pressed.Y};
    while (now.x == pressed.X && now.y == pressed.Y && std::chrono::steady_clock::now() < end) {
      usleep(5000);
      if (!GetCursorPos(&now)) break;
    }
  }
  ReleaseCapture();
  SendMessageA(GetHandle(), WM_SYSCOMMAND, SC_DRAGMOVE_SIZE9, 0);
  // Counted only after SendMessageA returns, so panelPresses is ahead of this while a move is
  // still in progress.
  ++systemMovesDone;
}

void TE2eForm::WMMove(TWMMove& Message) { moves.push_back(Message.LParam); }

namespace e2evcl {

namespace {
bool g_started = false;
}

void XSession::start(bool windowManager, bool compositor,
                     const std::vector<std::string>& serverArgs) {
  if (!testsupport::haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  // Skips and failed assertions return from start() alone, so a caller has to check for them
  // before using form.
  if (g_started) GTEST_SKIP() << "each case needs its own process (ctest runs them so)";
  g_started = true;
  testsupport::XvfbOptions options;
  options.windowManager = windowManager;
  options.compositor = compositor;
  options.extraArgs = serverArgs;
  x = std::make_unique<testsupport::XvfbSession>(options);
  ASSERT_TRUE(x->ok()) << x->error();
  Application->Initialize();
  form = CreateComponent<TE2eForm>(Application);
  form->Show();
  ASSERT_TRUE(processUntil(
      [&] {
        return vcl::qt::widgetOf(form)->windowHandle() &&
               vcl::qt::widgetOf(form)->windowHandle()->isExposed();
      },
      5000));
  // The condition is never true, so this pumps messages for the full 300 ms and its result means
  // nothing.
  processUntil([] { return false; }, 300);  // the window manager settles, the paint lands
}

void XSession::TearDown() {
  delete form;
  form = nullptr;
}

// Messages are handled before each check, and the last check after the deadline means cond runs at
// least once, even with ms = 0.
bool XSession::processUntil(const std::function<bool()>& cond, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    Application->ProcessMessages();
    if (cond()) return true;
    usleep(5000);
  }
  return cond();
}

bool XSession::processUntilExited(pid_t pid, int ms) {
  // waitpid reaps the child and so returns its pid only once; processUntil stops at that first
  // success. The result is taken before stop(), so a process that had to be stopped counts as not
  // exited.
  bool exited = processUntil([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, ms);
  x->stop(pid);
  return exited;
}

std::string XSession::windowId() const { return std::to_string(vcl::qt::widgetOf(form)->winId()); }

}  // namespace e2evcl

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testsupport::useOwnRuntimeDirIfUnset("e2e-vcl");
  return RUN_ALL_TESTS();
}
