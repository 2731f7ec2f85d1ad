#include "platform/portal/ServiceProbe.h"

#include <pipewire/pipewire.h>

#include <string>

#include "platform/portal/PortalSession.h"

namespace platform::portal {

bool pipeWireReachable() {
  pw_init(nullptr, nullptr);
  pw_loop* loop = pw_loop_new(nullptr);
  if (!loop) return false;
  bool reached = false;
  if (pw_context* context = pw_context_new(loop, nullptr, 0)) {
    // The connection is made at once (a Unix socket); nothing is waited for.
    if (pw_core* core = pw_context_connect(context, nullptr, 0)) {
      reached = true;
      pw_core_disconnect(core);
    }
    pw_context_destroy(context);
  }
  pw_loop_destroy(loop);
  return reached;
}

bool screenCastServicesReachable() {
  std::string why;
  return pipeWireReachable() && PortalSession::reachable(why);
}

}  // namespace platform::portal
