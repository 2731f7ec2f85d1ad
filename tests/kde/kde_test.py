#!/usr/bin/python3
"""The magnifier on a headless KDE Plasma session (KWin on a virtual output, KDE's ScreenCast
portal). Run inside tests/kde/session by tests/kde/run:

    kde_test.py BUILD_DIR OUT_DIR [CASE...]

The cases run in order in one session (the later ones build on the permission the first one
gave). The pointer is moved and the share dialog answered through KWin's fake-input protocol;
the screen is seen through KWin's screenshot API. KWin's virtual output sends no picture for
a monitor stream, only buffers that carry the pointer: what the program makes of the pointer
is read back from its trace (MAGNIFIER_TRACE_POINTER), the position its view follows."""

import os
import re
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "gnome"))
import kde_screen  # noqa: E402
import portal_test as common  # noqa: E402
from portal_test import Magnifier, check, wait_for  # noqa: E402

BUILD = OUT = None  # set by main()
SCREEN_W, SCREEN_H = 1024, 768
FOLLOW_SWITCH = common.FOLLOW_SWITCH
TOKEN = common.TOKEN
KEY_ENTER = 28
NO_PICTURE = "sends no picture of the shared screen"
TRACE = re.compile(r"^magnifier: pointer (-?\d+) (-?\d+) arrived (\d+) read (\d+) pictures (\d+)$",
                   re.M)
# Points to move to, away from where the program's window and its boxes open (top left).
POINTS = [(700, 500), (900, 120), (620, 700), (1000, 400), (812, 333)]

figures = []


def figure(text):
    figures.append(text)
    print("==    " + text, flush=True)


