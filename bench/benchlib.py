"""What the whole-program benchmarks share: a program folder with brzmik and its song folder,
starting brzmik there and waiting for its main window, and readings of a process's CPU time and
its threads' wake-ups from /proc."""

import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def program_folder(root, name, brzmik=None):
    """ROOT/NAME with an empty song folder utwory, and a copy of brzmik if given; returns both."""
    folder = os.path.join(root, name)
    songs = os.path.join(folder, "utwory")
    os.makedirs(songs)
    if brzmik:
        shutil.copy2(brzmik, os.path.join(folder, "brzmik"))
    return folder, songs


def start_program(folder, env):
    return subprocess.Popen([os.path.join(folder, "brzmik")], cwd=folder, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_for_main_window(env):
    """The main window's X id, once it is shown (60 s at most)."""
    shown = harness.wait_for(lambda: harness.run(["xdotool", "search", "--onlyvisible", "--name", "^Grajnik"],
                                                 env, check=False).stdout.split(), 60, 0.05)
    if not shown:
        raise harness.Failure("the main window did not come up")
    return shown[0]


def kill_if_running(process):
    if process is not None and process.poll() is None:
        process.kill()
        process.wait()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def context_switches(pid):
    """Per thread, by its id and name."""
    counts = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
                name = comm.read().strip()
            with open("/proc/%d/task/%s/status" % (pid, task)) as status:
                counts[task + " " + name] = sum(int(line.split()[1]) for line in status
                                                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except OSError:
            pass  # a thread that ended meanwhile
    return counts


def cpu_percent(pid, seconds):
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - before) / (time.monotonic() - start)


class Wakeups:
    def __init__(self, pid, seconds):
        before = context_switches(pid)
        time.sleep(seconds)
        after = context_switches(pid)
        self.threads = {thread: count - before.get(thread, 0) for thread, count in after.items()}
        self.total = sum(self.threads.values())

    def __str__(self):
        busy = ", ".join("%s %d" % (thread.split(" ", 1)[1], count) for thread, count in self.threads.items() if count)
        return "%d" % self.total + (" (%s)" % busy if busy else "")
