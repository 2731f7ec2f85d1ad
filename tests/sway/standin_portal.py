#!/usr/bin/python3
"""A stand-in for a wlroots desktop's ScreenCast portal, on a bus of its own: it offers what
xdg-desktop-portal-wlr offers (monitors; hidden and embedded pointers, no metadata; asking
for metadata is an invalid argument), grants every Start without a dialog and hands out a
connection to the session's PipeWire. The real portal cannot share a software-rendering sway's
screen; this one lets the test see what the program does once a desktop without metadata has
granted it. Each SelectSources' cursor mode is appended to the file named by the first
argument.

    standin_portal.py LOG NODE

NODE: the PipeWire node the granted stream names."""

import os
import socket
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """
<node>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="SelectSources">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="OpenPipeWireRemote">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
  </interface>
</node>
"""
PATH = "/org/freedesktop/portal/desktop"
PROPERTIES = {"version": 4, "AvailableSourceTypes": 1, "AvailableCursorModes": 3}


class Portal:
    def __init__(self, bus, log, node):
        self.bus = bus
        self.log = log
        self.node = node
        self.sessions = 0
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        bus.register_object(PATH, info, self.call, self.get, None)

    def get(self, _bus, _sender, _path, _iface, name):
        return GLib.Variant("u", PROPERTIES[name])

    def answer(self, sender, options, response, results):
        """The request's path, and its Response once the call has returned."""
        token = options.get("handle_token", "t")
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)

        def respond():
            self.bus.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                                 GLib.Variant("(ua{sv})", (response, results)))
            return False
        GLib.idle_add(respond)
        return GLib.Variant("(o)", (path,))

    def call(self, _bus, sender, _path, _iface, method, params, invocation):
        args = params.unpack()
        if method == "CreateSession":
            self.sessions += 1
            session = "%s/session/%s/s%d" % (PATH, sender[1:].replace(".", "_"), self.sessions)
            invocation.return_value(self.answer(sender, args[0], 0, {
                "session_handle": GLib.Variant("s", session)}))
        elif method == "SelectSources":
            mode = args[1].get("cursor_mode", 1)
            with open(self.log, "a") as f:
                f.write("%d\n" % mode)
            if mode not in (1, 2):
                invocation.return_dbus_error("org.freedesktop.portal.Error.InvalidArgument",
                                             "Unavailable cursor mode %d" % mode)
                return
            invocation.return_value(self.answer(sender, args[1], 0, {}))
        elif method == "Start":
            stream = (self.node, {"position": GLib.Variant("(ii)", (0, 0)),
                                  "size": GLib.Variant("(ii)", (1024, 768))})
            invocation.return_value(self.answer(sender, args[2], 0, {
                "streams": GLib.Variant("a(ua{sv})", [stream])}))
        elif method == "OpenPipeWireRemote":
            pipewire = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            pipewire.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"], "pipewire-0"))
            fds = Gio.UnixFDList.new()
            fds.append(pipewire.fileno())
            pipewire.close()
            invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)


def main():
    log, node = sys.argv[1], int(sys.argv[2])
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    Portal(bus, log, node)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop",
                                   Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print("ready", flush=True), lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
