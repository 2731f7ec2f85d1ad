// The screen-cast module's entry: everything else in it stays hidden.
#include "platform/portal/PortalDesktop.h"
#include "platform/portal/PortalModule.h"

namespace {

void wrap(std::unique_ptr<platform::Desktop>& desktop) {
  desktop = std::make_unique<platform::portal::PortalDesktop>(std::move(desktop));
}

}  // namespace

extern "C" __attribute__((visibility("default")))
const platform::portal::PortalModule magnifier_portal_module = {MAGNIFIER_VERSION, wrap};
