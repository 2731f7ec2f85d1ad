// The screen-cast module (magnifier-portal.so, from platform/portal/), loaded at run time so
// that a start on X11 maps neither it nor PipeWire and GIO.
#pragma once

#include <memory>

#include "platform/Desktop.h"

namespace platform {

// Puts the module's portal-backed screen around the X11 backend. Where the module cannot be
// found or loaded the backend is left as it is, and one line on stderr says so. Throws
// std::runtime_error as the module's desktop does (the X11 backend is gone then).
void addPortalScreen(std::unique_ptr<Desktop>& x11);

}  // namespace platform
