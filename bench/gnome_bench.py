"""The measuring half of bench/gnome_bench, run inside the GNOME session."""

import os
import random
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "gnome"))
import portal_test as t  # noqa: E402


def children(pid):
    path = "/proc/%d/task/%d/children" % (pid, pid)
    try:
        return [int(c) for c in open(path).read().split()]
    except OSError:
        return []


def name_of(pid):
    try:
        return open("/proc/%d/comm" % pid).read().strip()
    except OSError:
        return ""


def session_processes():
    """The session's own processes by name: pipewire, mutter, Xwayland (mutter's child)."""
    found = {}
    todo = [os.getppid()]
    while todo:
        pid = todo.pop()
        for c in children(pid):
            found.setdefault(name_of(c), c)
            todo.append(c)
    return {n: found[n] for n in ("pipewire", "mutter", "Xwayland") if n in found}


def cpu_seconds(pid):
    total = 0.0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            total += int(f.read().split()[0]) / 1e9
    return total


def refresh_cost(h, m, seconds):
    # The test's own eyes are a screen-cast consumer too: closed while measuring.
    h.screen.close()
    procs = dict(session_processes(), magnifier=m.proc.pid)
    before = {n: cpu_seconds(p) for n, p in procs.items()}
    start = time.monotonic()
    time.sleep(seconds)  # the measured interval, not a synchronisation
    elapsed = time.monotonic() - start
    ticks = elapsed / 0.1
    cost = {n: (cpu_seconds(p) - before[n]) / ticks * 1000 for n, p in procs.items()}
    h.screen = t.Screen(h.input.node)
    return cost


def latency(h, m, moves=20):
    tool = subprocess.Popen([os.path.join(t.BUILD, "bench/gnome_latency"), str(m.window)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    results = []
    rng = random.Random(16)
    for i in range(moves):
        # A move at a random phase of the 100 ms timer, not just after a tick.
        time.sleep(rng.uniform(0, 0.1))
        px, py = 300 + 7 * i, 250 + 5 * i
        tool.stdin.write("0 0 %06x\n" % h.expected_pixel(px, py))
        tool.stdin.flush()
        h.input.move(px, py)
        line = tool.stdout.readline().strip()
        if line != "timeout":
            results.append(float(line))
    tool.stdin.close()
    tool.wait()
    return results


def show(title, cost):
    print(title + ": " + ", ".join("%s %.3f ms" % (n, v) for n, v in sorted(cost.items())) +
          " of CPU per tick; total %.3f ms" % sum(cost.values()), flush=True)


def main():
    t.configure(sys.argv[1], sys.argv[2])
    seconds = float(sys.argv[3])
    h = t.Harness()
    try:
        if os.path.exists(t.TOKEN):
            os.unlink(t.TOKEN)
        m = h.start("bench-portal")
        h.answer_dialog(True)
        h.click_client(m, t.FOLLOW_SWITCH)
        h.input.move(400, 300)
        if not h.wait_view(m, 400, 300, "bench-portal"):
            print("the portal view is not right; no figures")
            return 1
        show("portal path, view %dx%d at 2x, still pointer" % (t.VIEW_W, t.VIEW_H),
             refresh_cost(h, m, seconds))
        ms = latency(h, m)
        if ms:
            print("pointer move to view (portal path): median %.1f ms, max %.1f ms, %d of 20 "
                  "moves seen" % (statistics.median(ms), max(ms), len(ms)), flush=True)
        m.stop()

        m = h.start("bench-x11", env_extra={"MAGNIFIER_NO_PORTAL": "1"})
        h.click_client(m, t.FOLLOW_SWITCH)
        h.input.move(400, 300)
        time.sleep(1)  # settles after the click; measured below, not a synchronisation
        show("X11 path on the same Xwayland (the view reads black), view %dx%d at 2x" %
             (t.VIEW_W, t.VIEW_H), refresh_cost(h, m, seconds))
        m.stop()
    finally:
        h.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
