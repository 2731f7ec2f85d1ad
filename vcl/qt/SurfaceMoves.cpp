// Qt hands every X event of its connection to the application's native event filters first,
// on the GUI thread, as libxcb's event structure; the pointer moves of XInput 2 are generic
// events, read here by their wire layout (xcb's, which inserts the full sequence number after
// the first 32 bytes), so that no X header reaches this layer.
#include "vcl/qt/SurfaceMoves.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <cmath>
#include <cstring>
#include <vector>

#include "vcl/qt/XcbLink.h"

namespace vcl::qt {

namespace {

// The wire layout of an XInput 2 device event as libxcb delivers it.
constexpr std::uint8_t kGenericEvent = 35;
constexpr std::uint16_t kXiMotion = 6;
constexpr std::size_t kEventType = 8, kEventWindow = 24, kEventX = 44, kEventY = 48;
constexpr std::size_t kButtonsLength = 52, kFlags = 60, kEffectiveMods = 76, kButtonMask = 84;
constexpr std::uint32_t kPointerEmulated = 1u << 16;  // a move made from a touch
// The core protocol's modifier bits.
constexpr std::uint32_t kShiftMask = 1, kControlMask = 4, kMod1Mask = 8;

template <class T>
T field(const std::uint8_t* event, std::size_t offset) {
  T value;
  std::memcpy(&value, event + offset, sizeof value);
  return value;
}

struct Watched {
  std::uint32_t window;
  SurfaceMove onMove;
};

class MoveFilter : public QAbstractNativeEventFilter {
 public:
  explicit MoveFilter(int xinputOpcode) : m_opcode(xinputOpcode) {}
  std::vector<Watched> watched;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (watched.empty() || type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const std::uint8_t*>(message);
    if ((e[0] & 0x7f) != kGenericEvent || e[1] != m_opcode ||
        field<std::uint16_t>(e, kEventType) != kXiMotion)
      return false;
    const auto window = field<std::uint32_t>(e, kEventWindow);
    const Watched* w = nullptr;
    for (const Watched& one : watched)
      if (one.window == window) w = &one;
    if (!w || (field<std::uint32_t>(e, kFlags) & kPointerEmulated) != 0) return false;
    const std::uint16_t words = field<std::uint16_t>(e, kButtonsLength);
    for (std::uint16_t i = 0; i < words; ++i)
      if (field<std::uint32_t>(e, kButtonMask + 4u * i) != 0) return false;  // a button held
    const std::uint32_t mods = field<std::uint32_t>(e, kEffectiveMods);
    Qt::KeyboardModifiers modifiers;
    if (mods & kShiftMask) modifiers |= Qt::ShiftModifier;
    if (mods & kControlMask) modifiers |= Qt::ControlModifier;
    if (mods & kMod1Mask) modifiers |= Qt::AltModifier;
    // 16.16 fixed point, rounded as the toolkit rounds its event positions.
    const int x = static_cast<int>(std::lround(field<std::int32_t>(e, kEventX) / 65536.0));
    const int y = static_cast<int>(std::lround(field<std::int32_t>(e, kEventY) / 65536.0));
    SurfaceMove onMove = w->onMove;  // the handler may forget the window
    onMove(x, y, modifiers);
    return true;
  }

 private:
  int m_opcode;
};

MoveFilter* filter() {
  static MoveFilter* installed = []() -> MoveFilter* {
    if (!onXcb()) return nullptr;
    const int opcode = extensionOpcode("XInputExtension");
    if (opcode < 0) return nullptr;
    auto* f = new MoveFilter(opcode);  // lives as long as the application
    QCoreApplication::instance()->installNativeEventFilter(f);
    return f;
  }();
  return installed;
}

}  // namespace

void watchSurfaceMoves(std::uint32_t window, SurfaceMove onMove) {
  MoveFilter* f = filter();
  if (!f || window == 0) return;
  forgetSurfaceMoves(window);
  f->watched.push_back({window, std::move(onMove)});
}

void forgetSurfaceMoves(std::uint32_t window) {
  MoveFilter* f = filter();
  if (!f) return;
  std::erase_if(f->watched, [&](const Watched& w) { return w.window == window; });
}

}  // namespace vcl::qt
