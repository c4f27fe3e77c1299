#!/usr/bin/env python3
"""What playing costs the whole program: brzmik under a private Xvfb with openbox and a private
PulseAudio (a null sink), driven by keys. Figures:

- wake-ups at rest: context switches of all its threads over 10 s, once the start-up (or the
  menu that gave the Stop) has settled, after start and after Stop, the focus in the list
  (target: none);
- CPU while it plays an MP3, beside mpg123 playing the same file to the same sound server
  (target: at most 1.2 times mpg123's);
- memory while it plays a 500 MB WAV, above the program at rest (VmRSS; target: 10 MB).

    playing.py --brzmik PATH [--seconds 60]
"""

import argparse
import os
import struct
import subprocess
import sys
import time

# Keep the source tree clean of compiled helper modules.
sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)

import harness  # noqa: E402
import benchlib  # noqa: E402

def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def peak_rss_kib(pid, seconds):
    peak, deadline = 0, time.monotonic() + seconds
    while time.monotonic() < deadline:
        peak = max(peak, rss_kib(pid))
        time.sleep(0.2)
    return peak


def write_big_wav(path, megabytes):
    """16-bit stereo 44.1 kHz, a second of a 440 Hz tone repeated."""
    mono = harness.tone_samples(440, 1)
    second = b"".join(mono[i : i + 2] * 2 for i in range(0, len(mono), 2))
    seconds = (megabytes << 20) // len(second) + 1
    data = seconds * len(second)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16))
        out.write(b"data" + struct.pack("<I", data))
        for _ in range(seconds):
            out.write(second)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brzmik", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    artifacts = os.path.join(os.path.dirname(os.path.abspath(args.brzmik)), "..", "playing-artifacts")
    session = harness.Session(os.path.abspath(artifacts))
    process = None
    try:
        session.start()
        harness.start_window_manager(session)
        env = dict(session.env, SDL_AUDIODRIVER="pulseaudio")
        folder, songs = benchlib.program_folder(session.root, "program", args.brzmik)
        mp3 = os.path.join(songs, "Piosenka.mp3")  # the first row of the list
        harness.write_mp3(mp3, 440, 180, session.root)
        write_big_wav(os.path.join(songs, "Wielka.wav"), 500)

        def key(*names):
            harness.run(["xdotool", "windowfocus", "--sync", window], env)
            harness.run(["xdotool", "key", "--delay", "60", *names], env)

        process = benchlib.start_program(folder, env)
        window = benchlib.wait_for_main_window(env)
        pid = process.pid
        time.sleep(5)
        rest_rss = rss_kib(pid)
        rest_wakeups = benchlib.Wakeups(pid, 10)

        key("Return")  # plays the current row, the MP3
        time.sleep(1)
        heard = harness.Analysis(session.record("mp3", 1.0), [440])
        if heard.dominant() != 440:
            raise harness.Failure("the MP3 is not heard: " + heard.describe())
        program_cpu = benchlib.cpu_percent(pid, args.seconds)
        playing_wakeups = benchlib.Wakeups(pid, 5)

        key("F10")
        time.sleep(0.3)
        key("Down", "Down", "Down", "Return")  # Stop
        # Stop leaves the focus in the search box, whose text cursor blinks twice a second (a
        # wake-up of the program and of its X connection each time): Down takes it back to the
        # list, where it was at start.
        key("Down")
        time.sleep(5)
        stopped_wakeups = benchlib.Wakeups(pid, 10)

        key("x", "x", "Escape")  # each letter moves the focus towards the search box; Esc empties it
        harness.run(["xdotool", "type", "--delay", "80", "wie"], env)
        key("Return")
        time.sleep(1)
        heard = harness.Analysis(session.record("wav", 1.0), [440])
        if heard.dominant() != 440:
            raise harness.Failure("the 500 MB WAV is not heard: " + heard.describe())
        playing_rss = peak_rss_kib(pid, 10)
        process.terminate()
        process.wait(10)
        process = None

        decoder = subprocess.Popen(["mpg123", "-q", "-o", "pulse", mp3], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        mpg123_cpu = benchlib.cpu_percent(decoder.pid, args.seconds)
        decoder.terminate()
        decoder.wait(10)

        def verdict(ok):
            return "met" if ok else "MISSED"

        print("brzmik at rest after start:  %s wake-ups in 10 s (target 0: %s), VmRSS %.1f MB"
              % (rest_wakeups, verdict(rest_wakeups.total == 0), rest_rss / 1024))
        print("playing a 3-minute MP3:      brzmik %.2f %% of a core, mpg123 %.2f %% (ratio %.2f, target 1.2: %s); "
              "%s wake-ups in 5 s" % (program_cpu, mpg123_cpu, program_cpu / mpg123_cpu,
                                       verdict(program_cpu <= 1.2 * mpg123_cpu), playing_wakeups))
        print("at rest after Stop:          %s wake-ups in 10 s (target 0: %s)"
              % (stopped_wakeups, verdict(stopped_wakeups.total == 0)))
        above = (playing_rss - rest_rss) / 1024
        print("playing a 500 MB WAV:        VmRSS peak %.1f MB, %.1f MB above rest (target 10 MB: %s)"
              % (playing_rss / 1024, above, verdict(above <= 10)))
        return 0
    finally:
        benchlib.kill_if_running(process)
        session.stop()


if __name__ == "__main__":
    sys.exit(main())
