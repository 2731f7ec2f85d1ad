#!/usr/bin/python3
"""The magnifier on a headless GNOME session, through the desktop's ScreenCast portal. Run
inside tests/gnome/session by tests/gnome/run:

    portal_test.py BUILD_DIR OUT_DIR [CASE...]

The cases run in order in one session (the later ones build on the permission the first one
gave). The screen shows a known pattern in a full-screen X window; the pointer is moved and
the share dialog answered through mutter's RemoteDesktop API; the view is read back from the
magnifier's X window."""

import os
import re
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gnome_input import GnomeInput  # noqa: E402

BUILD = OUT = None  # set by configure()
SCREEN_W, SCREEN_H = 800, 600
VIEW_W, VIEW_H = 194, 156
# The pattern leaves a band at the right where no X window is: there only the compositor
# knows where the pointer is.
PATTERN_W = 600
# Client points of the window's switches.
POINTER_SWITCH = (28, 204)  # "マウスカーソル"
FOLLOW_SWITCH = (28, 220)  # "カーソル追従"
LOUPE_SWITCH = (28, 236)  # "ルーペモード"
# A point of the bottom panel, left of where the share dialog goes: where the test sees
# whether the screen shows the window.
PANEL_POINT = (10, 245)
# Right of the pattern, on no X window: there the X server shows nothing of the screen, only
# the screen cast shows what is there (mutter's background).
OUTSIDE_X = (640, 200)
# GNOME's share dialog on an 800x600 monitor: the monitor's row, Share, Cancel.
DIALOG_ROW = (400, 326)
DIALOG_SHARE = (612, 172)
DIALOG_CANCEL = (190, 172)
DIALOG_TITLE = (400, 172)  # never under the program's window, which stays left of it
TOKEN = os.path.join(os.environ["XDG_STATE_HOME"], "magnifier", "restore-token")
WAYLAND_MESSAGE = "only X11 windows can be magnified"

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(condition, seconds=10.0):
    """Polls condition() until it holds; False after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        if condition():
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)


def pattern_pixel(x, y):
    return ((x & 0xFFF) << 12 | (y & 0xFFF)) & 0xFFFFFF


def read_rgb(data, width, height):
    return [data[i] << 16 | data[i + 1] << 8 | data[i + 2] for i in range(0, width * height * 3, 3)]


def save_ppm(pixels, width, height, name):
    path = os.path.join(OUT, name + ".ppm")
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(bytes(b for p in pixels for b in (p >> 16 & 255, p >> 8 & 255, p & 255)))
    return path


class Screen:
    """The test's own eyes: pictures of the screen from mutter's screen cast, through one
    stream kept open for the whole run."""

    def __init__(self, node):
        self.proc = subprocess.Popen([os.path.join(BUILD, "tests/gnome/gnome_snap"), str(node),
                                      str(SCREEN_W), str(SCREEN_H)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.path = os.path.join(OUT, "screen.ppm")
        self.frames = 0  # pictures the stream had sent at the last grab
        self.ended = False

    def grab(self):
        self.proc.stdin.write(self.path + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().split()
        if not answer or answer[0] != "ok":
            raise RuntimeError("no picture of the screen")
        self.frames = int(answer[1])
        self.ended = "ended" in answer
        with open(self.path, "rb") as f:
            data = f.read()
        header_end = data.index(b"255\n") + 4
        return read_rgb(data[header_end:], SCREEN_W, SCREEN_H)

    def pixel(self, image, x, y):
        return image[y * SCREEN_W + x]

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
            self.proc.wait()


def parent_window(window):
    """The X window that window lies in (None if unknown)."""
    info = subprocess.run(["xwininfo", "-tree", "-id", str(window)], capture_output=True,
                          text=True).stdout
    parent = re.search(r"Parent window id: (0x[0-9a-f]+)", info)
    return int(parent.group(1), 16) if parent else None


def near_white(c):
    return all((c >> s & 255) > 0xF0 for s in (16, 8, 0))


class Magnifier:
    def __init__(self, name, env_extra=None):
        self.log = os.path.join(OUT, name + ".stderr")
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        env.update(env_extra or {})
        self.stderr = open(self.log, "w")
        self.proc = subprocess.Popen([os.path.join(BUILD, "ui/magnifier")],
                                     env=env, stdout=self.stderr, stderr=self.stderr)
        self.window = None

    def windows(self, visible):
        """The X windows of the program (the visible ones only, or all it has made)."""
        r = subprocess.run(["xdotool", "search"] + (["--onlyvisible"] if visible else []) +
                           ["--pid", str(self.proc.pid)], capture_output=True, text=True)
        return [int(i) for i in r.stdout.split()]

    def top_levels(self):
        """The program's visible windows that lie in none of its own windows. Whether a window
        lies in another is asked of all its windows, not only of the visible ones: while the
        window manager puts the main window into its frame, the main window is unmapped for a
        moment and the view's window inside it may still be listed as visible."""
        every = set(self.windows(False))
        return [w for w in self.windows(True) if parent_window(w) not in every]

    def find_window(self):
        """The program's first top-level window."""
        found = self.top_levels()
        self.window = found[0] if found else None
        return self.window is not None

    def runs_on(self):
        """The program is alive and has its window (listed within 5 s: a window manager may
        have it unmapped for a moment). Says what windows it has when not."""
        if self.alive() and wait_for(self.find_window, 5):
            return True
        for w in self.windows(False):
            info = subprocess.run(["xwininfo", "-id", str(w)], capture_output=True,
                                  text=True).stdout
            state = re.search(r"Map State: (\w+)", info)
            print("==    window 0x%x in 0x%x: %s" % (w, parent_window(w) or 0,
                                                  state.group(1) if state else "gone"),
                  flush=True)
        print("==    the program is %s" % ("alive" if self.alive() else "gone"), flush=True)
        return False

    def find_main_window(self):
        """The program's main window: a top-level window of its own that is not its notice
        box (whose title is the program's name; a window manager may map the box first)."""
        for w in self.top_levels():
            name = subprocess.run(["xdotool", "getwindowname", str(w)], capture_output=True,
                                  text=True).stdout.strip()
            if name != "magnifier":
                self.window = w
                return True
        return False

    def origin(self):
        r = subprocess.run(["xwininfo", "-id", str(self.window)], capture_output=True,
                           text=True, check=True)
        values = {}
        for line in r.stdout.splitlines():
            if ":" in line:
                k, v = line.split(":", 1)
                values[k.strip()] = v.strip()
        return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])

    def view(self):
        r = subprocess.run(["import", "-window", str(self.window), "-crop",
                            "%dx%d+0+0" % (VIEW_W, VIEW_H), "+repage", "-depth", "8", "rgb:-"],
                           capture_output=True)
        if r.returncode != 0 or len(r.stdout) < VIEW_W * VIEW_H * 3:
            return None
        return read_rgb(r.stdout, VIEW_W, VIEW_H)

    def text(self):
        with open(self.log) as f:
            return f.read()

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.alive():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stderr.close()


