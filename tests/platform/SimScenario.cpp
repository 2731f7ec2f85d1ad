// The contract scenario on the simulated desktop, also behind a desktop that forwards every
// call to it (the base of the screen-cast module's desktop), which must change no answer.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Scenario.h"
#include "platform/ForwardingDesktop.h"
#include "platform/SimDesktop.h"

namespace contract {
namespace {

// The 2-colour test pointer: a white 9x9 outline with a black dot, hot spot at the dot.
constexpr int kShapeSize = 9;
// The middle of 0 to 8, so the dot and the hot spot are equally far from every edge.
constexpr int kShapeHot = 4;

// Starts fully transparent, then sets 32 edge pixels to opaque white and the one at index 4 * 9 +
// 4 = 40 to opaque black. The values are ARGB, row by row.
std::vector<std::uint32_t> testShape() {
  std::vector<std::uint32_t> argb(kShapeSize * kShapeSize, 0);
  for (int y = 0; y < kShapeSize; ++y) {
    for (int x = 0; x < kShapeSize; ++x) {
      bool edge = x == 0 || y == 0 || x == kShapeSize - 1 || y == kShapeSize - 1;
      if (edge) argb[y * kShapeSize + x] = 0xFFFFFFFF;
    }
  }
  argb[kShapeHot * kShapeSize + kShapeHot] = 0xFF000000;
  return argb;
}

class SimScenario final : public Scenario {
 public:
  // Keeps a reference and does not own the desktop, which has to outlive the scenario.
  SimScenario(platform::SimDesktop& sim, std::string name, int width, int height)
      : m_sim(sim), m_name(std::move(name)), m_width(width), m_height(height) {}

  std::string name() const override { return m_name; }
  int rootWidth() const override { return m_width; }
  int rootHeight() const override { return m_height; }
  void showPattern() override { m_sim.fillPattern(); }

  void setMonitors(const std::vector<MonitorSpec>& monitors) override {
    std::vector<platform::SimMonitor> sim;
    for (const MonitorSpec& m : monitors) sim.push_back({m.name, m.area, m.primary, {}});
    m_sim.setMonitors(std::move(sim));
  }

  void movePointer(int rootX, int rootY) override { m_sim.setPointer(rootX, rootY); }

  void pressButton(int n, bool down) override {
    // Button n is bit n - 1, so n starts at 1. The desktop is given the whole mask each time, so
    // m_buttons remembers the others: 1 and 3 down give 5, and releasing 1 leaves 4.
    std::uint32_t bit = 1u << (n - 1);
    m_buttons = down ? m_buttons | bit : m_buttons & ~bit;
    m_sim.setButtons(m_buttons);
  }

  void setButtonsSwapped(bool swapped) override { m_sim.setSwapped(swapped); }

  void setPointerHidden(bool hidden) override {
    // The shape is set before the pointer is made visible; hiding it leaves the shape alone.
    if (!hidden) m_sim.setCursorShape(kShapeSize, kShapeSize, kShapeHot, kShapeHot, testShape());
    m_sim.setCursorVisible(!hidden);
  }

  void sync() override { m_sim.processEvents(); }

 private:
  platform::SimDesktop& m_sim;
  std::string m_name;
  int m_width;
  int m_height;
  std::uint32_t m_buttons = 0;
};

}  // namespace

// Has no failure to report, so the reason stays unnamed and the result is never null.
std::unique_ptr<Scenario> makeSimScenario(int rootWidth, int rootHeight, std::string&) {
  platform::SimDesktop& sim = platform::installSimDesktop(rootWidth, rootHeight);
  return std::make_unique<SimScenario>(sim, "sim", rootWidth, rootHeight);
}

std::unique_ptr<Scenario> makeForwardingScenario(int rootWidth, int rootHeight, std::string&) {
  auto sim = std::make_unique<platform::SimDesktop>(rootWidth, rootHeight);
  // Taken before the move, which passes on ownership but leaves the object where it is. The
  // scenario drives this inner desktop directly, while the installed desktop is the forwarding one
  // around it.
  platform::SimDesktop& inner = *sim;
  platform::installDesktop(std::make_unique<platform::ForwardingDesktop>(std::move(sim)));
  return std::make_unique<SimScenario>(inner, "forwarding", rootWidth, rootHeight);
}

}  // namespace contract
