"""The GNOME session's cost with and without the magnifier, run inside the session by
bench/gnome_bench --session: CPU per second of mutter, Xwayland, pipewire and the program,
with the screen and the pointer still and with the pointer moving at 20 Hz in a small circle
(away from the program's window, which the view then follows)."""

import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "gnome"))
import gnome_bench as b  # noqa: E402
import portal_test as t  # noqa: E402

CENTRE = (200, 200)  # where the pointer is, left of and above the centred window


def cost(h, procs, seconds, moving):
    h.screen.close()  # the harness's own screen cast would be measured too
    # What came before (the end of that cast, a click, the view's last pictures) settles first:
    # the row measures the state it names, not the tail of the one before.
    time.sleep(2)
    before = {n: b.cpu_seconds(p) for n, p in procs.items()}
    start = time.monotonic()
    i = 0
    while time.monotonic() - start < seconds:
        if moving:
            a = 2 * math.pi * (i % 20) / 20
            h.input.move(CENTRE[0] + 10 * math.cos(a), CENTRE[1] + 10 * math.sin(a))
            i += 1
        time.sleep(0.05)  # the mover's period, not a synchronisation
    elapsed = time.monotonic() - start
    result = {n: (b.cpu_seconds(p) - before[n]) * 1000 / elapsed for n, p in procs.items()}
    h.screen = t.Screen(h.input.node)
    return result


def show(title, c):
    print("%-44s " % title + "  ".join("%s %7.1f" % (n, c[n]) for n in sorted(c)) +
          "  (ms of CPU per second)", flush=True)


def main():
    t.configure(sys.argv[1], sys.argv[2])
    seconds = float(sys.argv[3])
    w, h_ = (int(v) for v in sys.argv[4].split("x"))
    # The share dialog is centred: its controls move with the screen's size.
    dx, dy = (w - t.SCREEN_W) // 2, (h_ - t.SCREEN_H) // 2
    for name in ("DIALOG_ROW", "DIALOG_SHARE", "DIALOG_CANCEL", "DIALOG_TITLE"):
        x, y = getattr(t, name)
        setattr(t, name, (x + dx, y + dy))
    t.SCREEN_W, t.SCREEN_H = w, h_

    def dialog_shown(harness):
        return t.near_white(harness.screen.pixel(harness.screen.grab(), 600 + dx, 330 + dy))
    t.Harness.dialog_shown = dialog_shown
    h = t.Harness()
    try:
        if os.path.exists(t.TOKEN):
            os.unlink(t.TOKEN)
        h.input.move(*CENTRE)
        time.sleep(1)  # settles; measured below, not a synchronisation
        procs = b.session_processes()
        show("without the program, still", cost(h, procs, seconds, False))
        show("without the program, pointer moving", cost(h, procs, seconds, True))
        m = h.start("session-portal")
        if not h.answer_dialog(True):
            print("the share dialog was not answered; no figures")
            return 1
        h.click_client(m, t.FOLLOW_SWITCH)
        h.input.move(*CENTRE)
        if not h.wait_view(m, CENTRE[0], CENTRE[1], "session-portal"):
            print("the portal view is not right; no figures")
            return 1
        procs = dict(procs, magnifier=m.proc.pid)
        show("the program (portal path, follow), still", cost(h, procs, seconds, False))
        show("the program (portal path, follow), moving", cost(h, procs, seconds, True))
        # Follow off: the view stays where it is; only the pointer moves.
        h.click_client(m, t.FOLLOW_SWITCH)
        h.input.move(*CENTRE)
        time.sleep(1)  # settles after the click; measured below, not a synchronisation
        show("the program (portal path, no follow), moving", cost(h, procs, seconds, True))
        m.stop()
    finally:
        h.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