class Harness:
    def __init__(self):
        self.restarted = []  # services the tests started again, ended with the harness
        self.input = GnomeInput()
        self.screen = Screen(self.input.node)
        self.input.move(SCREEN_W - 5, SCREEN_H - 5)
        self.pattern = subprocess.Popen([os.path.join(BUILD, "tests/gnome/gnome_pattern"),
                                         str(PATTERN_W), str(SCREEN_H)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.pattern_window = int(self.pattern.stdout.readline())
        # Placed by mutter (under its title bar) once it is shown.
        check(wait_for(lambda: self.viewable(self.pattern_window), 10), "the pattern is shown")
        self.pattern_origin = self.window_origin(self.pattern_window)

    def viewable(self, window):
        r = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True)
        return "IsViewable" in r.stdout

    def window_origin(self, window):
        r = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True,
                           check=True)
        x = y = 0
        for line in r.stdout.splitlines():
            if "Absolute upper-left X" in line:
                x = int(line.split(":")[1])
            if "Absolute upper-left Y" in line:
                y = int(line.split(":")[1])
        return x, y

    def expected_pixel(self, rx, ry):
        ox, oy = self.pattern_origin
        return pattern_pixel(rx - ox, ry - oy)

    def start(self, name, clicks=True, **kw):
        m = Magnifier(name, **kw)
        # Shown and placed by mutter (its client area then lies below the title bar).
        appeared = check(wait_for(lambda: m.find_main_window() and self.viewable(m.window) and
                                  self.window_origin(m.window)[1] > 0, 20),
                         name + ": the window appears")
        # Input reaches the window only once mutter shows it: wait until the screen shows
        # the window's own pixels at its bottom panel (left of where the share dialog goes).
        if clicks and appeared and not check(self.shown_on_screen(m), name + ": the window is on the screen"):
            save_ppm(self.screen.grab(), SCREEN_W, SCREEN_H, name + "-screen")
            self.describe_place(m)
        return m

    def panel_pixels(self, m):
        """The pixel of the window's bottom panel at PANEL_POINT as the window has it (None if
        it cannot be read) and as the screen shows it, and the window's place."""
        x, y = m.origin()
        r = subprocess.run(["import", "-window", str(m.window), "-crop",
                            "1x1+%d+%d" % PANEL_POINT, "+repage", "-depth", "8", "rgb:-"],
                           capture_output=True)
        own = read_rgb(r.stdout, 1, 1)[0] if r.returncode == 0 and len(r.stdout) >= 3 else None
        seen = self.screen.pixel(self.screen.grab(), x + PANEL_POINT[0], y + PANEL_POINT[1])
        return own, seen, (x, y)

    def describe_place(self, m):
        """Says what lies at the point that on_screen() looks at: the window's pixel there,
        the screen's, and the X windows that hold the point, top-most first."""
        own, seen, (x, y) = self.panel_pixels(m)
        px, py = x + PANEL_POINT[0], y + PANEL_POINT[1]
        print("==    window 0x%x (%r) at %s: its pixel %s, the screen's %s; the test's "
              "stream: %d pictures%s" %
              (m.window, subprocess.run(["xdotool", "getwindowname", str(m.window)],
                                        capture_output=True, text=True).stdout.strip(),
               (x, y), "%06x" % own if own is not None else None, "%06x" % seen,
               self.screen.frames, ", ended" if self.screen.ended else ""), flush=True)
        tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                              text=True).stdout
        for line in tree.splitlines():
            g = re.search(r"(0x[0-9a-f]+) .*?(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)",
                          line)
            if not g:
                continue
            w, h_, ax, ay = (int(g.group(i)) for i in range(2, 6))
            if ax <= px < ax + w and ay <= py < ay + h_ and self.viewable(int(g.group(1), 16)):
                print("==    holds the point: " + line.strip(), flush=True)

    def shown_on_screen(self, m):
        """Waits until the screen shows the window. The compositor sends a picture only on a
        change, and a still screen after the window's last paint may keep the one before it in
        the test's stream: after a while every window is asked to repaint (xrefresh), which
        brings a new picture."""
        if wait_for(lambda: self.on_screen(m), 5):
            return True
        x, y = m.origin()
        frames = self.screen.frames
        subprocess.run(["xrefresh", "-geometry", "%dx%d+%d+%d" % (VIEW_W + 30, VIEW_H + 93, x, y)])
        shown = wait_for(lambda: self.on_screen(m), 15)
        print("==    the screen showed the window %s a repaint (the test's stream: %d pictures "
              "before it, %d after)" % ("after" if shown else "not even after", frames,
                                        self.screen.frames), flush=True)
        return shown

    def on_screen(self, m):
        own, seen, _ = self.panel_pixels(m)
        return own is not None and own == seen

    def notice_box(self, m):
        """The program's notice box on its window (a window of its own, not the main one nor
        a window inside it)."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(m.proc.pid),
                            "--name", "^magnifier$"], capture_output=True, text=True)
        for w in (int(i) for i in r.stdout.split()):
            if w == m.window:
                continue
            if parent_window(w) == m.window:
                continue
            info = subprocess.run(["xwininfo", "-id", str(w)], capture_output=True,
                                  text=True).stdout
            if "IsViewable" in info and "Width: 224" not in info:
                return w
        return None

    def shows_notice(self, m):
        """Waits for the notice box on the program's window. It is left open: closing it can
        make mutter 43 die of an X error (BadWindow) in its own window management."""
        return wait_for(lambda: self.notice_box(m) is not None, 10)

    def click_client(self, m, point):
        x, y = m.origin()
        self.input.click(x + point[0], y + point[1])

    def switch_look(self, m, point):
        """The pixels of the switch's box at client point `point` (its caption's start)."""
        r = subprocess.run(["import", "-window", str(m.window), "-crop", "14x16+%d+%d" %
                            (point[0] - 20, point[1] - 8), "+repage", "-depth", "8", "rgb:-"],
                           capture_output=True)
        return r.stdout

    def toggle(self, m, point, what):
        """Clicks the switch at client point `point` and checks that it changes."""
        before = self.switch_look(m, point)
        at = m.origin()
        self.click_client(m, point)
        if not check(wait_for(lambda: self.switch_look(m, point) != before, 5),
                     "%s: the switch at %s changes when clicked" % (what, point)):
            where = subprocess.run(["xdotool", "getmouselocation"], capture_output=True,
                                   text=True).stdout.strip()
            print("==    the window's client area was at %s, is at %s; the pointer: %s" %
                  (at, m.origin(), where), flush=True)

    def dialog_shown(self):
        img = self.screen.grab()
        return near_white(self.screen.pixel(img, 600, 330))

    def answer_dialog(self, share):
        ok = self.operate_dialog(share)
        if not ok:
            save_ppm(self.screen.grab(), SCREEN_W, SCREEN_H, "dialog-%s-screen" % share)
        return ok

    def operate_dialog(self, share):
        if not wait_for(self.dialog_shown, 20):
            return False
        # The program's window may cover Cancel (when it came to the front): a click on the
        # dialog's title raises the dialog.
        self.input.click(*DIALOG_TITLE)
        if not share:
            def header_at_cancel():
                img = self.screen.grab()
                return self.screen.pixel(img, 150, 160) == self.screen.pixel(img, 300, 160)
            wait_for(header_at_cancel, 5)
            self.input.click(*DIALOG_CANCEL)
            return wait_for(lambda: not self.dialog_shown(), 10)
        share_before = self.screen.pixel(self.screen.grab(), *DIALOG_SHARE)
        self.input.click(*DIALOG_ROW)
        # Share becomes active once the row is chosen.
        wait_for(lambda: self.screen.pixel(self.screen.grab(), *DIALOG_SHARE) != share_before, 5)
        self.input.click(*DIALOG_SHARE)
        return wait_for(lambda: not self.dialog_shown(), 10)

    def view_diff(self, m, px, py, zoom=2, cursor_box=None):
        """Pixels of the view that differ from the pattern at (px, py) magnified `zoom` times;
        pixels inside cursor_box (view coordinates) are left out of the count and returned
        apart: (differing outside, differing inside)."""
        got = m.view()
        if got is None:
            return -1, -1, None
        outside = inside = 0
        for y in range(VIEW_H):
            for x in range(VIEW_W):
                want = self.expected_pixel(px + x // zoom, py + y // zoom)
                same = got[y * VIEW_W + x] == want
                if cursor_box and cursor_box[0] <= x < cursor_box[2] and \
                        cursor_box[1] <= y < cursor_box[3]:
                    inside += not same
                else:
                    outside += not same
        return outside, inside, got

    def wait_view(self, m, px, py, name, seconds=10):
        result = [None]

        def good():
            result[0] = self.view_diff(m, px, py)
            return result[0][0] == 0
        ok = wait_for(good, seconds)
        if not ok and result[0][2] is not None:
            save_ppm(result[0][2], VIEW_W, VIEW_H, name + "-actual")
            save_ppm([self.expected_pixel(px + x // 2, py + y // 2)
                      for y in range(VIEW_H) for x in range(VIEW_W)], VIEW_W, VIEW_H,
                     name + "-expected")
            subprocess.run(["import", "-window", str(m.window),
                            os.path.join(OUT, name + "-window.png")])
        return ok

    def view_shows_screen(self, m, px, py):
        """Whether the view shows the screen at (px, py) twice enlarged, as the test's own
        screen cast sees it."""
        screen = self.screen.grab()
        got = m.view()
        return got is not None and all(
            got[y * VIEW_W + x] == self.screen.pixel(screen, px + x // 2, py + y // 2)
            for y in range(VIEW_H) for x in range(VIEW_W))

    def follow_outside_x(self, m, seconds):
        """Moves the pointer to and fro by a pixel next to OUTSIDE_X (a new screen cast
        reports the pointer from its first motion on) until the view shows the screen there;
        the time that took, or None."""
        start = time.monotonic()
        deadline = start + seconds
        step = 0
        while time.monotonic() < deadline:
            px, py = OUTSIDE_X[0] + step % 2, OUTSIDE_X[1]
            step += 1
            self.input.move(px, py)
            time.sleep(0.12)
            if self.view_shows_screen(m, px, py):
                return time.monotonic() - start
        return None

    def follow(self, m, points, name):
        for i, (px, py) in enumerate(points):
            self.input.move(px, py)
            check(self.wait_view(m, px, py, "%s-%d" % (name, i)),
                  "%s: the view shows the pattern at (%d, %d) twice enlarged" % (name, px, py))

    def reconnect(self):
        """The test's eyes and hands anew (after PipeWire was restarted)."""
        self.screen.close()
        self.input.close()
        self.input = GnomeInput()
        self.screen = Screen(self.input.node)

    def close(self):
        self.pattern.stdin.close()
        self.pattern.wait()
        self.screen.close()
        self.input.close()
        for p in reversed(self.restarted):
            p.terminate()
            p.wait()


