// What the platform and the screen-cast module (magnifier-portal.so, built from this folder)
// agree on. The module is loaded only on a Wayland session, so a start on X11 maps neither it
// nor PipeWire and GIO. Both sides are built from the same sources and headers: the module
// refuses nothing itself, the loader checks that its version is the program's own.
#pragma once

#include <memory>

#include "platform/Desktop.h"

namespace platform::portal {

// The module's one exported object.
struct PortalModule {
  const char* version;  // MAGNIFIER_VERSION of the build that made it
  // Wraps the X11 backend in the portal-backed desktop. Throws std::runtime_error as that
  // desktop's constructor does (the X11 backend is gone then).
  void (*wrap)(std::unique_ptr<Desktop>& desktop);
};

}  // namespace platform::portal

#define MAGNIFIER_PORTAL_MODULE_SYMBOL "magnifier_portal_module"
#define MAGNIFIER_PORTAL_MODULE_FILE "magnifier-portal.so"
