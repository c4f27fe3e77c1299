"""The zip's program under Wine, end to end: unpacked into a folder of its own with the
attributes the zip gives (as an extractor on Windows does), started on Xvfb with openbox, driven
by keys and checked from outside. The window and its caption; the songs folder with Polish names
listed (Enter plays the first row, heard through SDL's disk driver); the keyboard's media keys
stop, pause and play; typing the beginning of a name in the search box selects that song, and
Enter plays it and shows its text; Stop silences it and empties the text view; the import copies a
song and its text from another folder into the songs folder under lower-case names, and the list
offers it; the options' folder box offers utwory alone, not the folder of Qt's own
files; OK in the options writes the 14 lines of brzmik.ini in windows-1250 with CR LF; closing
asks the exit question, and Tak ends the program."""

import argparse
import array
import os
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import xlink  # noqa: E402
from harness import Failure, wait_for  # noqa: E402

# The attribute byte of an entry made on MS-DOS or Windows.
HIDDEN = 0x02

SONG = "Ballada o żółtej ćmie na łące"
SONG_TONE = 440
# A song found by the search: (name, tone in Hz, the letters typed). Not the first row, so a lost
# key cannot pass unnoticed (a search that finds nothing leaves the first row selected).
SEARCHED = ("Kołysanka dla Zuzi", 880, "ko")
# A song in a folder of its own, brought in by the import: (name, tone in Hz, the letters typed
# to find it in the list afterwards).
IMPORTED = ("Nowa Piosenka", 660, "now")
TONES = [SONG_TONE, SEARCHED[1], IMPORTED[1]]
IMPORT_TITLE = "Pobierz plik muzyczny MP3 i WAV"
# The text view's colours as brzmik.ini gives them by default (KolorTla=8421631, the red byte
# lowest; KolorCzcionki=0, black).
TEXT_BACKGROUND = (0xFF, 0x80, 0x80)

# (the keyboard's media key as the X server names it, whether sound comes out after it), in
# order, from a song playing. Wine's keyboard makes them VK_MEDIA_STOP and VK_MEDIA_PLAY_PAUSE.
MEDIA_KEYS = [
    ("XF86AudioStop", False),
    ("XF86AudioPlay", True),
    ("XF86AudioPlay", False),
    ("XF86AudioPlay", True),
    ("XF86AudioStop", False),
]

