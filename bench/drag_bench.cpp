// How many drag steps per second the zoom view sustains: the real main window on a private
// Xvfb, its view 1900x1000, the physical left button held (XTest), and move events delivered
// to the view one after another as fast as it takes them. Each accepted move renders once
// (capture, enlargement, paint onto the window).
//
//   drag_bench [steps]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/XScreen.h"
#include "support/XvfbSession.h"
#include "ui/main.h"
#include "vcl/Forms.h"
#include "view/myZoomBox.h"

// X headers last: their macros (Status, None, Bool) break what follows them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

TZoomBox* zoomViewOf(TForm1* form) {
  for (int i = 0; i < form->ComponentCount(); ++i)
    if (auto* view = dynamic_cast<TZoomBox*>(form->Components(i))) return view;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::atoi(argv[1]) : 300;
  testsupport::XvfbOptions o;
  o.width = 3400;
  o.height = 1400;
  testsupport::XvfbSession x(o);
  if (!x.ok()) {
    std::fprintf(stderr, "drag_bench: %s\n", x.error().c_str());
    return 1;
  }
  testsupport::paintRootBackground(x.display(), [](int px, int py) {
    return static_cast<std::uint32_t>((px * 7) ^ (py * 13)) & 0xFFFFFF;
  });
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  std::string runtime = std::string(MAGNIFIER_BINARY_DIR) + "/runtime";
  x.run("mkdir -p " + runtime + " && chmod 700 " + runtime);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  Application->Initialize();
  Application->CreateForm(Form1);
  Form1->ClientWidth = 1930;
  Form1->ClientHeight = 1093;
  Form1->Show();
  for (int i = 0; i < 20; ++i) Application->ProcessMessages();
  TZoomBox* view = zoomViewOf(Form1);
  if (!view || view->Width != 1900 || view->Height != 1000) {
    std::fprintf(stderr, "drag_bench: the view is not 1900x1000\n");
    return 1;
  }
  // The drag step reads the physical button: hold it down on the server.
  Display* d = XOpenDisplay(x.display().c_str());
  XTestFakeMotionEvent(d, -1, 3000, 1300, 0);
  XTestFakeButtonEvent(d, 1, True, 0);
  XSync(d, False);

  view->DispatchMouseDown(mbLeft, TShiftState{ssLeft}, 950, 500);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < steps; ++i) {
    int dx = (i % 200) - 100;  // back and forth, every step a new position
    view->DispatchMouseMove(TShiftState{ssLeft}, 950 + dx, 500 + dx / 2);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  view->DispatchMouseUp(mbLeft, TShiftState{ssLeft}, 950, 500);
  XTestFakeButtonEvent(d, 1, False, 0);
  XCloseDisplay(d);
  std::printf(
      "drag steps of a 1900x1000 view at zoom 2: %d in %.3f s = %.0f steps/s (%.2f ms a step)\n",
      steps, seconds, steps / seconds, seconds * 1000 / steps);
  delete Form1;
  return 0;
}
