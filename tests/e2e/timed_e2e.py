#!/usr/bin/env python3
"""A timed song text in the real program under a private Xvfb (with openbox) and PulseAudio,
checked from outside: a song whose tone changes at each stamp of its text marks the next line of
the view (the text in red on white, so the mark is a red band) when the next tone is heard at the
sound server, within a generous tolerance (bench/timed_lines.sh holds the tight figure), and the
mark goes when the song ends; a song with only a .lrc beside it shows its lines without their
stamps, pixel for pixel as a plain text of the same lines, and then marks them.

    timed_e2e.py --brzmik PATH --artifacts DIR
"""

import math
import os
import shutil
import signal
import subprocess
import sys
import time
import wave

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import xlink  # noqa: E402
from harness import Failure  # noqa: E402

# The timed song: (start in s, tone in Hz); the first stamp ends the intro.
SEGMENTS = [(0.0, 440), (2.0, 660), (4.0, 880), (6.0, 550)]
SONG_SECONDS = 8.0
TIMED_TEXT = ("[ti:Próba]\r\n[00:02.00]Pierwsza linia piosenki o czasie i dźwięku\r\n"
              "[00:04.00]Druga linia piosenki o czasie i dźwięku\r\n"
              "[00:06.00]Trzecia linia piosenki o czasie i dźwięku\r\n")
LINES = ["Jedna linia tekstu pokazana bez znaczników czasu", "Druga linia tekstu pokazana bez znaczników"]
# Red text on white (colours as the settings keep them: blue, green, red from the high byte).
SETTINGS = "WybierzKatalog=utwory\r\nRozmiarWTP=14\r\nKolorTla=16777215\r\nKolorCzcionki=255\r\n"
RED = b"\xff\x00\x00"
# How far the view's change may stand from the tone's change at the sink: the screen is read a
# few times a second only, and the recording's start is known to a few tens of milliseconds.
TOLERANCE = 0.25


def write_segments(path):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(harness.RATE)
        ends = [start for start, _ in SEGMENTS[1:]] + [SONG_SECONDS]
        for (start, tone), end in zip(SEGMENTS, ends):
            out.writeframes(harness.tone_samples(tone, end - start))


def tone_changes(path):
    """The moments (s from the recording's start) at which the dominant tone changes to each of
    SEGMENTS[1:] and at which the sound ends, by 20 ms windows."""
    samples, rate = harness.read_wav(path)
    step = rate // 50
    tones = [tone for _, tone in SEGMENTS]
    heard = []
    for i in range(0, len(samples) - step, step):
        window = samples[i : i + step]
        if harness.rms(window) < 0.01:
            heard.append(None)
            continue
        windowed, total = harness.hann(window)
        amplitudes = {t: harness.goertzel_amplitude(windowed, total, rate, t) for t in tones}
        heard.append(max(amplitudes, key=amplitudes.get))
    moments = []
    for tone in tones[1:] + [None]:
        previous = tones[tones.index(tone) - 1] if tone is not None else tones[-1]
        found = None
        for k in range(1, len(heard)):
            if heard[k] == tone and heard[k - 1] == previous and (not moments or k * step / rate > moments[-1]):
                found = k * step / rate
                break
        if found is None:
            raise Failure("the change to %s Hz was not heard in %s" % (tone, path))
        moments.append(found)
    return moments


class Screen:
    def __init__(self, env, window):
        self.env = env
        self.window = window
        rect = harness.client_rect(env, window)
        self.width, self.height = rect.width, rect.height

    def grab(self):
        """The window's pixels (RGB rows) and the moment they were read."""
        before = time.monotonic()
        result = subprocess.run(["import", "-window", self.window, "-depth", "8", "rgb:-"], env=self.env,
                                capture_output=True, timeout=20)
        after = time.monotonic()
        if result.returncode != 0 or len(result.stdout) < self.width * self.height * 3:
            raise Failure("could not read the window's pixels: %s" % result.stderr.decode(errors="replace"))
        return result.stdout, (before + after) / 2

    def rows(self, pixels, top=0):
        stride = self.width * 3
        return [pixels[y * stride : (y + 1) * stride] for y in range(top, self.height)]

    def marked_band(self, pixels):
        """The middle row of the red band of the marked line, or None when no line is marked: rows
        where most of a line's width is the text colour."""
        rows = [y for y, row in enumerate(self.rows(pixels))
                if sum(1 for x in range(0, len(row), 3) if row[x : x + 3] == RED) > 250]
        return (rows[0] + rows[-1]) // 2 if rows else None


