// The ScreenCast portal's handshake. Each request answers by a Response signal on a request
// object whose path the caller can compute from its bus name and a token of its own; the
// signal is subscribed before the call so that no answer can be missed. The signals are
// dispatched on a main context private to the thread that runs start().
#include "platform/portal/PortalSession.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace platform::portal {

namespace {

constexpr const char* kBus = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr std::uint32_t kMonitorSource = 1;
constexpr std::uint32_t kCursorEmbedded = 2;
constexpr std::uint32_t kCursorMetadata = 4;
constexpr std::uint32_t kPersistUntilRevoked = 2;

// unique_ptr skips its deleter for a null pointer, so g_variant_unref, which takes no null, needs
// no test here.
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

// Errors that mean nobody serves the portal or its interface, as opposed to a call that was served
// and went wrong. fail() in start() reports Unavailable for these at whatever step they come. A
// null error matches none of them.
bool unavailable(const GError* e) {
  return g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(e, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
}

// A connection of our own to the session bus (not GLib's shared one), or nullptr with
// failure set.
GDBusConnection* openSessionBus(GError** failure) {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, failure);
  if (!address) return nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, failure);
  g_free(address);
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

// What the portal offers, from its properties.
struct Offer {
  std::uint32_t version = 0;
  std::uint32_t sources = 0;  // source types
  std::uint32_t cursorModes = 0;
};

// What a step of the handshake ends it with: nothing while it goes on.
using Step = std::optional<PortalOutcome>;

// A main context as the thread's default for a scope: the signals of what is called there are
// dispatched on it.
class ThreadContext {
 public:
  explicit ThreadContext(GMainContext* context) : m_context(context) {
    g_main_context_push_thread_default(context);
  }
  ~ThreadContext() { g_main_context_pop_thread_default(m_context); }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

 private:
  GMainContext* m_context;
};

}  // namespace

struct PortalSession::Impl {
  GMainContext* context = nullptr;
  GDBusConnection* bus = nullptr;
  std::string sender;  // the unique name as request paths spell it
  std::string session;
  int counter = 0;

  std::mutex mutex;  // guards loop and cancelled against cancel()
  GMainLoop* loop = nullptr;
  bool cancelled = false;
  std::string pendingRequest;

  bool closed = false;  // the desktop closed the session
  guint closedSubscription = 0;

  // The answer to the request being waited for.
  bool answered = false;
  // 0 is success, 1 the user's cancel and 2 any other end, so the starting value is not a success.
  std::uint32_t response = 2;
  Variant results;

  std::string error;  // why the handshake did not succeed

  // The order matters: unsubscribing needs the connection, Close is only queued on it with no
  // reply awaited, and the flush sends the queue out before the reference is dropped. Without the
  // flush the connection could go away with the Close still unsent.
  ~Impl() {
    if (closedSubscription) g_dbus_connection_signal_unsubscribe(bus, closedSubscription);
    if (bus && !session.empty())
      g_dbus_connection_call(bus, kBus, session.c_str(), "org.freedesktop.portal.Session", "Close",
                             nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                             nullptr);
    if (bus) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
  }

  // The counter keeps tokens distinct within one session: token("create") gives magnifier_create1
  // and the next token("session") gives magnifier_session2. The text becomes part of an object
  // path, so `what` may hold only letters, digits and underscores.
  std::string token(const char* what) {
    return std::string("magnifier_") + what + std::to_string(++counter);
  }

  // Runs on the thread that iterates the context, inside request()'s main loop, so the answer
  // fields need no lock. Quitting the loop lets request() look at `answered` again.
  static void onResponse(GDBusConnection*, const char*, const char*, const char*, const char*,
                         GVariant* parameters, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GVariant* res = nullptr;
    // The @ format hands out a new reference to the dictionary, which `results` takes over on the
    // next line.
    g_variant_get(parameters, "(u@a{sv})", &self->response, &res);
    self->results.reset(res);
    self->answered = true;
    g_main_loop_quit(self->loop);
  }