def token_mode():
    return stat.S_IMODE(os.stat(TOKEN).st_mode) if os.path.exists(TOKEN) else None


def case_first_start(h):
    if os.path.exists(TOKEN):
        os.unlink(TOKEN)
    m = h.start("first-start")
    check(wait_for(lambda: "aiting for the desktop's permission" in m.text(), 10),
          "first start: says that it waits for the share dialog")
    check(h.shows_notice(m), "first start: says it in a box on its window")
    where = [None]

    def box_placed():
        box = h.notice_box(m)
        if box is None:
            return False
        where[0] = h.window_origin(box) + m.origin()
        return where[0][1] >= where[0][3] and 0 <= where[0][0] < SCREEN_W
    check(wait_for(box_placed, 5), "first start: the box lies on the monitor, below the "
          "window's title bar (box at %s,%s, the window's client area at %s,%s)" %
          (where[0] or (None,) * 4))
    check(h.answer_dialog(True), "first start: the share dialog is shown and accepted")
    check(wait_for(lambda: token_mode() is not None, 10), "first start: the token is kept")
    check(token_mode() == 0o600, "first start: the token file is 0600")
    check(wait_for(lambda: h.notice_box(m) is None, 10),
          "first start: the waiting box goes away once the screen is shared")
    h.toggle(m, FOLLOW_SWITCH, "first start")
    h.follow(m, [(400, 300), (480, 380), (300, 420)], "first-start")
    save_ppm(h.screen.grab(), SCREEN_W, SCREEN_H, "gnome-follow-screen")  # for a look

    # Over no X window: the view follows the compositor's pointer and shows the screen there.
    px, py = OUTSIDE_X
    h.input.move(px, py)
    check(wait_for(lambda: h.view_shows_screen(m, px, py), 10), "first start: over no X "
          "window the view follows the pointer and shows the screen there twice enlarged")

    # The pointer switch: the pointer's shape is drawn where the pointer is, the pattern stays
    # exact everywhere else.
    h.toggle(m, POINTER_SWITCH, "first start")
    px, py = 450, 320
    h.input.move(px, py)
    box = (0, 0, 2 * 32, 2 * 32)
    result = [None]

    def drawn():
        result[0] = h.view_diff(m, px, py, cursor_box=box)
        return result[0][0] == 0 and result[0][1] > 20
    check(wait_for(drawn, 10), "pointer switch: the pointer's shape is drawn at the pointer "
          "(%s pixels differ inside its box, %s outside)" % (result[0][1], result[0][0]))
    if result[0][2] is not None:
        save_ppm(result[0][2], VIEW_W, VIEW_H, "pointer-drawn")
    check(m.alive(), "first start: the program is alive")
    m.stop()


