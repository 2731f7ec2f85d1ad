// The platform's contract tests built for Windows, where the calls are the system's own: the
// same test files, compiled against <windows.h>. There is no simulated desktop there. Installing
// one does nothing (the system's desktop is the one there is); the cases that script it (a
// painted screen, windows, pointer shapes) are left out of the Windows run by the test list in
// tests/win32/CMakeLists.txt, and should one run anyway, its first scripting call stops the
// program, so that such a case can never pass by accident.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/SimScene.h"
#include "platform/windows.h"

namespace platform {

[[noreturn]] void simulatedDesktopMissing(const char* call);

// Every scripting call of the Linux build's simulated desktop, each one stopping the program.
class SimDesktop {
 public:
  void setMonitors(std::vector<SimMonitor>) { simulatedDesktopMissing("setMonitors"); }
  void fillPattern() { simulatedDesktopMissing("fillPattern"); }
  void fill(std::uint32_t) { simulatedDesktopMissing("fill"); }
  std::uintptr_t addWindow(SimWindow) { simulatedDesktopMissing("addWindow"); }
  void setPointer(int, int) { simulatedDesktopMissing("setPointer"); }
  void setPointerQueryFails(bool) { simulatedDesktopMissing("setPointerQueryFails"); }
  void setCursorShape(int, int, int, int, std::vector<std::uint32_t>) {
    simulatedDesktopMissing("setCursorShape");
  }
  void setCursorVisible(bool) { simulatedDesktopMissing("setCursorVisible"); }
  void setCaptureFails(bool) { simulatedDesktopMissing("setCaptureFails"); }
  void setWindowLayered(std::uintptr_t, bool, int) { simulatedDesktopMissing("setWindowLayered"); }
  int captureCount() const { simulatedDesktopMissing("captureCount"); }
  int lastCaptureX() const { simulatedDesktopMissing("lastCaptureX"); }
  CaptureLayered lastCaptureLayered() const { simulatedDesktopMissing("lastCaptureLayered"); }
  std::uintptr_t lastCaptureToken() const { simulatedDesktopMissing("lastCaptureToken"); }
  int cursorImageCount() const { simulatedDesktopMissing("cursorImageCount"); }
  bool isWindowLayered(std::uintptr_t) { simulatedDesktopMissing("isWindowLayered"); }
};

// Does nothing on Windows: the cases run on the system's desktop as it is. So does
// installDesktop(nullptr) (Desktop.h), the one installation a case can ask for there.
SimDesktop& installSimDesktop(int rootWidth = 1920, int rootHeight = 1080);

}  // namespace platform
