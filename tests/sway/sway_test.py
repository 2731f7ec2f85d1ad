#!/usr/bin/python3
"""The magnifier on a headless sway session (wlroots' ScreenCast portal, which offers no
cursor metadata). Run inside tests/sway/session by tests/sway/run:

    sway_test.py BUILD_DIR OUT_DIR

The portal's Start needs a GPU buffer format that software-rendering sway does not give
(xdg-desktop-portal-wlr 0.7), so no picture can be shared here: the test sees the handshake
get past the choice of the pointer's mode, the program say once what it can follow, and run
on."""

import os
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


def main():
    common.configure(sys.argv[1], sys.argv[2])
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
    check(wait_for(lambda: common.Harness.notice_box(None, m) is not None, 10),
          "sway: said in a box on its window")
    time.sleep(2)
    check(m.alive() and m.find_window(), "sway: the program runs on")
    m.stop()
    print("%d failed" % len(common.failures) if common.failures else "all passed", flush=True)
    return 1 if common.failures else 0


if __name__ == "__main__":
    sys.exit(main())
