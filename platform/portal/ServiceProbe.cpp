#include "platform/portal/ServiceProbe.h"

#include <pipewire/pipewire.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "platform/portal/PortalSession.h"

namespace platform::portal {

namespace {

// A daemon that has made its socket may not answer yet (while it starts, its modules can
// hold it for seconds); a portal that connects to it then waits as long.
constexpr int kAnswerMs = 100;

std::int64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct Roundtrip {
  int seq = -1;
  bool done = false;
  bool failed = false;
};

// Whether the daemon answers a sync on this connection within kAnswerMs.
bool answers(pw_loop* loop, pw_core* core) {
  Roundtrip trip;
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.done = [](void* data, std::uint32_t id, int seq) {
    auto* t = static_cast<Roundtrip*>(data);
    if (id == PW_ID_CORE && seq == t->seq) t->done = true;
  };
  events.error = [](void* data, std::uint32_t id, int, int, const char*) {
    if (id == PW_ID_CORE) static_cast<Roundtrip*>(data)->failed = true;
  };
  spa_hook hook{};
  pw_core_add_listener(core, &hook, &events, &trip);
  trip.seq = pw_core_sync(core, PW_ID_CORE, 0);
  std::int64_t deadline = nowMs() + kAnswerMs;
  pw_loop_enter(loop);
  for (std::int64_t left = kAnswerMs; !trip.done && !trip.failed && left > 0;
       left = deadline - nowMs())
    if (pw_loop_iterate(loop, static_cast<int>(left)) < 0) break;
  pw_loop_leave(loop);
  spa_hook_remove(&hook);
  return trip.done;
}

}  // namespace

bool pipeWireReachable() {
  pw_init(nullptr, nullptr);
  pw_loop* loop = pw_loop_new(nullptr);
  if (!loop) return false;
  bool reached = false;
  if (pw_context* context = pw_context_new(loop, nullptr, 0)) {
    if (pw_core* core = pw_context_connect(context, nullptr, 0)) {
      reached = answers(loop, core);
      pw_core_disconnect(core);
    }
    pw_context_destroy(context);
  }
  pw_loop_destroy(loop);
  return reached;
}

bool screenCastServicesReachable(bool pipeWire) {
  std::string why;
  return (!pipeWire || pipeWireReachable()) && PortalSession::reachable(why);
}

}  // namespace platform::portal
