// What the platform contract cases need of a desktop, so that the same cases run against the
// simulated desktop (also behind a forwarding desktop) and against the X11 backend on a
// private Xvfb server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Desktop.h"

namespace contract {

struct MonitorSpec {
  std::string name;
  platform::RootRect area;  // root coordinates
  bool primary = false;
};

class Scenario {
 public:
  virtual ~Scenario() = default;
  virtual std::string name() const = 0;
  // The root size this scenario runs with.
  virtual int rootWidth() const = 0;
  virtual int rootHeight() const = 0;
  // Puts platform::patternPixel(x, y) on every root pixel (a background, no windows over it).
  virtual void showPattern() = 0;
  // Replaces the monitors; the platform sees them after the change is announced.
  virtual void setMonitors(const std::vector<MonitorSpec>& monitors) = 0;
  virtual void movePointer(int rootX, int rootY) = 0;
  // Presses or releases physical button n (1 left, 2 middle, 3 right).
  virtual void pressButton(int n, bool down) = 0;
  virtual void setButtonsSwapped(bool swapped) = 0;
  // Makes the pointer a 2-colour test shape with its hot spot, or hides it.
  virtual void setPointerHidden(bool hidden) = 0;
  // Lets pending events reach the platform (a round trip on X11).
  virtual void sync() = 0;
};

// Each backend's factory: nullptr with a reason in `why` when it cannot run here.
std::unique_ptr<Scenario> makeSimScenario(int rootWidth, int rootHeight, std::string& why);
// The simulated desktop behind platform::ForwardingDesktop.
std::unique_ptr<Scenario> makeForwardingScenario(int rootWidth, int rootHeight, std::string& why);
std::unique_ptr<Scenario> makeX11Scenario(int rootWidth, int rootHeight, std::string& why);

}  // namespace contract