def case_second_start(h):
    before = open(TOKEN).read() if os.path.exists(TOKEN) else None
    m = h.start("second-start")
    h.toggle(m, FOLLOW_SWITCH, "second start")
    h.follow(m, [(420, 310)], "second-start")
    check("aiting for the desktop's permission" not in m.text(),
          "second start: no dialog was asked for")
    check(not h.dialog_shown(), "second start: no dialog is on the screen")
    check(h.notice_box(m) is None, "second start: no notice box")
    check(before is not None and os.path.exists(TOKEN), "second start: a token stays kept")
    m.stop()


def case_revoked(h):
    """The kept permission revoked in the permission store: the desktop asks with its dialog
    although the token is sent, and the program says that it waits for it."""
    token = open(TOKEN).read().strip() if os.path.exists(TOKEN) else ""
    r = subprocess.run(["gdbus", "call", "--session", "--dest",
                        "org.freedesktop.impl.portal.PermissionStore", "--object-path",
                        "/org/freedesktop/impl/portal/PermissionStore", "--method",
                        "org.freedesktop.impl.portal.PermissionStore.Delete", "screencast",
                        token], capture_output=True, text=True)
    check(r.returncode == 0, "revoked: the permission is deleted (%s)" % r.stderr.strip())
    m = h.start("revoked", clicks=False)
    check(wait_for(h.dialog_shown, 20), "revoked: the dialog is asked again")
    check(wait_for(lambda: "aiting for the desktop's permission" in m.text(), 10),
          "revoked: says that it waits for the dialog")
    check(h.shows_notice(m), "revoked: says it in a box on its window")
    check(h.answer_dialog(True), "revoked: the dialog is accepted")
    check(wait_for(lambda: h.notice_box(m) is None, 10),
          "revoked: the box goes away once the screen is shared")
    m.stop()


