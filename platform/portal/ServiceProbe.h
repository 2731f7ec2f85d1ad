// Whether the services a screen-cast session needs answer now: PipeWire, which carries the
// pictures, and the portal on the session bus. A session asked for while one of them is away
// fails, and the desktop may then show its share dialog again instead of restoring the kept
// permission.
#pragma once

namespace platform::portal {

// PipeWire answers on its socket (which PipeWire's own client code finds after its
// environment: PIPEWIRE_REMOTE, PIPEWIRE_RUNTIME_DIR, XDG_RUNTIME_DIR).
bool pipeWireReachable();

// The desktop portal can be reached, and PipeWire too where `pipeWire` (where the program's
// own view of PipeWire's socket tells nothing, as in a sandbox that shows only the portal,
// only the portal is asked).
bool screenCastServicesReachable(bool pipeWire);

}  // namespace platform::portal
