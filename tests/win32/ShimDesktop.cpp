// The stand-ins of tests/win32/shim for the Windows build of the contract tests.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/SimDesktop.h"
#include "platform/TestHooks.h"

namespace platform {

// Prints the call's name and aborts, so a case that needs the simulated desktop ends the whole run
// instead of carrying on without one.
void simulatedDesktopMissing(const char* call) {
  std::fprintf(stderr,
               "SimDesktop::%s: this case scripts the simulated desktop, which the "
               "Windows build does not have\n",
               call);
  std::abort();
}

// The size is ignored; every call returns the same static object.
SimDesktop& installSimDesktop(int, int) {
  static SimDesktop none;
  return none;
}

// Null is accepted and does nothing; a real desktop aborts.
void installDesktop(std::unique_ptr<Desktop> desktop) {
  if (desktop) simulatedDesktopMissing("installDesktop");
}

}  // namespace platform

// The rectangles of a region, from GetRegionData.
int PlatformGetRegionRects(HRGN rgn, RECT* out, int max) {
  // Asked without a buffer, GetRegionData returns the bytes needed, 0 on failure.
  DWORD bytes = GetRegionData(rgn, 0, nullptr);
  if (bytes == 0) return 0;
  std::vector<unsigned char> buffer(bytes);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  if (GetRegionData(rgn, bytes, data) == 0) return 0;
  const auto* rects = reinterpret_cast<const RECT*>(data->Buffer);
  int n = static_cast<int>(data->rdh.nCount);
  // Copies at most max but returns the full count: 5 rectangles with max 3 fill three and return
  // 5.
  for (int i = 0; i < n && i < max; ++i) out[i] = rects[i];
  return n;
}