def case_corrupt_token(h):
    with open(TOKEN, "wb") as f:
        f.write(b"\x00\xffnot a token\n")
    m = h.start("corrupt-token")
    check(wait_for(lambda: "could not be read" in m.text(), 10),
          "corrupt token: said and dropped")
    check(h.shows_notice(m), "corrupt token: the box says that it waits for the dialog")
    check(h.answer_dialog(True), "corrupt token: the dialog is asked again and accepted")
    check(wait_for(lambda: token_mode() == 0o600 and
                   open(TOKEN, "rb").read().strip().replace(b"-", b"").isalnum(), 10),
          "corrupt token: replaced by a good one (0600)")
    h.toggle(m, FOLLOW_SWITCH, "corrupt token")
    h.follow(m, [(380, 330)], "corrupt-token")
    m.stop()


def portal_backend_pid():
    r = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                        "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.GetConnectionUnixProcessID",
                        "org.freedesktop.impl.portal.desktop.gnome"],
                       capture_output=True, text=True)
    return int(r.stdout.strip("()\n, ").split()[-1]) if r.returncode == 0 else None


def stop_portal_backend():
    """Ends the desktop's side of the portal (D-Bus starts it again on the next call): mutter
    ends its screen casts. False if it was not found."""
    pid = portal_backend_pid()
    if pid:
        os.kill(pid, signal.SIGTERM)
        wait_for(lambda: portal_backend_pid() != pid, 5)
    return pid is not None