  // Calls `method` of the ScreenCast portal with `args` (floating; its options dictionary gets
  // the handle token) and waits for the request's Response. False on a failed call.
  bool request(const char* method, GVariant* args, const std::string& handleToken,
               GError** failure) {
    std::string path = std::string(kPath) + "/request/" + sender + "/" + handleToken;
    answered = false;
    results.reset();
    guint id = g_dbus_connection_signal_subscribe(
        bus, kBus, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onResponse, this, nullptr);
    Variant reply(g_dbus_connection_call_sync(bus, kBus, kPath, kScreenCast, method, args,
                                              G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                                              nullptr, failure));
    bool ok = reply != nullptr;
    if (ok) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        pendingRequest = path;
      }
      while (!answered && !isCancelled()) g_main_loop_run(loop);
      {
        std::lock_guard<std::mutex> lock(mutex);
        pendingRequest.clear();
      }
      if (!answered)
        g_dbus_connection_call_sync(bus, kBus, path.c_str(), "org.freedesktop.portal.Request",
                                    "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                    nullptr);
    }
    g_dbus_connection_signal_unsubscribe(bus, id);
    return ok;
  }

  // Takes the mutex, which is not recursive, so it must not be called with the lock held.
  bool isCancelled() {
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled;
  }

  // `closed` can be a plain bool because this handler runs on the thread that iterates the
  // context, the same one that tests it in waitUntilClosed().
  static void onClosed(GDBusConnection*, const char*, const char*, const char*, const char*,
                       GVariant*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->closed = true;
    g_main_loop_quit(self->loop);
  }

  std::uint32_t property(const char* name, GError** failure) {
    Variant reply(g_dbus_connection_call_sync(bus, kBus, kPath, "org.freedesktop.DBus.Properties",
                                              "Get", g_variant_new("(ss)", kScreenCast, name),
                                              G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
                                              nullptr, failure));
    if (!reply) return 0;
    GVariant* inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    Variant value(inner);
    return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)
               ? g_variant_get_uint32(value.get())
               : 0;
  }
  // ---- the handshake's steps: each ends it with an outcome, or lets it go on -------------

  // A failed call: Unavailable where the bus or the portal is missing, Cancelled after
  // cancel(). Takes the error.
  Step failed(GError* raw, PortalOutcome outcome) {
    std::unique_ptr<GError, ErrorFree> e(raw);
    if (e) {
      error = e->message;
      if (unavailable(e.get())) outcome = PortalOutcome::Unavailable;
    }
    if (isCancelled()) outcome = PortalOutcome::Cancelled;
    return outcome;
  }

  // The request of `step` was answered with no success, or not at all (cancelled).
  Step notGranted(const char* step) {
    if (isCancelled()) return PortalOutcome::Cancelled;
    error = std::string(step) + " was answered with " + std::to_string(response);
    return response == 1 ? PortalOutcome::Refused : PortalOutcome::Failed;
  }

  // A connection of our own, so that its signals go to this thread's context and closing it
  // touches no one else's.
  Step connect() {
    GError* raw = nullptr;
    bus = openSessionBus(&raw);
    if (!bus) return failed(raw, PortalOutcome::Unavailable);
    std::string name = g_dbus_connection_get_unique_name(bus) + 1;
    for (char& c : name)
      if (c == '.') c = '_';
    sender = name;
    return std::nullopt;
  }

  Step readOffer(Offer& offer) {
    GError* raw = nullptr;
    offer.version = property("version", &raw);
    if (raw) return failed(raw, PortalOutcome::Unavailable);
    offer.sources = property("AvailableSourceTypes", &raw);
    if (raw) return failed(raw, PortalOutcome::Unavailable);
    offer.cursorModes = offer.version >= 2 ? property("AvailableCursorModes", &raw) : 0;
    if (raw) return failed(raw, PortalOutcome::Failed);
    if (!(offer.sources & kMonitorSource)) {
      error = "the portal shares no monitors";
      return PortalOutcome::Unavailable;
    }
    return std::nullopt;
  }

  Step createSession() {
    std::string handle = token("create");
    GVariantBuilder options;
    requestOptions(options, handle);
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(token("session").c_str()));
    GError* raw = nullptr;
    if (!request("CreateSession", g_variant_new("(a{sv})", &options), handle, &raw))
      return failed(raw, PortalOutcome::Failed);
    if (!answered || response != 0) return notGranted("CreateSession");
    const char* sessionPath = nullptr;
    if (!g_variant_lookup(results.get(), "session_handle", "&s", &sessionPath)) {
      error = "CreateSession gave no session";
      return PortalOutcome::Failed;
    }
    session = sessionPath;
    // Subscribed at once, so that no close is missed; handled while waitUntilClosed() runs.
    closedSubscription = g_dbus_connection_signal_subscribe(
        bus, kBus, "org.freedesktop.portal.Session", "Closed", session.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onClosed, this, nullptr);
    return std::nullopt;
  }

  // Monitors, several, the pointer as metadata where offered (GNOME, KDE), else drawn into
  // the pictures (wlroots' and Hyprland's portals: asking them for metadata cancels the
  // session), a kept permission.
  Step selectSources(const Offer& offer, const std::string& restoreToken, PortalGrant& grant) {
    std::string handle = token("select");
    GVariantBuilder options;
    requestOptions(options, handle);
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kMonitorSource));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(TRUE));
    grant.cursorMetadata = (offer.cursorModes & kCursorMetadata) != 0;
    grant.cursorEmbedded = !grant.cursorMetadata && (offer.cursorModes & kCursorEmbedded) != 0;
    if (grant.cursorMetadata || grant.cursorEmbedded)
      g_variant_builder_add(
          &options, "{sv}", "cursor_mode",
          g_variant_new_uint32(grant.cursorMetadata ? kCursorMetadata : kCursorEmbedded));
    if (offer.version >= 4) {
      g_variant_builder_add(&options, "{sv}", "persist_mode",
                            g_variant_new_uint32(kPersistUntilRevoked));
      if (!restoreToken.empty())
        g_variant_builder_add(&options, "{sv}", "restore_token",
                              g_variant_new_string(restoreToken.c_str()));
    }
    GError* raw = nullptr;
    if (!request("SelectSources", g_variant_new("(oa{sv})", session.c_str(), &options), handle,
                 &raw))
      return failed(raw, PortalOutcome::Failed);
    if (!answered || response != 0) return notGranted("SelectSources");
    return std::nullopt;
  }

  // Start: the dialog, unless the restore token stands for an earlier answer.
  Step startSharing(PortalGrant& grant) {
    std::string handle = token("start");
    GVariantBuilder options;
    requestOptions(options, handle);
    GError* raw = nullptr;
    if (!request("Start", g_variant_new("(osa{sv})", session.c_str(), "", &options), handle, &raw))
      return failed(raw, PortalOutcome::Failed);
    if (!answered || response != 0) return notGranted("Start");
    const char* kept = nullptr;
    if (g_variant_lookup(results.get(), "restore_token", "&s", &kept) && kept)
      grant.restoreToken = kept;
    if (!readStreams(grant.streams)) {
      error = "Start gave no streams";
      return PortalOutcome::Failed;
    }
    return std::nullopt;
  }

  // The streams of Start's answer; false when it names none.
  bool readStreams(std::vector<AnnouncedStream>& streams) {
    Variant list(g_variant_lookup_value(results.get(), "streams", G_VARIANT_TYPE("a(ua{sv})")));
    if (!list) return false;
    GVariantIter iter;
    g_variant_iter_init(&iter, list.get());
    std::uint32_t node = 0;
    GVariant* props = nullptr;
    while (g_variant_iter_next(&iter, "(u@a{sv})", &node, &props)) {
      Variant p(props);
      AnnouncedStream announced;
      announced.node = node;
      g_variant_lookup(p.get(), "position", "(ii)", &announced.place.x, &announced.place.y);
      g_variant_lookup(p.get(), "size", "(ii)", &announced.place.width, &announced.place.height);
      streams.push_back(announced);
    }
    return !streams.empty();
  }

  Step openPipeWireRemote(PortalGrant& grant) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GUnixFDList* fds = nullptr;
    GError* raw = nullptr;
    Variant reply(g_dbus_connection_call_with_unix_fd_list_sync(
        bus, kBus, kPath, kScreenCast, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", session.c_str(), &options), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &fds, nullptr, &raw));
    if (!reply) return failed(raw, PortalOutcome::Failed);
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    grant.fd = fds ? g_unix_fd_list_get(fds, index, &raw) : -1;
    if (fds) g_object_unref(fds);
    if (grant.fd < 0) return failed(raw, PortalOutcome::Failed);
    return std::nullopt;
  }

  // A request's options, with the token its answer's path is made of.
  static void requestOptions(GVariantBuilder& options, const std::string& handle) {
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle.c_str()));
  }
};

