// One session of the desktop's ScreenCast portal (org.freedesktop.portal.ScreenCast) over
// GDBus: CreateSession, SelectSources (monitors, several, the pointer as metadata when the
// portal offers it, else drawn into the pictures, kept permission with the restore token), Start
// (the desktop's share dialog, unless the token lets it be skipped) and OpenPipeWireRemote.
// Declared without GLib headers.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/portal/PipeWireScreen.h"

namespace platform::portal {

struct PortalGrant {
  int fd = -1;  // the PipeWire connection to the shared streams (the receiver owns it)
  std::vector<AnnouncedStream> streams;
  std::string restoreToken;     // empty: the portal gave none
  bool cursorMetadata = false;  // the pointer comes as each stream's metadata
  bool cursorEmbedded = false;  // the pictures carry the pointer (no metadata offered)
};

enum class PortalOutcome {
  Granted,
  Refused,      // the user cancelled the dialog (or the desktop refused)
  Unavailable,  // no portal, or none with ScreenCast
  Failed,       // any other error (message in error())
  Cancelled,    // cancel() was called
};

class PortalSession {
 public:
  PortalSession();
  // Whether a session bus can be reached and has (or can start) the desktop portal; quick,
  // for the start. False with the reason in `why`.
  static bool reachable(std::string& why);
  ~PortalSession();  // closes the session (the desktop stops sharing)
  PortalSession(const PortalSession&) = delete;
  PortalSession& operator=(const PortalSession&) = delete;

  // Runs the whole handshake and returns when it has an answer; that may take as long as a
  // person needs for the dialog. `restoreToken` empty: none. Call once, on any one thread.
  PortalOutcome start(const std::string& restoreToken, PortalGrant& grant);
  // After a granted start(), on the same thread: returns when the desktop closes the session
  // (the user stopped sharing) or cancel() is called. True: the desktop closed it.
  bool waitUntilClosed();
  // Makes a running start() or waitUntilClosed() return soon; callable from any thread.
  void cancel();

  const std::string& error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

}  // namespace platform::portal