def case_stream_ended(h):
    m = h.start("stream-ended")
    h.toggle(m, FOLLOW_SWITCH, "stream ended")
    h.follow(m, [(400, 300)], "stream-ended-before")
    check(h.follow_outside_x(m, 10) is not None, "stream ended: shared before")
    # Two ends 10 s apart: the second is tried again after 1 s, as the first.
    times = []
    for turn in (1, 2):
        started = time.monotonic()
        check(stop_portal_backend(), "stream ended: the portal's GNOME backend is found")
        check(wait_for(lambda: m.text().count("stopped sharing") == turn, 10),
              "stream ended: said (end %d)" % turn)
        back = h.follow_outside_x(m, 20)
        times.append(None if back is None else time.monotonic() - started)
        check(back is not None, "stream ended: the view shows the screen again outside every "
              "X window (end %d, after %s s)" % (turn, times[-1] and round(times[-1], 2)))
        if turn == 1:
            time.sleep(max(0, started + 10 - time.monotonic()))
    # A second recovery within 1.5 s (with room for a busy machine; a doubled delay takes
    # more than 2.2 s).
    check(times[1] is not None and times[1] < 2.0,
          "stream ended: the second end recovered as fast as the first (%s s)" % times)
    check(m.text().count("stopped sharing") == 2, "stream ended: said once an end")
    check(m.alive(), "stream ended: the program is alive")
    m.stop()


def start_with_backend_held(h, name):
    """Starts the program with the portal's GNOME backend stopped, and ends the backend once
    the program's first request waits for it."""
    pid = portal_backend_pid()
    check(pid is not None, "backend restarted: the portal's GNOME backend is found")
    if pid:
        os.kill(pid, signal.SIGSTOP)
    try:
        m = h.start(name, clicks=False)
        # A start that is not answered soon may wait for a person: the program says so.
        check(wait_for(lambda: "aiting for the desktop's permission" in m.text(), 10),
              "backend restarted: the program's first request waits for the backend")
        time.sleep(0.3)  # for the portal to pass the request on
    finally:
        if pid:
            os.kill(pid, signal.SIGKILL)
    return m


