#!/usr/bin/env python3
"""Whole-program start-up benchmark: the time from starting brzmik to its main window being
mapped (MapNotify on the root window, not polling), with 0, 10,000 and 100,000 songs, side by side
in the same run with floor_window (a bare Qt Widgets window: the floor for any Qt program here;
`floor_window --text`, the same with one line of text, is shown for reference) and with a bare
listing of the same songs folders (`ls -f`). Peak memory is the process's VmHWM,
read once the window has been mapped and has had a moment to paint.

    startup.py --brzmik PATH --floor PATH [--runs 5] [--counts 0,10000,100000] [--display :N]

Rounds interleave the programs, so that a busy moment of the machine spreads over all of them.
Prints a table of medians (and min/max), then the targets against those medians.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

# Keep the source tree clean of compiled helper modules.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402
import xlink  # noqa: E402

SETTLE_SECONDS = 0.3
MAP_TIMEOUT = [60.0]


def make_program_folder(root, exe, count):
    folder = os.path.join(root, "program-%d" % count)
    songs = os.path.join(folder, "utwory")
    os.makedirs(songs)
    shutil.copy2(exe, os.path.join(folder, "brzmik"))
    for i in range(count):
        # Half MP3, half WAV; Polish letters as in real names. Empty files: the start-up lists
        # the folder, it does not open the songs.
        name = "Piosenka żółwia %06d.%s" % (i, "mp3" if i % 2 == 0 else "WAV")
        os.close(os.open(os.path.join(songs, name), os.O_WRONLY | os.O_CREAT, 0o644))
    return folder


def peak_memory_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def time_start(display, command, env, title_prefix, cwd):
    """Starts the command; returns (seconds to the map of a window whose title begins with
    title_prefix, peak memory in KiB), or (None, None) when no such window appeared."""
    with xlink.Connection(display) as x:
        x.watch_maps()
        started = time.monotonic()
        process = subprocess.Popen(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            mapped = x.wait_map(MAP_TIMEOUT[0], lambda w: (x.window_name(w) or "").startswith(title_prefix))
            if not mapped:
                return None, None
            elapsed = mapped[1] - started
            time.sleep(SETTLE_SECONDS)
            return elapsed, peak_memory_kib(process.pid)
        finally:
            # brzmik asks before it closes; the benchmark does not answer, it ends the process.
            process.send_signal(signal.SIGKILL)
            process.wait()


def time_listing(folder):
    started = time.monotonic()
    subprocess.run(["ls", "-f", folder], stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - started


def start_display_at(session, display):
    """Xvfb on the given display number, for machines where numbers are handed out."""
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    session.processes.append(xvfb)
    socket = "/tmp/.X11-unix/X" + display.lstrip(":")
    deadline = time.monotonic() + 20
    while not os.path.exists(socket):
        if xvfb.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError("Xvfb did not start on " + display)
        time.sleep(0.05)
    session.display = display
    session.env["DISPLAY"] = display


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brzmik", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--counts", default="0,10000,100000")
    parser.add_argument("--map-timeout", type=float, default=60.0, help="seconds to wait for a window")
    parser.add_argument("--display", help="an X display number to start Xvfb on (:N); by default the first free one")
    args = parser.parse_args()
    MAP_TIMEOUT[0] = args.map_timeout
    counts = [int(c) for c in args.counts.split(",")]
    args.brzmik = os.path.abspath(args.brzmik)
    args.floor = os.path.abspath(args.floor)

    root = tempfile.mkdtemp(prefix="grajnik-bench-")
    session = harness.Session(os.path.join(root, "artifacts"))
    try:
        if args.display:
            start_display_at(session, args.display)
        else:
            session.start_display()
        env = dict(session.env, SDL_AUDIODRIVER="dummy")
        folders = {}
        for count in counts:
            made = time.monotonic()
            folders[count] = make_program_folder(root, args.brzmik, count)
            print("program folder with %d songs made in %.1f s" % (count, time.monotonic() - made), flush=True)

        rows = {"floor_window": ([], []), "floor_window --text": ([], [])}
        for count in counts:
            rows["brzmik, %d songs" % count] = ([], [])
            rows["ls -f, %d songs" % count] = ([], [])
        # One start of each, untimed, so that every program meets warm file caches.
        time_start(session.display, [args.floor], env, "floor_window", root)
        time_start(session.display, [args.floor, "--text"], env, "floor_window", root)
        for count in counts:
            time_start(session.display, [os.path.join(folders[count], "brzmik")], env, "Grajnik", folders[count])
        for run in range(args.runs):
            seconds, memory = time_start(session.display, [args.floor], env, "floor_window", root)
            rows["floor_window"][0].append(seconds)
            rows["floor_window"][1].append(memory)
            seconds, memory = time_start(session.display, [args.floor, "--text"], env, "floor_window", root)
            rows["floor_window --text"][0].append(seconds)
            rows["floor_window --text"][1].append(memory)
            for count in counts:
                folder = folders[count]
                seconds, memory = time_start(session.display, [os.path.join(folder, "brzmik")], env, "Grajnik", folder)
                rows["brzmik, %d songs" % count][0].append(seconds)
                rows["brzmik, %d songs" % count][1].append(memory)
                rows["ls -f, %d songs" % count][0].append(time_listing(os.path.join(folder, "utwory")))
            print("round %d of %d done" % (run + 1, args.runs), flush=True)

        print()
        print("Start-up to window mapped, %d runs each (ms; peak memory VmHWM in MB)" % args.runs)
        print("%-24s %9s %9s %9s %12s" % ("", "median", "min", "max", "peak MB"))
        medians = {}
        for label, (times, memories) in rows.items():
            timing = summary(times)
            memory = summary(memories)
            medians[label] = (timing[0] if timing else None, memory[0] * 1024 / 1e6 if memory else None)
            if timing is None:
                print("%-24s %9s" % (label, "no window"))
                continue
            print("%-24s %9.1f %9.1f %9.1f %12s" % (label, timing[0] * 1000, timing[1] * 1000, timing[2] * 1000,
                                                    "%.1f" % (memory[0] * 1024 / 1e6) if memory else "-"))

        print()
        print("Targets (medians):")
        floor_time, floor_memory = medians["floor_window"]
        text_floor = medians["floor_window --text"][0]
        if text_floor is not None:
            print("  (for reference, the floor with one line of text: %.1f ms, %.2f x the floor)"
                  % (text_floor * 1000, text_floor / floor_time))

        def verdict(ok):
            return "met" if ok else "MISSED"

        if 10000 in counts and medians["brzmik, 10000 songs"][0] is not None:
            t = medians["brzmik, 10000 songs"][0]
            print("  10,000 songs within 2 x floor: %.1f ms <= %.1f ms: %s" % (t * 1000, 2 * floor_time * 1000, verdict(t <= 2 * floor_time)))
        if 100000 in counts and medians["brzmik, 100000 songs"][0] is not None:
            t = medians["brzmik, 100000 songs"][0]
            listing = medians["ls -f, 100000 songs"][0]
            limit = floor_time + 2 * listing
            print("  100,000 songs within floor + 2 x ls -f: %.1f ms <= %.1f ms: %s" % (t * 1000, limit * 1000, verdict(t <= limit)))
            # The list comes sorted, which a bare listing is not: the sort may cost one listing more.
            limit += listing
            print("  100,000 songs within floor + 3 x ls -f (the sort's allowance): %.1f ms <= %.1f ms: %s"
                  % (t * 1000, limit * 1000, verdict(t <= limit)))
            memory = medians["brzmik, 100000 songs"][1]
            if memory is not None and floor_memory is not None:
                print("  100,000 songs peak memory at most floor + 40 MB: %.1f MB <= %.1f MB: %s"
                      % (memory, floor_memory + 40, verdict(memory <= floor_memory + 40)))
        return 0
    finally:
        session.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