class FakeInput:
    """KWin's fake-input protocol, through the helper that tests/kde/run builds."""

    def __init__(self):
        self.proc = subprocess.Popen([os.path.join(OUT, "..", "fake_input")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def send(self, line):
        """Sends a command; returns the monotonic time (ns) just before it went out, once
        KWin has handled it."""
        sent = time.monotonic_ns()
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        if self.proc.stdout.readline().strip() != "ok":
            raise RuntimeError("fake input refused: " + line)
        return sent

    def move(self, x, y):
        return self.send("move %d %d" % (x, y))

    def click(self, x, y):
        return self.send("click %d %d" % (x, y))

    def key(self, code):
        return self.send("key %d" % code)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def screen():
    return kde_screen.grab()


def pixel(shot, x, y):
    return shot[2][y * shot[0] + x]


def dialog_shown():
    """KDE's share dialog, centred: its white list of screens below the cards."""
    return common.near_white(pixel(screen(), SCREEN_W // 2 - 200, SCREEN_H // 2 + 150))


def answer_dialog():
    """Chooses the output's card (the right one: the left one, "New Virtual Output", would
    make a new output), then Share (Enter)."""
    if not wait_for(dialog_shown, 30):
        shot = screen()
        kde_screen.save_ppm(os.path.join(OUT, "no-dialog.ppm"), *shot)
        return False
    fake.click(SCREEN_W // 2 + 116, SCREEN_H // 2 - 29)
    fake.key(KEY_ENTER)
    return wait_for(lambda: not dialog_shown(), 10)


def answered_until(done, tries=3):
    """Waits for done(); while it does not come and the share dialog is back (KDE's portal can
    end at Start on a busy machine, even twice in a row: the program then asks again, and the
    dialog comes again), the dialog is answered once more, up to `tries` times. done() at the
    end."""
    for _ in range(tries):
        if wait_for(done, 10):
            return True
        if not dialog_shown():
            break
        print("==    the share dialog came again (the portal's side ended at Start): answered again",
              flush=True)
        answer_dialog()
    return wait_for(done, 10)


def traces(m):
    return [tuple(int(v) for v in t) for t in TRACE.findall(m.text())]


def traced_at(m, x, y, since):
    """The first trace of (x, y) read at or after `since` (ns), or None."""
    for t in traces(m):
        if t[0] == x and t[1] == y and t[3] >= since:
            return t
    return None


def follow(m, points, name, latencies=None):
    """Moves the pointer to each point and waits until the program has it."""
    for x, y in points:
        sent = fake.move(x, y)
        got = [None]
        ok = wait_for(lambda: got.__setitem__(0, traced_at(m, x, y, sent)) or got[0], 10)
        check(ok, "%s: the program has the pointer at (%d, %d)" % (name, x, y))
        if ok and latencies is not None:
            latencies.append(((got[0][2] - sent) / 1e6, (got[0][3] - sent) / 1e6, got[0][4]))


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return None


def xwayland_pid():
    kwin = int(os.environ["KWIN_PID"])
    for task in os.listdir("/proc/%d/task" % kwin):
        with open("/proc/%d/task/%s/children" % (kwin, task)) as f:
            for child in f.read().split():
                with open("/proc/%s/comm" % child) as c:
                    if c.read().strip() == "Xwayland":
                        return int(child)
    return None


def measure_cpu(pids, seconds, action=None):
    """CPU milliseconds per second of each process while `action` runs (or nothing) for
    `seconds`."""
    hz = os.sysconf("SC_CLK_TCK")
    before = {n: cpu_ticks(p) for n, p in pids.items()}
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        if action:
            action()
        else:
            time.sleep(0.05)
    elapsed = time.monotonic() - start
    after = {n: cpu_ticks(p) for n, p in pids.items()}
    return {n: (after[n] - before[n]) * 1000.0 / hz / elapsed for n in pids
            if before[n] is not None and after[n] is not None}


def in_permission_store(token):
    r = subprocess.run(["gdbus", "call", "--session", "--dest",
                        "org.freedesktop.impl.portal.PermissionStore", "--object-path",
                        "/org/freedesktop/impl/portal/PermissionStore", "--method",
                        "org.freedesktop.impl.portal.PermissionStore.Lookup", "screencast",
                        token], capture_output=True, text=True)
    return r.returncode == 0


def read_token():
    return open(TOKEN).read().strip() if os.path.exists(TOKEN) else None


def start(name):
    m = Magnifier(name, env_extra={"MAGNIFIER_TRACE_POINTER": "1"})
    check(wait_for(m.find_main_window, 20), name + ": the window appears")
    return m


def notice_box(m):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(m.proc.pid),
                        "--name", "^magnifier$"], capture_output=True, text=True)
    for w in (int(i) for i in r.stdout.split()):
        if w != m.window and common.parent_window(w) != m.window:
            return w
    return None


def case_first_start():
    if os.path.exists(TOKEN):
        os.unlink(TOKEN)
    started = time.monotonic()
    m = start("first-start")
    check(wait_for(lambda: "aiting for the desktop's permission" in m.text(), 10),
          "first start: says that it waits for the share dialog")
    check(wait_for(lambda: notice_box(m) is not None, 10), "first start: says it in a box")
    shown = wait_for(dialog_shown, 30)
    dialog_at = time.monotonic()
    check(shown and answer_dialog(), "first start: KDE's share dialog is shown and answered")
    answered = time.monotonic()
    check(answered_until(lambda: read_token() is not None), "first start: the token is kept")
    kept = time.monotonic()
    figure("consent: the dialog %.0f ms after the start; the token kept %.0f ms after the answer"
           % ((dialog_at - started) * 1000, (kept - answered) * 1000))
    token = read_token()
    check(token is not None and in_permission_store(token),
          "first start: the kept token is the portal's grant (in its permission store)")
    check(wait_for(lambda: notice_box(m) is None, 10),
          "first start: the waiting box goes away once the screen is shared")
    x, y = m.origin()
    fake.click(x + FOLLOW_SWITCH[0], y + FOLLOW_SWITCH[1])

    latencies = []
    follow(m, POINTS, "first start", latencies)
    check(latencies and all(lat[2] == 0 for lat in latencies),
          "first start: followed with no picture received")
    if latencies:
        to_program = sorted(lat[0] for lat in latencies)
        to_view = sorted(lat[1] for lat in latencies)
        figure("pointer latency, fake-input move to the program's stream thread: median %.2f ms,"
               " max %.2f ms; to the view's tick: median %.0f ms, max %.0f ms (%d moves)"
               % (to_program[len(to_program) // 2], to_program[-1], to_view[len(to_view) // 2],
                  to_view[-1], len(latencies)))

    # The stream sends no picture: kept while the pointer moves past the first picture's
    # deadline, and said in the window.
    moves = [(600 + (i * 37) % 400, 300 + (i * 53) % 400) for i in range(40)]
    for x, y in moves:
        fake.move(x, y)
        time.sleep(0.2)
        if NO_PICTURE in m.text():
            break
    check(NO_PICTURE in m.text(), "no picture: says that the desktop sends no picture")
    check(wait_for(lambda: notice_box(m) is not None, 10), "no picture: says it in a box")
    follow(m, [(777, 555)], "no picture")
    check("stopped sharing" not in m.text() and "sent no picture" not in m.text(),
          "no picture: the stream is not given up")
    check(m.text().count(NO_PICTURE) == 1, "no picture: said once on stderr")

    pids = {"program": m.proc.pid, "KWin": int(os.environ["KWIN_PID"])}
    xw = xwayland_pid()
    if xw:
        pids["Xwayland"] = xw
    still = measure_cpu(pids, 3)
    step = [0]

    def move_20_per_second():
        step[0] += 1
        fake.move(600 + step[0] % 300, 400 + step[0] % 200)
        time.sleep(0.05)
    moving = measure_cpu(pids, 3, move_20_per_second)
    for name in pids:
        figure("CPU of %s: %.1f ms/s with a still pointer, %.1f ms/s with 20 moves a second"
               % (name, still.get(name, -1), moving.get(name, -1)))
    check(m.alive(), "first start: the program is alive")
    m.stop()


def case_second_start():
    before = read_token()
    started = time.monotonic()
    m = start("second-start")
    # Moves until the program has one (the share is restored without a dialog).
    step = [0]

    def moved():
        step[0] += 1
        y = 480 + step[0] % 2  # a move to where the pointer is already sends nothing
        sent = fake.move(640, y)
        time.sleep(0.05)
        return traced_at(m, 640, y, sent) is not None
    check(wait_for(moved, 20), "second start: the pointer is followed")
    figure("consent restored: the pointer followed %.0f ms after the start"
           % ((time.monotonic() - started) * 1000))
    check("aiting for the desktop's permission" not in m.text(),
          "second start: no dialog was asked for")
    check(not dialog_shown(), "second start: no dialog is on the screen")
    follow(m, [(900, 700)], "second start")
    after = read_token()
    check(before is not None and after is not None and in_permission_store(after),
          "second start: the token the start returned is kept (%s)"
          % ("the same" if after == before else "a new one"))
    m.stop()


def case_stale_token():
    # A token the portal does not know (a grant revoked, another machine's): KDE's portal asks
    # again, and the token that start returns replaces the stale one.
    stale = "00000000-0000-4000-8000-000000000000"
    with open(TOKEN, "w") as f:
        f.write(stale + "\n")
    m = start("stale-token")
    check(answer_dialog(), "stale token: KDE's share dialog is shown and answered")
    check(answered_until(lambda: read_token() not in (None, stale)),
          "stale token: replaced by the token the start returned")
    check(in_permission_store(read_token() or stale), "stale token: the new one is the grant")
    follow(m, [(720, 360)], "stale token")
    m.stop()


CASES = {
    "first-start": case_first_start,
    "second-start": case_second_start,
    "stale-token": case_stale_token,
}

fake = None


def main():
    global BUILD, OUT, fake
    BUILD = os.path.abspath(sys.argv[1])
    OUT = os.path.abspath(sys.argv[2])
    common.configure(BUILD, OUT)
    names = sys.argv[3:] or list(CASES)
    fake = FakeInput()
    fake.move(SCREEN_W - 5, SCREEN_H - 5)
    try:
        for name in names:
            print("== " + name, flush=True)
            CASES[name]()
    finally:
        fake.close()
    failures = common.failures
    print("%d failed" % len(failures) if failures else "all passed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