def case_backend_restarted_before_start(h):
    """The program starts while the desktop's side of the portal goes away (as it does when it
    crashes: a client that dies with its share dialog open makes it crash): held while the
    program's first request waits for it, then ended, so that the request fails."""
    before = open(TOKEN).read() if os.path.exists(TOKEN) else None
    # The hold is the test's own timing against the portal's: where the portal has not passed
    # the request on when the backend ends, the start just works; then once more.
    for attempt in range(3):
        m = start_with_backend_held(h, "backend-restarted-%d" % attempt)
        if wait_for(lambda: "answered with 2" in m.text(), 10):
            break
        m.stop()
    check("answered with 2" in m.text(), "backend restarted: the first start failed")
    h.toggle(m, FOLLOW_SWITCH, "backend restarted")
    check(h.follow_outside_x(m, 20) is not None,
          "backend restarted: the view shows the screen outside every X window")
    check(not h.dialog_shown(), "backend restarted: no dialog is on the screen")
    check(before is not None and os.path.exists(TOKEN) and open(TOKEN).read() == before,
          "backend restarted: the kept permission stays")
    check(m.text().count("answered with") == 1, "backend restarted: said once")
    m.stop()


def restart_pipewire(seconds):
    """Stops the session's PipeWire (WirePlumber goes with it), and after `seconds` starts
    both again. Returns the new processes."""
    old = [int(os.environ["SESSION_PIPEWIRE_PID"]), int(os.environ["SESSION_WIREPLUMBER_PID"])]
    os.kill(old[0], signal.SIGTERM)
    time.sleep(seconds)
    socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], "pipewire-0")
    log = open(os.path.join(OUT, "pipewire-again.log"), "w")
    new = [subprocess.Popen(["pipewire"], stdout=log, stderr=log)]
    wait_for(lambda: os.path.exists(socket), 10)
    try:
        os.kill(old[1], 0)
        os.kill(old[1], signal.SIGTERM)  # still there: it does not reconnect
        time.sleep(0.2)
    except ProcessLookupError:
        pass
    new.append(subprocess.Popen(["wireplumber"], stdout=log, stderr=log))
    os.environ["SESSION_PIPEWIRE_PID"], os.environ["SESSION_WIREPLUMBER_PID"] = \
        str(new[0].pid), str(new[1].pid)
    return new


def case_pipewire_down(h):
    before = open(TOKEN).read() if os.path.exists(TOKEN) else None
    m = h.start("pipewire-down")
    h.toggle(m, FOLLOW_SWITCH, "PipeWire down")
    check(h.follow_outside_x(m, 10) is not None, "PipeWire down: shared before")
    lines = m.text().count("\n")
    h.restarted.extend(restart_pipewire(3))
    h.reconnect()  # the test's own screen cast and input went with PipeWire
    check(h.follow_outside_x(m, 30) is not None,
          "PipeWire down: the view shows the screen again outside every X window")
    check(not h.dialog_shown(), "PipeWire down: no dialog is on the screen")
    check("aiting for the desktop's permission" not in m.text(),
          "PipeWire down: no dialog was asked for")
    check(before is not None and open(TOKEN).read() == before,
          "PipeWire down: the kept permission stays")
    said = m.text().splitlines()[lines:]
    check(len(said) == 1 and "stopped sharing" in said[0],
          "PipeWire down: one line says it (%r)" % said)
    m.stop()


def case_loupe_under_cast(h):
    m = h.start("loupe-under-cast")
    h.toggle(m, FOLLOW_SWITCH, "loupe under the cast")
    check(h.follow_outside_x(m, 10) is not None, "loupe under the cast: shared")

    def switch_look():
        return h.switch_look(m, LOUPE_SWITCH)
    off = switch_look()
    h.click_client(m, LOUPE_SWITCH)
    check(wait_for(lambda: "Loupe mode cannot show" in m.text(), 10),
          "loupe under the cast: says that it cannot show what lies behind the window")
    check(h.shows_notice(m), "loupe under the cast: says it in a box on its window")
    check(wait_for(lambda: switch_look() == off, 5), "loupe under the cast: the switch is off")
    # Still following the pointer: loupe mode would have turned following off. (Above the
    # notice box, which lies below the window.)
    h.follow(m, [(480, 200)], "loupe-under-cast")
    m.stop()


def case_refused(h):
    if os.path.exists(TOKEN):
        os.unlink(TOKEN)
    m = h.start("refused")
    check(h.shows_notice(m), "refused: the box says that it waits for the dialog")
    check(h.answer_dialog(False), "refused: the dialog is shown and cancelled")
    check(wait_for(lambda: WAYLAND_MESSAGE in m.text(), 10), "refused: the Wayland message")
    h.input.move(300, 300)
    check(m.runs_on(), "refused: the program runs on")
    m.stop()