DEFAULT_LINES = [
    ";--== Plik konfiguracyjny ==--",
    ";",
    "--- Katalog z utworami " + "-" * 33,
    "WybierzKatalog=utwory",
    "",
    "--- Okno z tekstem utworu " + "-" * 30,
    "CzcionkaWTP=Times New Roman",
    "RozmiarWTP=8",
    "KolorTla=8421631",
    "KolorCzcionki=0",
    "",
    "--- Lista utworów " + "-" * 38,
    "ListaUtworowPrawaStrona=N",
    "ListaUtworowSzerWys=10",
]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Program:
    def __init__(self, session, zip_path, wine_run):
        self.s = session
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(session.root)
            top = archive.namelist()[0].split("/")[0]
            hidden = [i.filename for i in archive.infolist() if i.create_system == 0 and i.external_attr & HIDDEN]
        self.folder = os.path.join(session.root, top)
        self.wine_run = wine_run
        for name in hidden:
            self.wine(["attrib", "+h", windows_path(os.path.join(session.root, name.rstrip("/")))])
        songs = os.path.join(self.folder, "utwory")
        demo = [n for n in os.listdir(songs) if n.endswith(".wav")][0]
        # A second song whose name has Polish letters; it sorts before the demo, and lasts long
        # enough that nothing but a Stop ends it while the test runs.
        harness.write_wav(os.path.join(songs, SONG + ".wav"), SONG_TONE, 120)
        shutil.copy2(os.path.join(songs, demo[:-4] + ".txt"), os.path.join(songs, SONG + ".txt"))
        name, tone, _ = SEARCHED
        harness.write_wav(os.path.join(songs, name + ".wav"), tone, 60)
        with open(os.path.join(songs, name + ".txt"), "wb") as out:
            out.write("Śpij, Zuziu, śpij,\r\nksiężyc nad łąką.\r\n".encode("cp1250"))
        self.songs = songs
        self.sources = os.path.join(session.root, "zrodla")
        os.makedirs(self.sources)
        name, tone, _ = IMPORTED
        harness.write_wav(os.path.join(self.sources, name + ".wav"), tone, 60)
        with open(os.path.join(self.sources, name + ".txt"), "wb") as out:
            out.write("Nowa piosenka, nowy dzień.\r\n".encode("cp1250"))
        self.sound = os.path.join(session.root, "sound.raw")
        # The zip's own DLLs only: no cross prefix on the search path.
        self.env = dict(session.env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=windows_path(self.sound),
                        WINTC_PREFIX=os.path.join(session.root, "no-prefix"))
        self.command = [wine_run, os.path.join(self.folder, "brzmik.exe")]
        self.process = None

    def wine(self, command):
        harness.run([self.wine_run, *command], self.s.env, timeout=120)

    def xdo(self, *args, check=True):
        return harness.run(["xdotool", *args], self.env, check=check)

    def titled(self, title):
        result = self.xdo("search", "--onlyvisible", "--name", ".", check=False)
        with xlink.Connection(self.s.display) as x:
            return [w for w in result.stdout.split() if x.window_name(int(w)) == title]

    def wait_titled(self, title, timeout):
        found = wait_for(lambda: self.titled(title), timeout, 0.1)
        if not found:
            raise Failure("no window titled %r within %d s" % (title, timeout))
        return found[0]

    def keys(self, window, *names):
        self.xdo("windowactivate", "--sync", window, check=False)
        self.xdo("windowfocus", "--sync", window)
        self.xdo("key", "--delay", "80", *names)

    def sound_open(self):
        """Whether some process holds the disk driver's file open: SDL opens it with the sound
        device and closes it with the device."""
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                for fd in os.listdir("/proc/%s/fd" % pid):
                    if os.readlink("/proc/%s/fd/%s" % (pid, fd)) == self.sound:
                        return True
            except OSError:
                continue
        return False

    def playing(self):
        return self.sound_open() and self.heard_samples() > 44100

    def settle(self, window):
        """Returns once the program has handled the keys and events sent to `window` so far."""
        try:
            xlink.wait_handled(self.s.display, int(window), 20)
        except TimeoutError as error:
            raise Failure(str(error))

    def open_menu(self, window):
        """F10 on the main window; returns once the command menu (a popup window) is shown."""
        self.xdo("windowactivate", "--sync", window, check=False)
        self.xdo("windowfocus", "--sync", window)
        with xlink.Connection(self.s.display) as x:
            x.watch_maps()
            self.xdo("key", "F10")
            if not x.wait_map(20, popup=True):
                raise Failure("F10 opened no command menu within 20 s")

    def tone_now(self):
        """The candidate tone that the last half second written to the disk driver's file
        carries, or None (silence, a mixture, or too little written yet). The device is opened
        at the song's own rate and channels: 44100 Hz mono for every song here."""
        if not os.path.exists(self.sound):
            return None
        size = os.path.getsize(self.sound) // 4 * 4
        count = harness.RATE // 2
        if size < count * 4:
            return None
        with open(self.sound, "rb") as raw:
            raw.seek(size - count * 4)
            samples = array.array("f")
            samples.frombytes(raw.read(count * 4))
        level = harness.rms(samples)
        if level < 0.01:
            return None
        windowed, window_sum = harness.hann(list(samples))
        amplitudes = {f: harness.goertzel_amplitude(windowed, window_sum, harness.RATE, f) for f in TONES}
        best = max(amplitudes, key=amplitudes.get)
        # A pure sine's amplitude is rms * sqrt(2): the tone carries most of the sound, and
        # every other candidate is far below it.
        if amplitudes[best] < 0.6 * level * 2 ** 0.5:
            return None
        if any(a > 0.1 * amplitudes[best] for f, a in amplitudes.items() if f != best):
            return None
        return best

    def expect_tone(self, tone, what):
        if not wait_for(lambda: self.sound_open() and self.tone_now() == tone, 30, 0.2):
            raise Failure("%s: the %d Hz tone did not come out (now %s)" % (what, tone, self.tone_now()))

    def text_view_ink(self, window):
        """The dark pixels inside the text view's background in a capture of the main window:
        none when the view is empty; raises if no text view background is found."""
        capture = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=self.env,
                                 capture_output=True, timeout=30)
        if capture.returncode != 0:
            raise Failure("import -window %s failed: %s" % (window, capture.stderr.decode(errors="replace")))
        data = capture.stdout
        fields = data.split(maxsplit=4)
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure("the window capture is no 8-bit PPM: %r" % data[:20])
        width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
        background = bytes(TEXT_BACKGROUND)
        rows = []
        columns = []
        for y in range(height):
            line = pixels[y * width * 3 : (y + 1) * width * 3]
            first = line.find(background)
            while first >= 0 and first % 3:
                first = line.find(background, first + 1)
            if first >= 0:
                rows.append(y)
                columns.append(first // 3)
        if len(rows) < 20:
            raise Failure("no text view (its background colour %s) in the capture of the main window"
                          % (TEXT_BACKGROUND,))
        left = min(columns)
        ink = 0
        for y in range(rows[0], rows[-1] + 1):
            line = pixels[y * width * 3 : (y + 1) * width * 3]
            right = line.rfind(background) // 3
            for x in range(left, right):
                r, g, b = line[x * 3 : x * 3 + 3]
                if r + g + b < 200:
                    ink += 1
        return ink

    def heard_samples(self):
        if not os.path.exists(self.sound):
            return 0
        samples = array.array("f")
        with open(self.sound, "rb") as raw:
            data = raw.read()
        samples.frombytes(data[: len(data) // 4 * 4])
        return sum(1 for s in samples if abs(s) > 0.05)

    def run(self):
        log = open(os.path.join(self.s.artifacts, "brzmik.log"), "w")
        started = time.monotonic()
        self.process = subprocess.Popen(self.command, env=self.env, stdout=log, stderr=log, cwd=self.folder)
        self.s.processes.append(self.process)
        window = self.wait_titled("Grajnik - [utwory]", 120)
        print("window 'Grajnik - [utwory]' after %.1f s" % (time.monotonic() - started), flush=True)
        self.s.screenshot("window")

        # Enter plays the current row, the first song of the list.
        self.keys(window, "Return")
        if not wait_for(self.playing, 30, 0.2):
            raise Failure("Enter played nothing through SDL's disk driver")
        print("Enter: the tone came out", flush=True)
        self.s.screenshot("playing")

        # The keyboard's media keys: Stop stops; Play/Pause plays the current row when nothing
        # plays, pauses what plays and goes on with what is paused. With no sound coming out,
        # SDL has closed its device and with it the disk driver's file.
        for key, plays in MEDIA_KEYS:
            self.keys(window, key)
            if not wait_for(lambda: self.playing() == plays, 20, 0.1):
                raise Failure("the media key %s did not %s the sound" % (key, "start" if plays else "end"))
            print("media key %s: %s" % (key, "sound" if plays else "silent"), flush=True)

        # The search: a letter typed on the list moves the focus to the search box, Esc there
        # empties it; the beginning of a name selects the first song it begins, Enter plays it
        # and shows its text.
        name, tone, typed = SEARCHED
        self.keys(window, "x", "x", "Escape")
        self.xdo("type", "--delay", "80", typed)
        self.keys(window, "Return")
        self.settle(window)
        self.expect_tone(tone, "typed %r and Enter" % typed)
        self.s.screenshot("searched")
        if not wait_for(lambda: self.text_view_ink(window) > 0, 20, 0.2):
            raise Failure("typed %r and Enter: the text view shows no text" % typed)
        print("search: typed %r and Enter, %r plays (%d Hz) with its text shown" % (typed, name, tone), flush=True)

        # Stop, the third command of the menu (Refresh, Play, Stop, ...): the device closes and
        # the text view is emptied.
        self.open_menu(window)
        self.xdo("key", "--delay", "80", "Down", "Down", "Down", "Return")
        self.settle(window)
        if not wait_for(lambda: not self.sound_open(), 20, 0.1):
            raise Failure("Stop in the menu left the sound device open")
        if not wait_for(lambda: self.text_view_ink(window) == 0, 20, 0.2):
            raise Failure("Stop in the menu left text in the text view")
        self.s.screenshot("stopped")
        print("menu Stop: silent, the text view empty", flush=True)

        # The import: the file dialog takes the song's full path typed into its file name box;
        # the song and its text land in the songs folder under lower-case names.
        name, tone, typed = IMPORTED
        before = set(os.listdir(self.songs))
        self.open_menu(window)
        self.xdo("key", "p")
        dialog = self.wait_titled(IMPORT_TITLE, 30)
        self.settle(dialog)
        self.s.screenshot("import-dialog")
        # The dialog's file name box has the focus.
        self.xdo("windowfocus", "--sync", dialog)
        self.xdo("type", "--delay", "40", windows_path(os.path.join(self.sources, name + ".wav")))
        self.settle(dialog)
        self.s.screenshot("import-typed")
        self.xdo("key", "Return")
        if not wait_for(lambda: not self.titled(IMPORT_TITLE), 30, 0.1):
            raise Failure("the import dialog stayed open after Enter on the typed path")
        self.settle(window)
        added = sorted(set(os.listdir(self.songs)) - before)
        wanted = sorted(name.lower() + ext for ext in (".txt", ".wav"))
        if added != wanted:
            raise Failure("the import added %r to the songs folder, expected %r" % (added, wanted))
        for ext in (".wav", ".txt"):
            copied = open(os.path.join(self.songs, name.lower() + ext), "rb").read()
            if copied != open(os.path.join(self.sources, name + ext), "rb").read():
                raise Failure("the imported %s differs from its source" % (name.lower() + ext))
        self.keys(window, "x", "x", "Escape")
        self.xdo("type", "--delay", "80", typed)
        self.keys(window, "Return")
        self.expect_tone(tone, "after the import, typed %r and Enter" % typed)
        self.s.screenshot("imported-playing")
        self.keys(window, "XF86AudioStop")
        if not wait_for(lambda: not self.sound_open(), 20, 0.1):
            raise Failure("the media key Stop left the imported song playing")
        print("import: %s copied in as %s; the list offers it and it plays (%d Hz)"
              % (name, " and ".join(wanted), tone), flush=True)

        # The options, twice: the folder box (it has the focus) takes the first of the folders
        # it offers, then the last, and OK saves it (from the folder box, Tab five times reaches
        # OK). Only utwory is offered, so both times brzmik.ini holds the 14 lines as they were.
        ini = os.path.join(self.folder, "brzmik.ini")
        expected = b"".join(line.encode("cp1250") + b"\r\n" for line in DEFAULT_LINES)
        for end in ("Home", "End"):
            if os.path.exists(ini):
                os.remove(ini)
            self.open_menu(window)
            self.xdo("key", "c")
            dialog = self.wait_titled("Opcje", 20)
            self.keys(dialog, "alt+Down")
            self.xdo("key", "--delay", "80", end)
            self.s.screenshot("options-" + end.lower())
            self.xdo("key", "--delay", "80", "Return")
            self.keys(dialog, "Tab", "Tab", "Tab", "Tab", "Tab", "space")
            if not wait_for(lambda: not self.titled("Opcje") and os.path.exists(ini), 20, 0.1):
                raise Failure("OK in the options wrote no brzmik.ini: %s" % os.listdir(self.folder))
            data = open(ini, "rb").read()
            if data != expected:
                raise Failure("brzmik.ini after %s in the folder box differs:\n  got      %r\n  expected %r"
                              % (end, data, expected))
        leftovers = [n for n in os.listdir(self.folder) if n.startswith(".grajnik-")]
        if leftovers:
            raise Failure("temporary files left beside brzmik.ini: %s" % leftovers)
        print("the folder box offers utwory alone; brzmik.ini: the 14 lines in windows-1250 with CR LF", flush=True)

        # Closing asks the exit question; Tak ends the program.
        with xlink.Connection(self.s.display) as x:
            x.request_close(int(window))
        box = self.wait_titled("Pytanie", 20)
        self.s.screenshot("question")
        self.keys(box, "alt+t")
        try:
            code = self.process.wait(60)
        except subprocess.TimeoutExpired:
            raise Failure("Tak in the exit question did not end the program")
        if code != 0:
            raise Failure("brzmik.exe ended with code %d" % code)
        print("exit question answered Tak: ended with code 0", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.artifacts, ignore_errors=True)
    session = harness.Session(args.artifacts)

    def checks():
        session.start_display()
        harness.start_window_manager(session)
        Program(session, args.zip, args.wine_run).run()

    return harness.run_checks(session, "windows.wine_e2e", args.artifacts, checks, lambda: None)


if __name__ == "__main__":
    sys.exit(main())
