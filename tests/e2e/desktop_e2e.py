#!/usr/bin/env python3
"""The player among the other programs of a Linux desktop, checked from outside on the real
program under a private Xvfb, PulseAudio and session bus (run under dbus-run-session):

- the desktop's player controls: playerctl finds the player, reads its status and the song's
  title, and plays and stops it (heard, and announced to a follower as it changes);
- signals: SIGTERM while a song plays, SIGINT while idle and SIGHUP while the exit question is
  open each end the program within a second, with exit code 0, without a question;
- under a window manager, the player controls' Raise brings the minimized main window back and
  gives it the focus.

    desktop_e2e.py --brzmik PATH --artifacts DIR
"""

import os
import signal
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from grajnik_e2e import Driver  # noqa: E402
from harness import Failure, wait_for  # noqa: E402

# The list holds the songs in the order of their names: "Alfa" is the first row, listed under
# its file's name in small letters.
SONGS = [("Alfa Tęskna.wav", 620), ("Beta Wesoła.wav", 1050)]  # tones the analysis listens for
FIRST_LISTED = "alfa tęskna.wav"
ENDING_SECONDS = 1.0
# What a follower of the status hears while the player controls play and stop twice.
FOLLOWED = ["Stopped", "Playing", "Stopped", "Playing", "Stopped"]