def private_bus(name):
    """A session bus of its own, with no services on it (its configuration in OUT/name): the
    dbus-daemon process, whose first line of output is the bus's address."""
    config = os.path.join(OUT, name)
    with open(config, "w") as f:
        f.write("<busconfig><type>session</type><listen>unix:tmpdir=%s</listen>"
                "<auth>EXTERNAL</auth><policy context='default'><allow send_destination='*'/>"
                "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>\n"
                % os.environ["XDG_RUNTIME_DIR"])
    return subprocess.Popen(["dbus-daemon", "--nofork", "--print-address=1",
                             "--config-file=" + config], stdout=subprocess.PIPE, text=True)


def case_no_portal(h):
    # A session bus of its own with no services on it: no portal can be started.
    bus = private_bus("empty-bus.conf")
    try:
        address = bus.stdout.readline().strip()
        m = h.start("no-portal", clicks=False, env_extra={"DBUS_SESSION_BUS_ADDRESS": address})
        check(wait_for(lambda: WAYLAND_MESSAGE in m.text(), 20),
              "no portal: the Wayland message")
        check(m.alive(), "no portal: the program runs on")
        m.stop()
    finally:
        bus.terminate()
        bus.wait()


def monitors():
    return subprocess.run(["xrandr", "--listmonitors"], capture_output=True, text=True).stdout


def case_unshared_monitor(h):
    """A monitor is added while the screen is shared, and kept until the session ends
    (removing a monitor under a screen cast crashes mutter 43; the cases after this one do
    not mind a second monitor). The user shares only the first one."""
    m = h.start("unshared-monitor")
    h.toggle(m, FOLLOW_SWITCH, "unshared monitor")
    check(h.follow_outside_x(m, 10) is not None, "unshared monitor: shared before")
    node = h.input.add_monitor()
    watcher = None
    if node is not None:
        # The monitor exists while its cast is watched.
        watcher = subprocess.Popen([os.path.join(BUILD, "tests/gnome/gnome_snap"), str(node),
                                    "800", "600"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   text=True)
        h.restarted.append(watcher)
        watcher.stdin.write(os.path.join(OUT, "second-monitor.ppm") + "\n")
        watcher.stdin.flush()
        watcher.stdout.readline()
    check(wait_for(lambda: "XWAYLAND1" in monitors(), 10),
          "unshared monitor: a second monitor is added")
    check(wait_for(lambda: "monitor was added" in m.text(), 10),
          "unshared monitor: says that it asks the desktop again")
    check(h.shows_notice(m), "unshared monitor: the box says that it waits for the dialog")
    check(h.answer_dialog(True), "unshared monitor: the dialog is shown, the first monitor "
          "shared alone")
    check(h.follow_outside_x(m, 10) is not None, "unshared monitor: the first one is shared")
    h.input.move(SCREEN_W - 20, 300)
    h.input.move_by(120, 0)  # onto the second monitor
    check(wait_for(lambda: "not shared" in m.text(), 10),
          "unshared monitor: says that the pointer is on a monitor that is not shared")
    check(h.shows_notice(m), "unshared monitor: says it in a box on its window")
    for dx in (30, -10, 40, 5):
        h.input.move_by(dx, 5)
        time.sleep(0.3)
    check(m.text().count("not shared") == 1, "unshared monitor: said once while it stays there")
    h.input.move(420, 310)
    check(wait_for(lambda: h.notice_box(m) is None, 10),
          "unshared monitor: the box goes away once the pointer is back")
    h.follow(m, [(420, 310)], "unshared-monitor")
    m.stop()


CASES = {
    "first-start": case_first_start,
    "second-start": case_second_start,
    "revoked": case_revoked,
    "corrupt-token": case_corrupt_token,
    "stream-ended": case_stream_ended,
    "backend-restarted": case_backend_restarted_before_start,
    "pipewire-down": case_pipewire_down,
    "loupe-under-cast": case_loupe_under_cast,
    "unshared-monitor": case_unshared_monitor,
    "refused": case_refused,
    "no-portal": case_no_portal,
}


def configure(build, out):
    global BUILD, OUT
    BUILD = os.path.abspath(build)
    OUT = os.path.abspath(out)
    os.makedirs(OUT, exist_ok=True)


def main():
    configure(sys.argv[1], sys.argv[2])
    names = sys.argv[3:] or list(CASES)
    h = Harness()
    try:
        for name in names:
            print("== " + name, flush=True)
            CASES[name](h)
    finally:
        h.close()
    print("%d failed" % len(failures) if failures else "all passed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