// The context and loop exist from construction on, so cancel() has something to act on even before
// start() has run.
PortalSession::PortalSession() : m(std::make_unique<Impl>()) {
  m->context = g_main_context_new();
  m->loop = g_main_loop_new(m->context, FALSE);
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
PortalSession::~PortalSession() = default;

bool PortalSession::reachable(std::string& why) {
  GError* raw = nullptr;
  GDBusConnection* bus = openSessionBus(&raw);
  bool found = false;
  if (bus) {
    for (const char* method : {"ListNames", "ListActivatableNames"}) {
      Variant reply(g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
          nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
          raw ? nullptr : &raw));
      if (!reply) continue;
      GVariantIter* names = nullptr;
      const char* name = nullptr;
      g_variant_get(reply.get(), "(as)", &names);
      while (!found && g_variant_iter_next(names, "&s", &name))
        found = std::strcmp(name, kBus) == 0;
      g_variant_iter_free(names);
      if (found) break;
    }
    g_object_unref(bus);
  }
  if (!found) why = raw ? raw->message : std::string(kBus) + " is not on the session bus";
  if (raw) g_error_free(raw);
  return found;
}

// The flag is set before the waits are woken, so they find it when they look. The quit ends the
// loop in request(); the wakeup ends a blocking iteration in waitUntilClosed(). Synchronous bus
// calls are not interrupted, and nothing clears the flag again.
void PortalSession::cancel() {
  std::lock_guard<std::mutex> lock(m->mutex);
  m->cancelled = true;
  g_main_loop_quit(m->loop);
  g_main_context_wakeup(m->context);
}

bool PortalSession::waitUntilClosed() {
  if (!m->bus || m->session.empty()) return false;
  {
    ThreadContext scope(m->context);
    while (!m->closed && !m->isCancelled()) g_main_context_iteration(m->context, TRUE);
  }
  return !m->isCancelled();
}

const std::string& PortalSession::error() const { return m->error; }

PortalOutcome PortalSession::start(const std::string& restoreToken, PortalGrant& grant) {
  ThreadContext scope(m->context);
  Offer offer;
  Step end = m->connect();
  if (!end) end = m->readOffer(offer);
  if (!end) end = m->createSession();
  if (!end) end = m->selectSources(offer, restoreToken, grant);
  if (!end) end = m->startSharing(grant);
  if (!end) end = m->openPipeWireRemote(grant);
  return end.value_or(PortalOutcome::Granted);
}

}  // namespace platform::portal
