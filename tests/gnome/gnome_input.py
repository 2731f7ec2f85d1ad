"""The test's hands on a headless GNOME session: the pointer and the keyboard through mutter's
RemoteDesktop API (absolute motion needs a screen-cast stream of the same session, recorded
through mutter's own ScreenCast API, which asks nobody; its pictures leave the pointer out)."""

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BTN_LEFT = 0x110
XK_RETURN = 0xFF0D
XK_TAB = 0xFF09
XK_SPACE = 0x20
XK_ESCAPE = 0xFF1B
XK_DOWN = 0xFF54
XK_UP = 0xFF52


class GnomeInput:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.node = None
        rd = self._call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                        "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)")
        self.session = rd[0]
        session_id = self._get(self.session, "org.gnome.Mutter.RemoteDesktop.Session",
                               "SessionId")
        sc = self._call("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                        "org.gnome.Mutter.ScreenCast", "CreateSession",
                        GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                                  GLib.Variant("s", session_id)},)), "(o)")
        self.cast = sc[0]
        rec = self._call("org.gnome.Mutter.ScreenCast", self.cast,
                         "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                         GLib.Variant("(sa{sv})", ("", {"cursor-mode": GLib.Variant("u", 0)})),
                         "(o)")
        self.stream = rec[0]
        self.bus.signal_subscribe("org.gnome.Mutter.ScreenCast",
                                  "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
                                  self.stream, None, Gio.DBusSignalFlags.NONE, self._added)
        self._rd("Start", None)
        self.wait(lambda: self.node is not None, 10)

    def _added(self, _bus, _sender, _path, _iface, _signal, params):
        self.node = params.unpack()[0]

    def _call(self, dest, path, iface, method, args, reply):
        r = self.bus.call_sync(dest, path, iface, method, args,
                               GLib.VariantType(reply) if reply else None,
                               Gio.DBusCallFlags.NONE, 10000, None)
        return r.unpack() if r is not None else None

    def _get(self, path, iface, prop):
        r = self._call("org.gnome.Mutter.RemoteDesktop", path,
                       "org.freedesktop.DBus.Properties", "Get",
                       GLib.Variant("(ss)", (iface, prop)), "(v)")
        return r[0]

    def _rd(self, method, args):
        return self._call("org.gnome.Mutter.RemoteDesktop", self.session,
                          "org.gnome.Mutter.RemoteDesktop.Session", method, args, None)

    def wait(self, condition, seconds):
        """Runs the default main context until condition() holds; False after `seconds`."""
        ctx = GLib.MainContext.default()
        deadline = GLib.get_monotonic_time() + int(seconds * 1e6)
        while not condition():
            if GLib.get_monotonic_time() > deadline:
                return False
            ctx.iteration(False) or GLib.usleep(2000)
        return True

    def move(self, x, y):
        self._rd("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (self.stream, x, y)))

    def move_by(self, dx, dy):
        """Relative motion: also onto a monitor that the absolute motion's stream does not
        show."""
        self._rd("NotifyPointerMotionRelative", GLib.Variant("(dd)", (dx, dy)))

    def add_monitor(self):
        """A virtual monitor right of the others, through a screen cast of mutter's own that
        records it; it lasts as long as that cast is watched (returns the watching command's
        process, the picture's size negotiated by it)."""
        session = self._call("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                             "org.gnome.Mutter.ScreenCast", "CreateSession",
                             GLib.Variant("(a{sv})", ({},)), "(o)")[0]
        stream = self._call("org.gnome.Mutter.ScreenCast", session,
                            "org.gnome.Mutter.ScreenCast.Session", "RecordVirtual",
                            GLib.Variant("(a{sv})", ({"cursor-mode": GLib.Variant("u", 0)},)),
                            "(o)")[0]
        nodes = []
        self.bus.signal_subscribe("org.gnome.Mutter.ScreenCast",
                                  "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
                                  stream, None, Gio.DBusSignalFlags.NONE,
                                  lambda *args: nodes.append(args[-1].unpack()[0]))
        self._call("org.gnome.Mutter.ScreenCast", session, "org.gnome.Mutter.ScreenCast.Session",
                   "Start", None, None)
        self.wait(lambda: nodes, 10)
        return nodes[0] if nodes else None

    def button(self, pressed, code=BTN_LEFT):
        self._rd("NotifyPointerButton", GLib.Variant("(ib)", (code, pressed)))

    def click(self, x, y):
        self.move(x, y)
        self.button(True)
        self.button(False)

    def key(self, keysym):
        self._rd("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, True)))
        self._rd("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, False)))

    def close(self):
        try:
            self._rd("Stop", None)
        except GLib.Error:
            pass
