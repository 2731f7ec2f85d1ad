"""The test's eyes on a headless KWin: a picture of the whole workspace through KWin's
org.kde.KWin.ScreenShot2 (KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 lets any client ask), as
rows of 0xRRGGBB."""

import os
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


def grab():
    """(width, height, pixels) of the workspace."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    fds.append(write_end)
    os.close(write_end)
    # KWin writes the picture while the call waits for its answer: read it meanwhile.
    chunks = []
    reader = threading.Thread(target=lambda: chunks.append(_read_all(read_end)))
    reader.start()
    reply, _ = bus.call_with_unix_fd_list_sync(
        "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
        "CaptureWorkspace", GLib.Variant("(a{sv}h)", ({"include-cursor": GLib.Variant("b", False)}, 0)),
        GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
    # The list holds a copy of the write end: closed, so that the reader sees the end.
    for fd in fds.steal_fds():
        os.close(fd)
    info = reply.unpack()[0]
    width, height, stride = info["width"], info["height"], info["stride"]
    reader.join(10)
    data = chunks[0] if chunks else b""
    pixels = []
    for y in range(height):
        row = data[y * stride:y * stride + 4 * width]
        # QImage's ARGB32 / RGB32 in memory: B, G, R, A.
        pixels.extend(row[i + 2] << 16 | row[i + 1] << 8 | row[i] for i in range(0, 4 * width, 4))
    return width, height, pixels


def _read_all(fd):
    with os.fdopen(fd, "rb") as f:
        return f.read()


def save_ppm(path, width, height, pixels):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(bytes(b for p in pixels for b in (p >> 16 & 255, p >> 8 & 255, p & 255)))
