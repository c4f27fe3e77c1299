#!/usr/bin/env python3
"""A timed song text against what is heard: timed_lines_bench under a private Xvfb and PulseAudio
with a null sink, once on a 10-minute WAV whose loudness changes at each stamp of its text and
once on the same song encoded as an MP3 by lame; then the real program (brzmik) playing that MP3
with its timed text and without a text, its CPU beside mpg123 on the same file and its wake-ups a
second.

    timed_lines.py --bench PATH --brzmik PATH [--plain SECONDS] [--seconds SECONDS] [--songs wav,mp3]
                   [--no-cost]
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)

import harness  # noqa: E402
import benchlib  # noqa: E402


def program_folder(root, name, song, text, brzmik=None):
    folder, songs = benchlib.program_folder(root, name, brzmik)
    shutil.copy(song, os.path.join(songs, "piosenka" + os.path.splitext(song)[1]))
    shutil.copy(text, os.path.join(songs, "piosenka.txt"))
    return folder


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--brzmik", required=True)
    parser.add_argument("--plain", type=float, default=60, help="seconds of plain play before the pause")
    parser.add_argument("--seconds", type=float, default=30, help="seconds of each CPU reading")
    parser.add_argument("--songs", default="wav,mp3", help="which songs' line changes to time (wav, mp3)")
    parser.add_argument("--no-cost", action="store_true", help="leave out the CPU and wake-up readings")
    args = parser.parse_args()
    bench = os.path.abspath(args.bench)
    artifacts = os.path.abspath(os.path.join(os.path.dirname(bench), "..", "timed-lines-artifacts"))
    session = harness.Session(artifacts)
    process = None
    try:
        session.start()
        env = dict(session.env, SDL_AUDIODRIVER="pulseaudio", QT_QPA_PLATFORM="xcb")
        wav = os.path.join(session.root, "piosenka.wav")
        mp3 = os.path.join(session.root, "piosenka.mp3")
        text = os.path.join(session.root, "piosenka.txt")
        subprocess.run([bench, "song", wav, text, "600"], check=True)
        subprocess.run(["lame", "--silent", "-b", "192", wav, mp3], check=True)
        for song in [os.path.join(session.root, "piosenka." + kind) for kind in args.songs.split(",")]:
            kind = os.path.splitext(song)[1][1:]
            folder = program_folder(session.root, kind, song, text)
            out = os.path.join(session.root, kind + ".out")
            os.makedirs(out)
            print("%s (10 minutes, a line every 0.73 s, %.0f s of plain play):" % (os.path.basename(song), args.plain),
                  flush=True)
            subprocess.run([bench, folder, out, str(args.plain)], env=env, check=True)
            shutil.copy(os.path.join(out, "changes.txt"), os.path.join(artifacts, kind + ".changes.txt"))

        # The real program playing the MP3, with its timed text and (for comparison) without any
        # text: CPU and wake-ups, beside mpg123 on the same file.
        if args.no_cost:
            return 0
        harness.start_window_manager(session)
        readings = {}
        for case in ("timed", "untimed"):
            folder = program_folder(session.root, "program-" + case, mp3, text, args.brzmik)
            if case == "untimed":
                os.remove(os.path.join(folder, "utwory", "piosenka.txt"))
            process = benchlib.start_program(folder, env)
            window = benchlib.wait_for_main_window(env)
            time.sleep(3)
            harness.run(["xdotool", "windowfocus", "--sync", window], env)
            harness.run(["xdotool", "key", "Return"], env)  # plays the first row with its text
            time.sleep(1)
            readings[case] = (benchlib.cpu_percent(process.pid, args.seconds), benchlib.Wakeups(process.pid, 10))
            process.terminate()
            process.wait(10)
            process = None
        decoder = subprocess.Popen(["mpg123", "-q", "-o", "pulse", mp3], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        mpg123_cpu = benchlib.cpu_percent(decoder.pid, args.seconds)
        mpg123_wakeups = benchlib.Wakeups(decoder.pid, 10)
        decoder.terminate()
        decoder.wait(10)
        print("playing the MP3 (CPU over %.0f s, wake-ups over 10 s); mpg123: %.2f %% of a core, %.1f wake-ups a second"
              % (args.seconds, mpg123_cpu, mpg123_wakeups.total / 10))
        for case, (cpu, wakeups) in readings.items():
            ratio = cpu / mpg123_cpu if mpg123_cpu else float("inf")
            print("  brzmik, %s text: %.2f %% of a core (%.2f x mpg123, target 1.2: %s), %.1f wake-ups a second "
                  "(target 50: %s)" % ("a timed" if case == "timed" else "no", cpu, ratio,
                                       "met" if ratio <= 1.2 else "MISSED", wakeups.total / 10,
                                       "met" if wakeups.total / 10 <= 50 else "MISSED"))
            print("    its threads in 10 s: %s" % wakeups)
        return 0
    finally:
        benchlib.kill_if_running(process)
        session.stop()


if __name__ == "__main__":
    sys.exit(main())
