#!/usr/bin/python3
"""The magnifier on a headless sway session (wlroots' ScreenCast portal, which offers no
cursor metadata). Run inside tests/sway/session by tests/sway/run:

    sway_test.py BUILD_DIR OUT_DIR

The portal's Start needs a GPU buffer format that software-rendering sway does not give
(xdg-desktop-portal-wlr 0.7), so no picture can be shared here: the test sees the handshake
get past the choice of the pointer's mode, the program say once what it can follow, and run
on."""

import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "gnome"))
import portal_test as common  # noqa: E402
from portal_test import Magnifier, check, wait_for  # noqa: E402

FOLLOW_LINE = "the view follows the pointer only while it is over"
# The portal's pictures, had Start worked: the program's own line for a desktop without
# metadata.
NO_POINTER_LINE = "does not tell a shared screen where the pointer is"
START_FAILED = "Start was answered with"
POINTER_IN_PICTURE = "already shows the pointer"


def case_wlroots_portal():
    m = Magnifier("sway")
    check(wait_for(m.find_window, 20), "sway: the window appears")
    check(wait_for(lambda: FOLLOW_LINE in m.text(), 20), "sway: says how far it follows the pointer")
    text = m.text()
    shared = NO_POINTER_LINE in text
    # Asking this portal for metadata ends the session at SelectSources; with the embedded
    # pointer it gets as far as Start.
    check(shared or START_FAILED in text,
          "sway: the portal took the pointer's mode (the session got to Start)")
    if not shared:
        print("==    the portal's Start failed here (no GPU buffer format under software "
              "rendering): no picture to compare", flush=True)
    check(text.count(FOLLOW_LINE) == 1, "sway: said once on stderr")
    check(wait_for(lambda: notice_box(m) is not None, 10), "sway: said in a box on its window")
    time.sleep(2)
    check(m.runs_on(), "sway: the program runs on")
    m.stop()


def notice_box(m):
    return common.Harness.notice_box(None, m)


def x_click(x, y):
    """A click through XTest: sway's seat has no pointer headless, and X clients take X's
    input."""
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], capture_output=True)


def view_origin(m, zoom=2):
    """The root point the view shows at its top-left corner when it shows the stand-in's
    pattern `zoom` times enlarged, exactly; else None."""
    got = m.view()
    if got is None:
        return None
    x0, y0 = got[0] >> 12 & 0xFFF, got[0] & 0xFFF
    exact = all(got[y * common.VIEW_W + x] == ((x0 + x // zoom) << 12 | (y0 + y // zoom))
                for y in range(common.VIEW_H) for x in range(common.VIEW_W))
    return (x0, y0) if exact else None


def case_standin_portal():
    """A desktop without metadata that grants the screen: the pointer comes drawn into the
    pictures."""
    bus = common.private_bus("bus.conf")
    modes = os.path.join(common.OUT, "cursor-modes")
    portal = None
    source = subprocess.Popen([os.path.join(common.BUILD, "tests/sway/sway_source"), "1024",
                               "768"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        node = int(source.stdout.readline())
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.stdout.readline().strip())
        portal = subprocess.Popen([sys.executable, os.path.join(here, "standin_portal.py"),
                                   modes, str(node)], env=env, stdout=subprocess.PIPE,
                                  text=True)
        check(portal.stdout.readline().strip() == "ready", "stand-in: the portal is up")
        m = Magnifier("standin", env_extra={"DBUS_SESSION_BUS_ADDRESS":
                                            env["DBUS_SESSION_BUS_ADDRESS"]})
        check(wait_for(m.find_main_window, 20), "stand-in: the window appears")
        check(wait_for(lambda: NO_POINTER_LINE in m.text(), 20),
              "stand-in: says that the view follows the pointer only over X11 windows")
        check(open(modes).read().split() == ["2"],
              "stand-in: asked for the pointer drawn into the pictures, not for metadata")
        check(wait_for(lambda: notice_box(m) is not None, 10),
              "stand-in: says it in a box on its window")
        # sway centres the box over the window: moved aside, off the view and the switches.
        box = notice_box(m)
        if box:
            subprocess.run(["xdotool", "windowmove", str(box), "560", "560"])
            time.sleep(0.5)
        if not check(wait_for(lambda: view_origin(m) is not None, 20),
                     "stand-in: the view shows the shared pictures twice enlarged"):
            got = m.view()
            if got:
                common.save_ppm(got, common.VIEW_W, common.VIEW_H, "standin-view")
        x, y = m.origin()
        x_click(x + common.POINTER_SWITCH[0], y + common.POINTER_SWITCH[1])
        check(wait_for(lambda: POINTER_IN_PICTURE in m.text(), 10),
              "stand-in: the pointer switch says that the picture already shows the pointer")
        # Following the pointer over the program's own X window: the view starts at it (the
        # centring switch is off), and shows the pictures with no pointer drawn over them.
        x_click(x + common.FOLLOW_SWITCH[0], y + common.FOLLOW_SWITCH[1])
        px, py = x + 120, y + 70
        subprocess.run(["xdotool", "mousemove", str(px), str(py)])
        seen = [None]

        def at_pointer():
            seen[0] = view_origin(m)
            return seen[0] == (px, py)
        check(wait_for(at_pointer, 10), "stand-in: the view follows the pointer over an X window "
              "and draws no second pointer (origin %s, pointer (%d, %d))" % (seen[0], px, py))
        check(m.text().count(NO_POINTER_LINE) == 1 and m.text().count(POINTER_IN_PICTURE) == 1,
              "stand-in: each said once on stderr")
        check(m.alive(), "stand-in: the program runs on")
        m.stop()
    finally:
        source.stdin.close()
        source.wait()
        if portal:
            portal.terminate()
            portal.wait()
        bus.terminate()
        bus.wait()


def main():
    common.configure(sys.argv[1], sys.argv[2])
    for name, case in (("wlroots-portal", case_wlroots_portal),
                       ("standin-portal", case_standin_portal)):
        print("== " + name, flush=True)
        case()
    print("%d failed" % len(common.failures) if common.failures else "all passed", flush=True)
    return 1 if common.failures else 0


if __name__ == "__main__":
    sys.exit(main())