def steps(session, brzmik, drivers):
    session.start()
    harness.start_window_manager(session)
    env = dict(session.env, SDL_AUDIODRIVER="pulseaudio")
    folder = os.path.join(session.root, "program")
    songs = os.path.join(folder, "utwory")
    os.makedirs(songs)
    shutil.copy2(brzmik, os.path.join(folder, "brzmik"))
    with open(os.path.join(folder, "brzmik.ini"), "w") as out:
        out.write(SETTINGS)
    write_segments(os.path.join(songs, "a_czasowa.wav"))
    with open(os.path.join(songs, "a_czasowa.txt"), "wb") as out:
        out.write(TIMED_TEXT.encode("utf-8-sig"))
    for name in ("b_zwykla", "c_tylko_lrc"):
        harness.write_wav(os.path.join(songs, name + ".wav"), 440, 20)
    with open(os.path.join(songs, "b_zwykla.txt"), "wb") as out:
        out.write("\r\n".join(LINES).encode("cp1250"))
    with open(os.path.join(songs, "c_tylko_lrc.lrc"), "wb") as out:
        out.write("[00:03.00]{}\n[00:04.00]{}\n".format(*LINES).encode("utf-8"))

    process = subprocess.Popen([os.path.join(folder, "brzmik")], cwd=folder, env=env,
                               stdout=open(os.path.join(session.artifacts, "brzmik.out"), "w"), stderr=subprocess.STDOUT)

    class Stopper:
        def stop(self):
            if process.poll() is None:
                process.kill()
                process.wait()
    drivers.append(Stopper())
    found = harness.wait_for(lambda: harness.run(["xdotool", "search", "--onlyvisible", "--name", "^Grajnik"], env,
                                                 check=False).stdout.split(), 30, 0.05)
    if not found:
        raise Failure("the main window did not come up")
    window = found[0]
    # Shown, drawn and its start-up done before the first screen read.
    xlink.wait_handled(session.display, int(window))
    screen = Screen(env, window)

    def keys(*names):
        harness.run(["xdotool", "windowfocus", "--sync", window], env)
        harness.run(["xdotool", "key", "--delay", "60", *names], env)

    def play_by_typing(prefix):
        keys("x", "x", "Escape")  # a letter moves the focus towards the search box; Esc empties it
        harness.run(["xdotool", "type", "--delay", "80", prefix], env)
        keys("Return")

    # The timed song, the sink recorded from before Play to after its end.
    recording = os.path.join(session.artifacts, "timed.wav")
    recorder = subprocess.Popen(["parecord", "--device=grajnik_null.monitor", "--file-format=wav", "--format=s16le",
                                 "--rate=%d" % harness.RATE, "--channels=1", "--latency-msec=10", recording],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    recorded_from = time.monotonic()
    # The recorder takes the monitor's samples before Play: its file grows past the WAV header.
    if not harness.wait_for(lambda: os.path.exists(recording) and os.path.getsize(recording) > 4096, 10, 0.02):
        raise Failure("the null sink's monitor could not be recorded")
    keys("Return")
    seen = []  # (moment, band)
    deadline = time.monotonic() + SONG_SECONDS + 3
    while time.monotonic() < deadline:
        pixels, moment = screen.grab()
        seen.append((moment, screen.marked_band(pixels)))
    recorder.send_signal(signal.SIGINT)
    recorder.wait(10)
    session.screenshot("after-timed-song")
    heard = [recorded_from + t for t in tone_changes(recording)]
    # The bands in the order they came, with the moment each was first seen.
    changes = []
    for moment, band in seen:
        if not changes or band != changes[-1][1]:
            changes.append((moment, band))
    print("view changes: %s" % ", ".join("%.2f s: %s" % (m - recorded_from, b) for m, b in changes))
    print("tone changes at the sink: %s" % ", ".join("%.2f s" % (t - recorded_from) for t in heard))
    if changes[0][1] is not None:
        raise Failure("a line was marked before the first stamp: %r" % changes[0][1])
    if len(changes) != len(heard) + 1:
        raise Failure("the view changed %d times, the tone %d times (and ended)" % (len(changes) - 1, len(heard)))
    bands = [band for _, band in changes[1:-1]]
    if any(b is None for b in bands) or bands != sorted(bands) or changes[-1][1] is not None:
        raise Failure("the mark did not go down the lines one by one and then away: %r" % [b for _, b in changes])
    worst = max(abs(m - t) for (m, _), t in zip(changes[1:], heard))
    # The screen is read at moments a grab apart: a change is seen up to one grab late.
    grab = max(b[0] - a[0] for a, b in zip(seen, seen[1:]))
    print("worst view change against the tone: %.0f ms (screen read every %.0f ms at most)" % (worst * 1000, grab * 1000))
    if worst > TOLERANCE + grab:
        raise Failure("a line was marked %.0f ms away from its tone at the sink" % (worst * 1000))

    # The .lrc alone: its lines without stamps, drawn as the same lines of a plain text are.
    # The view's top, below the search row and the list's default share of the height.
    list_height = max(round(0.35 * (screen.height - 41)), min(104, screen.height - 42))
    view_top = 42 + list_height + 4
    play_by_typing("b")
    xlink.wait_handled(session.display, int(window))  # Play shows its text before it returns
    plain, _ = screen.grab()
    play_by_typing("c")
    lrc, moment = screen.grab()
    if screen.rows(lrc, view_top) != screen.rows(plain, view_top):
        session.screenshot("lrc-differs")
        raise Failure("the song with only a .lrc is not shown as its lines without stamps")
    if screen.marked_band(plain) is not None:
        raise Failure("a line of the plain text was marked")
    marked = harness.wait_for(lambda: screen.marked_band(screen.grab()[0]), 6, 0.05)
    if marked is None:
        raise Failure("no line of the .lrc was marked at its stamp")
    session.screenshot("lrc-marked")
    print("the .lrc: shown as the plain text, its first line marked at row %d" % marked)


if __name__ == "__main__":
    sys.exit(harness.run_program("timed_e2e", steps))
