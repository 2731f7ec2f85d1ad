// The backend for this session: the X11 one, or on a Wayland session whose X root cannot be
// read the portal-backed desktop around it, from the screen-cast module.
#pragma once

#include <memory>

#include "platform/Desktop.h"

namespace platform::portal {

// Loads the module only on a Wayland session (Xwayland's monitors seen) unless
// MAGNIFIER_NO_PORTAL is set. Where the module cannot be found or loaded the X11 backend is
// returned as it is, and one line on stderr says so.
std::unique_ptr<Desktop> createSessionDesktop(std::unique_ptr<Desktop> x11);

}  // namespace platform::portal
