#!/usr/bin/env python3
"""End-to-end test of the built player: the real `brzmik` in a program folder of its own, under a
private Xvfb and a private PulseAudio daemon with a null sink, driven only from outside by real
key presses (xdotool) and checked only from outside: window titles, what comes out of the sound
server (recorded and analysed), the settings file on disk, and the process's exit code. One
run starts before the sound server does and is ended by SIGTERM.

    grajnik_e2e.py --brzmik PATH --tone-writer PATH --artifacts DIR [--harness-only]

Every step leaves a screenshot in DIR; every recording is kept there as a WAV file.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

# Keep the source tree clean of compiled helper modules.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import xlink  # noqa: E402
from harness import Failure, wait_for  # noqa: E402

MAIN_TITLE = "Grajnik - [utwory]"

# The songs: (file name, tone in Hz, song text or None). Polish letters and capitals in the
# names; WAV and MP3; with and without text files. Tones are whole numbers of Hz, far apart.
SONGS = [
    ("Ćma Nocą.wav", 440, "Ćma nocą leci,\r\nświatło ją wabi.\r\n"),
    ("Bęben.WAV", 830, None),
    ("Żółta Łódź.mp3", 620, "Żółta łódź płynie po rzece.\r\n"),
    ("Łabędź Stróż.MP3", 1050, None),
]
# A song whose text file the program may not read, and the good WAV that the damaged files are
# made from.
LOCKED_SONG = ("Zamknięty Tekst.wav", 1250)
DAMAGED_SOURCE_TONE = 1400
# A WAV as a recorder streaming to a pipe writes it (0xFFFFFFFF in both sizes), and the song of
# the run that starts before the sound server does.
STREAMED_SONG = ("Strumień Nagrany.wav", 1700)
LATE_SONG = ("Późny Dźwięk.wav", 980)
# WAVs as a dictaphone (IMA ADPCM) and a studio program (64-bit float) write them: (file name,
# tone, coding as the tone writer names it).
CODED_SONGS = [("Dyktafon Nagranie.wav", 520, "ima_adpcm"), ("Studio Mistrz.wav", 1520, "float64")]
TONES = ([tone for _, tone, _ in SONGS] + [tone for _, tone, _ in CODED_SONGS]
         + [LOCKED_SONG[1], DAMAGED_SOURCE_TONE, STREAMED_SONG[1], LATE_SONG[1]])
CODED_SECONDS = 60
TONE_WRITER = None  # --tone-writer
SONG_SECONDS = 150

SETTINGS_LINES = [
    ";--== Plik konfiguracyjny ==--",
    ";",
    "--- Katalog z utworami " + "-" * 33,
    "WybierzKatalog=utwory",
    "",
    "--- Okno z tekstem utworu " + "-" * 30,
    "CzcionkaWTP=Times New Roman",
    "RozmiarWTP=12",
    "KolorTla=8421631",
    "KolorCzcionki=0",
    "",
    "--- Lista utworów " + "-" * 38,
    "ListaUtworowPrawaStrona=T",
    "ListaUtworowSzerWys=10",
]


class Driver:
    def __init__(self, session, brzmik, folder_name="program"):
        self.s = session
        self.env = dict(session.env, SDL_AUDIODRIVER="pulseaudio")
        self.folder = os.path.join(session.root, folder_name)
        self.songs = os.path.join(self.folder, "utwory")
        os.makedirs(self.songs)
        self.exe = os.path.join(self.folder, "brzmik")
        shutil.copy2(brzmik, self.exe)
        self.process = None
        self.window = None

    # --- helpers ----------------------------------------------------------------------------

    def log(self, text):
        line = "[%6.1f s] %s" % (time.monotonic() - START, text)
        print(line, flush=True)

    def xdo(self, *args, check=True):
        return harness.run(["xdotool", *args], self.env, check=check)

    def visible_windows(self, pattern):
        result = self.xdo("search", "--onlyvisible", "--name", pattern, check=False)
        return [w for w in result.stdout.split() if w]

    def window_name(self, window):
        result = self.xdo("getwindowname", window, check=False)
        return result.stdout.rstrip("\n") if result.returncode == 0 else None

    def wait_window(self, pattern, timeout=10):
        found = wait_for(lambda: self.visible_windows(pattern), timeout, 0.05)
        return found[0] if found else None

    def titled(self, title):
        """Visible windows whose title is exactly `title` (read as UTF-8 from the window)."""
        with xlink.Connection(self.s.display) as x:
            return [w for w in self.visible_windows("") if x.window_name(int(w)) == title]

    def focus(self, window):
        self.xdo("windowfocus", "--sync", window)
        focused = self.xdo("getwindowfocus", check=False).stdout.strip()
        if focused != window:
            raise Failure("window %s did not take the keyboard focus (the focus is on %s)" % (window, focused))

    def settle(self):
        """Returns once the program has handled every key and window event sent to it so far
        (xdotool has ended, so the X server has passed its keys on). Once the program has ended
        there is nothing left to handle."""
        try:
            xlink.wait_handled(self.s.display, int(self.window))
        except TimeoutError as error:
            if self.alive():
                raise Failure(str(error))

    def keys(self, *names):
        self.xdo("key", "--delay", "60", *names)
        self.settle()

    def type_text(self, text):
        self.xdo("type", "--delay", "80", text)
        self.settle()

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def expect_alive(self, what):
        if not self.alive():
            raise Failure("%s: brzmik is gone (exit code %s)" % (what, self.process.returncode))

    def listen(self, name, seconds=1.0):
        analysis = harness.Analysis(self.s.record(name, seconds), TONES)
        self.log("  heard " + analysis.describe())
        return analysis

    def expect_tone(self, name, tone, what):
        # The first samples may still be on their way through the player's and the server's
        # buffers: listen twice before calling it a fault.
        for attempt in (1, 2):
            analysis = self.listen("%s-%d" % (name, attempt))
            if analysis.dominant() == tone:
                return
        raise Failure("%s: expected the %d Hz tone alone, heard %s" % (what, tone, analysis.describe()))

    def expect_silence(self, name, what):
        for attempt in (1, 2):
            analysis = self.listen("%s-%d" % (name, attempt), 0.8)
            if analysis.silent():
                return
        raise Failure("%s: expected silence, heard %s" % (what, analysis.describe()))

    def shot(self, step):
        self.log("  screenshot " + os.path.basename(self.s.screenshot(step)))

    def command(self):
        if os.geteuid() != 0:
            return [self.exe]
        # root reads any file whatever its permissions; without these two capabilities the
        # player meets permissions as a user's program does.
        drop = "-dac_override,-dac_read_search"
        return ["setpriv", "--inh-caps=" + drop, "--bounding-set=" + drop, self.exe]

    # --- the program's steps ----------------------------------------------------------------

    def make_songs(self):
        for name, tone, text in SONGS:
            path = os.path.join(self.songs, name)
            if name.lower().endswith(".mp3"):
                harness.write_mp3(path, tone, SONG_SECONDS, self.s.root)
            else:
                harness.write_wav(path, tone, SONG_SECONDS)
            if text is not None:
                with open(os.path.splitext(path)[0] + ".txt", "wb") as out:
                    out.write(text.encode("cp1250"))
        name, tone = LOCKED_SONG
        harness.write_wav(os.path.join(self.songs, name), tone, SONG_SECONDS)
        locked_text = os.path.join(self.songs, os.path.splitext(name)[0] + ".txt")
        with open(locked_text, "wb") as out:
            out.write("Tego tekstu nie wolno czytać.\r\n".encode("cp1250"))
        os.chmod(locked_text, 0)
        probe = subprocess.run(self.command()[:-1] + ["cat", locked_text], capture_output=True)
        if probe.returncode == 0:
            raise Failure("the locked song text can still be read by the player's user; the test cannot check that case")
        name, tone = STREAMED_SONG
        harness.write_streamed_wav(os.path.join(self.songs, name), tone, 30)
        for name, tone, coding in CODED_SONGS:
            harness.run([TONE_WRITER, coding, str(tone), str(CODED_SECONDS), os.path.join(self.songs, name)], self.env)
        self.damaged = make_damaged_songs(self.songs, self.s.root)
        self.log("songs: " + ", ".join(sorted(os.listdir(self.songs))))

    def start(self, listen=True):
        with xlink.Connection(self.s.display) as x:
            x.watch_maps()
            self.process = subprocess.Popen(self.command(), cwd=self.s.root, env=self.env,
                                            stdout=open(os.path.join(self.s.artifacts, "brzmik.out"), "w"),
                                            stderr=subprocess.STDOUT)
            mapped = x.wait_map(20, lambda w: (x.window_name(w) or "").startswith("Grajnik"))
        if not mapped:
            self.expect_alive("start")
            titles = [self.window_name(w) for w in self.visible_windows(".")]
            raise Failure("no window whose title begins with 'Grajnik' was mapped within 20 s; visible windows: %r" % titles)
        self.window = str(mapped[0])
        title = self.window_name(self.window)
        if title != MAIN_TITLE:
            raise Failure("the main window's title is %r, expected %r" % (title, MAIN_TITLE))
        self.log("main window %s mapped, title %r" % (self.window, title))
        # Start-up is over once the event loop answers: a song it started would be playing.
        self.settle()
        self.shot("started")
        if listen:
            self.expect_silence("start-silence", "right after start")

    def clear_search(self):
        # From any of the three controls that take keys, a letter moves the focus one step
        # towards the search box (text view -> list -> search box); there, Esc empties it.
        self.focus(self.window)
        self.keys("x", "x", "Escape")

    def play_by_typing(self, prefix, tone, step):
        self.clear_search()
        self.type_text(prefix)
        self.keys("Return")
        self.log("typed %r and Enter" % prefix)
        self.shot(step)
        self.expect_tone(step, tone, "after typing %r and Enter" % prefix)
        self.expect_alive(step)

    def open_menu(self):
        """F10 on the main window; returns once the command menu (a popup window) is mapped."""
        self.focus(self.window)
        with xlink.Connection(self.s.display) as x:
            x.watch_maps()
            self.xdo("key", "F10")
            if not x.wait_map(10, popup=True):
                raise Failure("F10 opened no command menu within 10 s")

    def menu_stop(self):
        # F10 opens the command menu; Stop is the third command (Refresh, Play, Stop, ...).
        self.open_menu()
        self.keys("Down", "Down", "Down", "Return")
        self.log("F10, Down x3, Enter (Stop)")

    def open_options(self):
        self.open_menu()
        self.keys("c")
        dialog = self.wait_window("^Opcje$", 10)
        if not dialog:
            raise Failure("F10 then C did not open a window titled 'Opcje'")
        self.log("options window %s open" % dialog)
        return dialog

    def options(self):
        dialog = self.open_options()
        self.settle()
        self.shot("options-open")
        self.focus(dialog)
        # The focus starts on the folder list; Tab twice reaches the font size, Tab once more the
        # check box "Lista utworów z prawej strony", then the percentage, then OK.
        self.keys("Tab", "Tab", "ctrl+a")
        self.type_text("12")
        self.keys("Tab", "space")
        self.shot("options-changed")
        self.keys("Tab", "Tab", "space")
        self.log("font size 12, list on the right, OK")
        gone = wait_for(lambda: not self.visible_windows("^Opcje$"), 10)
        if not gone:
            raise Failure("the options window stayed open after OK")
        self.shot("options-ok")
        ini = os.path.join(self.folder, "brzmik.ini")
        if not wait_for(lambda: os.path.exists(ini), 5):
            raise Failure("OK in the options wrote no brzmik.ini in %s: %s" % (self.folder, os.listdir(self.folder)))
        data = open(ini, "rb").read()
        expected = b"".join(line.encode("cp1250") + b"\r\n" for line in SETTINGS_LINES)
        if data != expected:
            got = data.decode("cp1250", errors="replace").split("\r\n")
            raise Failure("brzmik.ini differs from the 14-line layout:\n  got      %r\n  expected %r" % (got, SETTINGS_LINES))
        mode = os.stat(ini).st_mode & 0o777
        if mode != 0o400:
            raise Failure("brzmik.ini has the mode %o after the save; the owner-only 600 it had, less the write "
                          "bits, is 400" % mode)
        self.expect_no_debris("after the save")
        self.log("brzmik.ini: the 14 lines as expected, read-only, still private")

    def close_and_answer(self, answer):
        with xlink.Connection(self.s.display) as x:
            x.request_close(int(self.window))
        box = self.wait_window("^Pytanie$", 10)
        if not box:
            raise Failure("closing the main window showed no box titled 'Pytanie'")
        self.log("close asked: box 'Pytanie' %s" % box)
        self.settle()
        self.shot("close-question-" + answer)
        self.focus(box)
        self.keys("alt+" + answer[0].lower())
        self.log("answered %s" % answer)
        gone = wait_for(lambda: not self.visible_windows("^Pytanie$"), 10)
        if not gone:
            raise Failure("the box 'Pytanie' stayed open after %s" % answer)

    def leave_debris(self):
        """What a killed save and a killed import of an older version left behind, and a
        settings file only its owner may read."""
        self.debris = [os.path.join(self.folder, ".grajnik-save.AbC123"),
                       os.path.join(self.songs, ".grajnik-copy.xYz789")]
        for path in self.debris:
            with open(path, "wb") as out:
                out.write(b"x" * 4096)
        ini = os.path.join(self.folder, "brzmik.ini")
        with open(ini, "wb") as out:
            out.write(b"; prywatne\r\n")
        os.chmod(ini, 0o600)

    def expect_no_debris(self, when):
        left = [p for p in self.debris if os.path.exists(p)]
        left += [os.path.join(d, n) for d in (self.folder, self.songs) for n in os.listdir(d)
                 if n.startswith(".grajnik-") and os.path.join(d, n) not in self.debris]
        if left:
            raise Failure("%s: temporary files left: %s" % (when, left))

    def run(self):
        self.make_songs()
        self.leave_debris()
        self.start()
        self.expect_no_debris("after start")

        # A WAV song: never the first row, since the list holds the MP3 songs first.
        self.play_by_typing("bę", 830, "play-beben")
        # Then an MP3 song, typed in small letters. The list holds the MP3 files in the order of
        # their names' capitals, and a search that finds nothing selects the first row: the target
        # must not be that row, or a lost key could pass unnoticed. Both MP3 songs have Polish
        # letters in their first three.
        def capitals(name):
            return "".join(c.upper() if len(c.upper()) == 1 else c for c in name)
        listing = sorted((n for n in os.listdir(self.songs) if n.lower().endswith(".mp3")), key=capitals)
        tones = dict((n, t) for n, t, _ in SONGS)
        target = [n for n in listing[1:] if n in tones][0]
        self.play_by_typing(target[:3].lower(), tones[target], "play-mp3")

        self.menu_stop()
        self.shot("stopped")
        self.expect_silence("after-stop", "after Stop")
        self.expect_alive("after Stop")

        self.play_by_typing("stru", STREAMED_SONG[1], "play-streamed")
        self.play_by_typing("dyk", CODED_SONGS[0][1], "play-ima-adpcm")
        self.play_by_typing("stud", CODED_SONGS[1][1], "play-float64")
        self.play_by_typing("ćma", 440, "play-cma")
        self.options()
        self.expect_tone("after-options", 440, "after OK in the options (no folder change)")

        self.unreadable_song_text()
        self.damaged_songs()
        self.play_by_typing("ćma", 440, "play-cma-again")

        self.close_and_answer("Nie")
        self.expect_alive("after 'Nie'")
        if self.window_name(self.window) != MAIN_TITLE:
            raise Failure("after 'Nie' the main window is gone")
        self.shot("after-no")
        self.expect_tone("after-no", 440, "after 'Nie'")

        self.close_and_answer("Tak")
        code = wait_for(lambda: self.process.poll() is not None, 10)
        if not code and self.process.poll() is None:
            raise Failure("brzmik still runs 10 s after 'Tak'")
        if self.process.returncode != 0:
            raise Failure("brzmik ended with exit code %d after 'Tak'" % self.process.returncode)
        self.log("brzmik ended with exit code 0")
        self.shot("ended")
        self.expect_silence("after-exit", "after 'Tak'")

    def unreadable_song_text(self):
        """A song whose text file may not be read: the error is reported in a box, the song
        plays on, and Stop still works."""
        name, tone = LOCKED_SONG
        self.clear_search()
        self.type_text("zamk")
        self.keys("Return")
        self.log("typed 'zamk' and Enter (a song text without read permission)")
        error = wait_for(lambda: self.titled("Błąd"), 10, 0.1)
        if not error:
            raise Failure("playing a song whose text cannot be read showed no error box titled 'Błąd'")
        self.settle()
        self.shot("unreadable-text-error")
        self.expect_tone("unreadable-text", tone, "with the error box about the unreadable song text")
        self.focus(error[0])
        self.keys("Return")
        if not wait_for(lambda: not self.titled("Błąd"), 10, 0.1):
            raise Failure("the error box 'Błąd' did not close on Enter")
        self.menu_stop()
        self.expect_silence("unreadable-text-stop", "Stop after the unreadable song text")
        self.expect_alive("after the unreadable song text")

    def damaged_songs(self):
        """Each damaged file: Play returns promptly (the program answers a close request at
        once after it) and the program keeps running."""
        slowest = 0.0
        for prefix, description in self.damaged:
            self.clear_search()
            self.type_text(prefix)
            started = time.monotonic()
            self.keys("Return")
            with xlink.Connection(self.s.display) as x:
                x.request_close(int(self.window))
            box = self.wait_window("^Pytanie$", 10)
            answered = time.monotonic() - started
            if not box:
                self.expect_alive("damaged file " + description)
                raise Failure("after Play of the damaged file (%s) the program did not answer a close request within 10 s" % description)
            slowest = max(slowest, answered)
            self.focus(box)
            self.keys("alt+n")
            if not wait_for(lambda: not self.visible_windows("^Pytanie$"), 10):
                raise Failure("the box 'Pytanie' stayed open after 'Nie' (damaged file %s)" % description)
            self.expect_alive("damaged file " + description)
            self.log("  damaged file %s: answered after %.2f s, still running" % (description, answered))
        self.shot("after-damaged-files")
        self.log("damaged files: %d played, slowest answer %.2f s" % (len(self.damaged), slowest))

    def sound_server_starts_late(self):
        """The program starts while no sound server runs, so Play cannot open the device; once
        the server is up, the next Play is heard (the player did not settle for silence). While
        that song plays, SIGTERM ends the program, as kill and the end of a desktop session
        send it."""
        name, tone = LATE_SONG
        harness.write_wav(os.path.join(self.songs, name), tone, 60)
        self.s.stop_sound_server()
        self.log("sound server stopped")
        self.start(listen=False)
        self.clear_search()
        self.type_text("póź")
        self.keys("Return")
        self.log("typed 'póź' and Enter with no sound server")
        # keys() returned once Enter was handled: Play has tried the device and given up.
        self.shot("late-sound-no-server")
        self.expect_alive("Play with no sound server")
        self.s.start_sound_server()
        self.log("sound server started")
        self.expect_silence("late-sound-server-up", "once the sound server is up, before the next Play")
        self.play_by_typing("póź", tone, "late-sound-play")
        self.process.send_signal(signal.SIGTERM)
        self.log("SIGTERM sent while the song plays")
        if wait_for(lambda: self.process.poll() is not None, 10) is None:
            raise Failure("brzmik still runs 10 s after SIGTERM")
        # Killed by the signal, or ended by it in good order.
        if self.process.returncode not in (-signal.SIGTERM, 0):
            raise Failure("brzmik ended with exit code %d after SIGTERM" % self.process.returncode)
        self.log("brzmik ended after SIGTERM (exit code %d)" % self.process.returncode)
        self.expect_silence("after-sigterm", "after SIGTERM")

    def import_into_full_disk(self):
        """Import of a song into a songs folder on a full file system: the song does not fit and
        must leave no partial file behind; its small text file fits and is copied all the same."""
        source_dir = os.path.join(self.s.root, "zrodla")
        os.makedirs(source_dir)
        song = os.path.join(source_dir, "Duza Piosenka.wav")
        harness.write_wav(song, 700, 6)
        text = "Tekst dużej piosenki.\r\n".encode("cp1250")
        with open(os.path.join(source_dir, "Duza Piosenka.txt"), "wb") as out:
            out.write(text)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "grajnik-full", self.songs], check=True)
        self.mounted = True
        # Fill it up to about 40 KiB, which holds the text file but not the 500 KiB song.
        with open(os.path.join(self.songs, "wypelniacz.bin"), "wb") as out:
            out.write(b"\0" * (256 - 40) * 1024)
        before = sorted(os.listdir(self.songs))
        self.start()
        self.open_menu()
        self.keys("p")
        dialog = self.wait_window("^Pobierz plik muzyczny MP3 i WAV$", 10)
        if not dialog:
            raise Failure("F10 then P did not open the dialog 'Pobierz plik muzyczny MP3 i WAV'")
        self.settle()
        self.shot("import-dialog")
        self.focus(dialog)
        self.type_text(song)
        self.shot("import-typed")
        self.keys("Return")
        if not wait_for(lambda: not self.visible_windows("^Pobierz plik muzyczny MP3 i WAV$"), 1.5):
            # The first Enter may only have taken the completer's suggestion of the same path.
            self.focus(dialog)
            self.keys("Return")
        if not wait_for(lambda: not self.visible_windows("^Pobierz plik muzyczny MP3 i WAV$"), 10):
            raise Failure("the import dialog stayed open after Enter on the typed path")
        # The copy runs as the dialog closes, before the program takes its next event.
        self.settle()
        self.shot("import-done")
        self.expect_alive("import into a full file system")
        after = sorted(os.listdir(self.songs))
        new = sorted(set(after) - set(before))
        self.log("songs folder after the import: %s" % after)
        if new != ["duza piosenka.txt"]:
            raise Failure("import into a full file system: expected only 'duza piosenka.txt' to appear, "
                          "the folder gained %r (a partial song, a leftover temporary file, or no copy at all)" % new)
        if open(os.path.join(self.songs, "duza piosenka.txt"), "rb").read() != text:
            raise Failure("the imported song text differs from its source")
        self.log("import into the full file system: no partial song, the text file copied")
        self.close_and_answer("Tak")
        if wait_for(lambda: self.process.poll() is not None, 10) is None or self.process.returncode != 0:
            raise Failure("brzmik did not end with exit code 0 after 'Tak' (%s)" % self.process.poll())

    def stop(self):
        if getattr(self, "mounted", False):
            if self.alive():
                self.process.kill()
                self.process.wait()
            subprocess.run(["umount", self.songs], check=False)
        if self.alive():
            self.process.kill()
            self.process.wait()


def make_damaged_songs(songs, scratch):
    """Damaged audio files, each with a name of its own typed prefix. Returns (prefix, what)."""
    source = os.path.join(scratch, "damaged-source.wav")
    harness.write_wav(source, DAMAGED_SOURCE_TONE, 1)
    good = open(source, "rb").read()
    fields = [  # (offset, size, value, what): each field of the canonical 44-byte header
        (0, 4, b"RIFX", "RIFF id"), (4, 4, b"\xff\xff\xff\xff", "RIFF size"), (8, 4, b"WAVX", "WAVE id"),
        (12, 4, b"fmX ", "fmt id"), (16, 4, b"\xff\xff\xff\x7f", "fmt size"), (20, 2, b"\x34\x12", "format tag"),
        (22, 2, b"\x00\x00", "channel count 0"), (22, 2, b"\xff\xff", "channel count 65535"),
        (24, 4, b"\x00\x00\x00\x00", "sample rate 0"), (28, 4, b"\x00\x00\x00\x00", "byte rate 0"),
        (32, 2, b"\x00\x00", "block align 0"), (34, 2, b"\x07\x00", "bits per sample 7"),
        (36, 4, b"dXta", "data id"), (40, 4, b"\xff\xff\xff\xff", "data size"),
    ]
    files = [(b"", "wav", "empty WAV"), (b"", "mp3", "empty MP3"), (good[:30], "wav", "WAV cut in its header"),
             (good[:1000], "wav", "WAV cut in its samples"), (harness.random_bytes(50000, 1), "wav", "random bytes as WAV"),
             (harness.random_bytes(50000, 2), "mp3", "random bytes as MP3")]
    for offset, size, value, what in fields:
        files.append((good[:offset] + value + good[offset + size :], "wav", "WAV header: " + what))
    made = []
    for number, (content, extension, what) in enumerate(files, 1):
        prefix = "zepsuty %02d" % number
        with open(os.path.join(songs, "Zepsuty %02d.%s" % (number, extension)), "wb") as out:
            out.write(content)
        made.append((prefix, what))
    return made


def harness_check(session):
    """The measuring chain alone: a known tone through the null sink is found, silence is
    silence, a screenshot can be taken. Run first, so that a failure of the program's steps
    is not a failure of the harness."""
    path = os.path.join(session.root, "harness-tone.wav")
    harness.write_wav(path, 620, 3)
    player = subprocess.Popen(["paplay", path], env=session.env)
    try:
        # The sink runs once paplay's stream is connected and flowing.
        if not wait_for(lambda: "RUNNING" in harness.run(["pactl", "list", "short", "sinks"], session.env).stdout, 10):
            raise Failure("harness: the null sink did not start running for paplay within 10 s")
        tone = harness.Analysis(session.record("harness-tone", 1.0), TONES)
    finally:
        player.wait(10)
    print("harness: " + tone.describe(), flush=True)
    if tone.dominant() != 620:
        raise Failure("harness: paplay's 620 Hz tone was not found in the recording")
    quiet = harness.Analysis(session.record("harness-silence", 0.6), TONES)
    print("harness: " + quiet.describe(), flush=True)
    if not quiet.silent():
        raise Failure("harness: the null sink is not silent with nothing playing")
    session.screenshot("harness-empty-screen")


START = time.monotonic()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brzmik")
    parser.add_argument("--tone-writer")
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--harness-only", action="store_true")
    args = parser.parse_args()
    global TONE_WRITER
    TONE_WRITER = args.tone_writer
    shutil.rmtree(args.artifacts, ignore_errors=True)
    session = harness.Session(args.artifacts)
    drivers = []

    def checks():
        session.start()
        harness_check(session)
        if not args.harness_only:
            drivers.append(Driver(session, args.brzmik))
            drivers[-1].run()
            drivers.append(Driver(session, args.brzmik, "program-late-sound"))
            drivers[-1].sound_server_starts_late()
            if os.geteuid() == 0:
                drivers.append(Driver(session, args.brzmik, "program-full-disk"))
                drivers[-1].import_into_full_disk()
            else:
                print("NOT RUN: import into a full file system (mounting a small file system needs root)")

    def cleanup():
        for driver in drivers:
            driver.stop()

    return harness.run_checks(session, "e2e", args.artifacts, checks, cleanup)


if __name__ == "__main__":
    sys.exit(main())
