// The Windows build of the platform's contract tests: windows there are the system's, with no
// host of ours behind them. The host interface exists so that the test files compile
// unchanged; binding a host stops the program (see SimDesktop.h here), and the cases that bind
// one are left out of the Windows run.
#pragma once

#include <cstdint>

#include "platform/SimDesktop.h"
#include "platform/windows.h"

namespace platform {

struct PixelSource {
  const std::uint32_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  std::uintptr_t token = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual std::uintptr_t nativeWindowId() = 0;
  virtual void blitToClient(const PixelSource& src, int srcX, int srcY, int x, int y, int w,
                            int h) = 0;
  virtual void systemMove() = 0;
  virtual void releaseMouseCapture() = 0;
  virtual void redrawAll() = 0;
  virtual bool frameRect(RECT& rc) = 0;
};

inline void bindWindowHost(HWND, WindowHost*) { simulatedDesktopMissing("bindWindowHost"); }
inline WindowHost* windowHost(HWND) { simulatedDesktopMissing("windowHost"); }

}  // namespace platform