class DesktopDriver(Driver):
    def __init__(self, session, brzmik, bus, folder_name="program-desktop"):
        super().__init__(session, brzmik, folder_name)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus
        for name, tone in SONGS:
            harness.write_wav(os.path.join(self.songs, name), tone, 30)

    def listen_for(self, tone, what):
        for attempt in (1, 2):
            analysis = self.listen("%s-%d" % (what.replace(" ", "-"), attempt))
            if analysis.dominant() == tone:
                return
        raise Failure("%s: expected the %d Hz tone alone, heard %s" % (what, tone, analysis.describe()))

    def playerctl(self, *args):
        result = harness.run(["playerctl", "-p", "grajnik", *args], self.env, check=False)
        self.log("  playerctl %s -> %d %r" % (" ".join(args), result.returncode, result.stdout.strip()))
        return result

    def wait_for_player(self, timeout=10):
        """Waits until the program offers its player controls on the bus."""
        if not wait_for(lambda: "grajnik" in harness.run(["playerctl", "-l"], self.env, check=False).stdout.split(), timeout, 0.1):
            self.expect_alive("start")
            raise Failure("playerctl -l does not list the player grajnik within %d s" % timeout)

    def expect_playerctl(self, expected, *args):
        output = self.playerctl(*args).stdout.strip()
        if output != expected:
            raise Failure("playerctl %s: expected %r, got %r" % (" ".join(args), expected, output))

    def player_controls(self):
        self.start()
        self.wait_for_player()
        self.expect_playerctl("Stopped", "status")
        self.expect_playerctl(FIRST_LISTED, "metadata", "title")
        follower = subprocess.Popen(["playerctl", "-p", "grajnik", "--follow", "status"], env=self.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        announced = []

        def read():
            for line in follower.stdout:
                if line.strip():
                    announced.append(line.strip())
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            # The follower says the status it finds first: from then on it follows each change.
            if not wait_for(lambda: announced, 10):
                raise Failure("playerctl --follow said no first status within 10 s")
            self.playerctl("play")
            self.listen_for(SONGS[0][1], "playerctl play")
            self.expect_playerctl("Playing", "status")
            self.expect_playerctl(FIRST_LISTED, "metadata", "title")
            url = self.playerctl("metadata", "xesam:url").stdout.strip()
            if not url.startswith("file://") or not url.endswith("/utwory/Alfa%20T%C4%99skna.wav"):
                raise Failure("xesam:url is %r, not the song's file" % url)
            self.shot("playerctl-play")
            self.playerctl("stop")
            self.expect_silence("playerctl-stop", "after playerctl stop")
            self.expect_playerctl("Stopped", "status")
            # The media key plays when nothing plays (what it does to a playing song is the
            # pause of mpris_e2e.py).
            self.playerctl("play-pause")
            self.listen_for(SONGS[0][1], "play-pause from stopped")
            self.playerctl("stop")
            self.expect_silence("play-pause-stop", "after stop")
            # The last change may still be on its way to the follower.
            wait_for(lambda: len(announced) >= len(FOLLOWED), 5)
        finally:
            follower.terminate()
            follower.wait(5)
            reader.join(5)
        self.log("  announced statuses: %r" % announced)
        if announced != FOLLOWED:
            raise Failure("playerctl --follow saw the statuses %r, not each change as it came" % announced)
        self.expect_alive("after the player controls")
        self.end_by(signal.SIGTERM, "while playing", lambda: (self.playerctl("play"),
                                                               self.listen_for(SONGS[0][1], "before SIGTERM")))
        self.expect_silence("after-sigterm", "after SIGTERM")

    def end_by(self, number, moment, before=None):
        if before:
            before()
        self.shot("before-%s" % signal.Signals(number).name)
        sent = time.monotonic()
        self.process.send_signal(number)
        ended = wait_for(lambda: self.process.poll() is not None, 10, 0.01)
        took = time.monotonic() - sent
        name = signal.Signals(number).name
        if ended is None:
            raise Failure("%s %s: brzmik still runs 10 s later" % (name, moment))
        self.log("%s %s: ended after %.2f s with exit code %d" % (name, moment, took, self.process.returncode))
        if self.process.returncode != 0:
            raise Failure("%s %s: exit code %d, expected 0" % (name, moment, self.process.returncode))
        if took > ENDING_SECONDS:
            raise Failure("%s %s: brzmik took %.2f s to end, more than %.1f s" % (name, moment, took, ENDING_SECONDS))

    def signals_idle_and_asking(self):
        self.start(listen=False)
        self.end_by(signal.SIGINT, "while idle")
        self.start(listen=False)

        self.end_by(signal.SIGHUP, "with the exit question open", lambda: self.menu_command("w", "Pytanie"))

    def menu_command(self, letter, title):
        """F10, then the menu item's access letter; waits for the window titled `title`."""
        self.open_menu()
        self.keys(letter)
        if not self.wait_window("^%s$" % title, 10):
            raise Failure("F10 then %s showed no window titled %r" % (letter.upper(), title))


def home_untouched(session, brzmik, bus):
    """The import dialog opened and cancelled, then the program ended: the home folder it was
    given (Qt's own settings would go to ~/.config) holds nothing new."""
    driver = DesktopDriver(session, brzmik, bus, "program-home")
    home = os.path.join(session.root, "home")
    os.makedirs(home)
    driver.env["HOME"] = home
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        driver.env.pop(name, None)
    try:
        driver.start(listen=False)
        driver.menu_command("p", "Pobierz plik muzyczny MP3 i WAV")
        driver.settle()
        driver.shot("import-dialog")
        driver.keys("Escape")
        if not wait_for(lambda: not driver.visible_windows("^Pobierz plik muzyczny MP3 i WAV$"), 10):
            raise Failure("the import dialog stayed open after Esc")
        driver.end_by(signal.SIGTERM, "after the import dialog")
    finally:
        driver.stop()
    left = [os.path.relpath(os.path.join(d, f), home) for d, _, files in os.walk(home) for f in files]
    if left:
        raise Failure("the program wrote into the home folder: %r" % left)
    driver.log("the home folder is untouched after the import dialog")


def raised_from_minimized(session, brzmik, bus):
    """The main window minimized under openbox; Raise over the bus brings it back, active."""
    harness.start_window_manager(session)
    driver = DesktopDriver(session, brzmik, bus, "program-raise")
    try:
        # Under a window manager the window is mapped inside its frame: it is found as shown.
        driver.process = subprocess.Popen(driver.command(), cwd=session.root, env=driver.env,
                                          stdout=open(os.path.join(session.artifacts, "brzmik-raise.out"), "w"),
                                          stderr=subprocess.STDOUT)
        found = wait_for(lambda: driver.visible_windows("^Grajnik - "), 20, 0.05)
        if not found:
            driver.expect_alive("start under openbox")
            raise Failure("the main window was not shown within 20 s under openbox")
        driver.window = found[0]
        driver.wait_for_player()
        driver.xdo("windowminimize", "--sync", driver.window)
        if driver.visible_windows("^Grajnik - "):
            raise Failure("the main window is still shown after it was minimized")
        raised = harness.run(["dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.grajnik",
                              "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Raise"], driver.env, check=False)
        if raised.returncode != 0:
            raise Failure("Raise over the bus failed: " + raised.stderr)
        if not wait_for(lambda: driver.window in driver.visible_windows("^Grajnik - "), 5, 0.05):
            raise Failure("Raise did not bring the minimized main window back")
        if not wait_for(lambda: driver.xdo("getactivewindow", check=False).stdout.strip() == driver.window, 5, 0.05):
            raise Failure("Raise brought the main window back without making it the active window")
        driver.log("Raise brought the minimized main window back, active")
        driver.shot("raised")
        driver.end_by(signal.SIGTERM, "after Raise")
    finally:
        driver.stop()


def song_end_announced(session, brzmik, bus):
    """A short song played to its end: the player controls see it stop by itself."""
    driver = DesktopDriver(session, brzmik, bus, "program-song-end")
    for name, _ in SONGS:
        os.remove(os.path.join(driver.songs, name))
    harness.write_wav(os.path.join(driver.songs, "Krótka.wav"), 620, 1.5)
    try:
        driver.start(listen=False)
        driver.wait_for_player()
        driver.playerctl("play")
        if not wait_for(lambda: driver.playerctl("status").stdout.strip() == "Playing", 2, 0.05):
            raise Failure("playerctl play did not start the short song")
        if not wait_for(lambda: driver.playerctl("status").stdout.strip() == "Stopped", 8, 0.2):
            raise Failure("the short song ended, but the player controls still say it plays")
        driver.log("the song's own end reached the player controls")
        driver.end_by(signal.SIGTERM, "after a song ended")
    finally:
        driver.stop()


def start_bus(session):
    """The session bus that dbus-run-session gave this test; the harness's environment leaves
    the caller's bus out, so it is put back for the programs of this test."""
    bus = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
    if not bus:
        raise Failure("no session bus: run this test under dbus-run-session")
    session.env["DBUS_SESSION_BUS_ADDRESS"] = bus
    return bus


def steps(session, brzmik, drivers):
    session.start()
    bus = start_bus(session)
    drivers.append(DesktopDriver(session, brzmik, bus))
    drivers[-1].player_controls()
    drivers[-1].signals_idle_and_asking()
    home_untouched(session, brzmik, bus)
    song_end_announced(session, brzmik, bus)
    # Last: it starts a window manager, which the others' way of finding the window does not expect.
    raised_from_minimized(session, brzmik, bus)

def main():
    return harness.run_program("e2e.desktop", steps)

if __name__ == "__main__":
    sys.exit(main())
