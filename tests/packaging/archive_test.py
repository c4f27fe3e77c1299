#!/usr/bin/env python3
"""The portable archive as a user gets it: made by CPack from the build, unpacked into a fresh
folder elsewhere, its program started from there under a private Xvfb and PulseAudio; the demo song
must be listed and play on Enter, and the program must end cleanly.

    archive_test.py --cpack-config BUILD/CPackConfig.cmake --archive-name NAME.tar.gz --artifacts DIR
"""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
import xlink  # noqa: E402
from harness import Failure, wait_for  # noqa: E402

MAIN_TITLE = "Grajnik - [utwory]"
DEMO_NOTES = [392.0, 440.0, 493.88, 523.25, 587.33]
# Tones far from the tune's: the tune must be louder there than here.
FOREIGN = [1000.0, 1500.0, 2500.0]
# The desktop entry, the metainfo and the icon are named after the program's reverse-DNS id.
APP_ID = "io.github.grajnik.Grajnik"
FOLDER_FILES = ["brzmik", "CZYTAJ.txt", APP_ID + ".desktop", APP_ID + ".metainfo.xml", APP_ID + ".svg", "menu-entry.sh",
                "utwory/Wesoła nuta.txt", "utwory/Wesoła nuta.wav"]


def make_archive(cpack_config, name, out):
    result = subprocess.run(["cpack", "--config", cpack_config, "-B", out], capture_output=True, text=True, timeout=240)
    if result.returncode != 0:
        raise Failure("cpack failed:\n" + result.stdout + result.stderr)
    archives = [f for f in os.listdir(out) if f.endswith(".tar.gz")]
    if archives != [name]:
        raise Failure("cpack made %r, expected [%r]" % (archives, name))
    return os.path.join(out, name)


def unpack(archive, into):
    with tarfile.open(archive) as tar:
        members = tar.getmembers()
        tops = {m.name.split("/")[0] for m in members}
        expected_top = os.path.basename(archive)[: -len(".tar.gz")]
        if tops != {expected_top}:
            raise Failure("the archive should hold the one folder %s, it holds %r" % (expected_top, sorted(tops)))
        for member in members:
            if member.name.startswith("/") or ".." in member.name.split("/") or not (member.isfile() or member.isdir()):
                raise Failure("unexpected archive member %r" % member.name)
        tar.extractall(into)
    folder = os.path.join(into, expected_top)
    listed = sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, fs in os.walk(folder) for f in fs)
    if listed != sorted(FOLDER_FILES):
        raise Failure("the program folder holds %r, expected %r" % (listed, sorted(FOLDER_FILES)))
    for program in ("brzmik", "menu-entry.sh"):
        if not os.stat(os.path.join(folder, program)).st_mode & stat.S_IXUSR:
            raise Failure(program + " is not executable")
    text = open(os.path.join(folder, "CZYTAJ.txt"), encoding="utf-8").read()
    for needed in ("utwory", "menu-entry.sh", "brzmik.ini"):
        if needed not in text:
            raise Failure("CZYTAJ.txt does not mention %s" % needed)
    return folder


def play_demo(session, folder):
    env = dict(session.env, SDL_AUDIODRIVER="pulseaudio")

    def xdo(*args, check=True):
        return harness.run(["xdotool", *args], env, check=check)

    def listen(name, seconds):
        analysis = harness.Analysis(session.record(name, seconds), DEMO_NOTES + FOREIGN)
        print("  heard " + analysis.describe(), flush=True)
        return analysis

    # Started from another folder, as a menu entry would start it.
    with xlink.Connection(session.display) as x:
        x.watch_maps()
        process = subprocess.Popen([os.path.join(folder, "brzmik")], cwd=session.root, env=env,
                                   stdout=open(os.path.join(session.artifacts, "brzmik.out"), "w"),
                                   stderr=subprocess.STDOUT)
        mapped = x.wait_map(30, lambda w: (x.window_name(w) or "").startswith("Grajnik"))
        title = x.window_name(mapped[0]) if mapped else None
    try:
        if not mapped:
            raise Failure("no Grajnik window within 30 s (exit code %s)" % process.poll())
        window = str(mapped[0])
        if title != MAIN_TITLE:
            raise Failure("the window's title is %r, expected %r" % (title, MAIN_TITLE))
        # Start-up is over once the event loop answers: a song it started would be playing.
        xlink.wait_handled(session.display, int(window))
        session.screenshot("started")
        if not listen("before-enter", 0.6).silent():
            raise Failure("sound before any song was played")
        xdo("windowfocus", "--sync", window)
        # The list has the focus at start; Enter plays its current row, which can only be the demo
        # song, the one file in the songs folder: an empty list would play nothing.
        xdo("key", "Return")
        playing = listen("after-enter", 1.0)
        session.screenshot("playing")
        loudest = max(playing.amplitudes, key=playing.amplitudes.get)
        if playing.rms < 0.01 or loudest not in DEMO_NOTES:
            raise Failure("after Enter in the list the demo tune was not heard: " + playing.describe())
        with xlink.Connection(session.display) as x:
            x.request_close(int(window))
        box = wait_for(lambda: harness.run(["xdotool", "search", "--onlyvisible", "--name", "^Pytanie$"], env,
                                           check=False).stdout.split(), 10, 0.05)
        if not box:
            raise Failure("closing the window asked no question")
        xdo("windowfocus", "--sync", box[0])
        xdo("key", "alt+t")
        if wait_for(lambda: process.poll() is not None, 10) is None:
            raise Failure("brzmik still runs after 'Tak'")
        if process.returncode != 0:
            raise Failure("brzmik ended with exit code %d" % process.returncode)
        if not os.path.isfile(os.path.join(folder, "utwory", "Wesoła nuta.wav")):
            raise Failure("the demo song is gone from the program folder")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack-config", required=True)
    parser.add_argument("--archive-name", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.artifacts, ignore_errors=True)
    session = harness.Session(args.artifacts)
    scratch = tempfile.mkdtemp(prefix="grajnik-archive-")
    try:
        archive = make_archive(args.cpack_config, args.archive_name, os.path.join(scratch, "out"))
        folder = unpack(archive, os.path.join(scratch, "gdzie indziej"))
        print("unpacked %s into %s" % (os.path.basename(archive), folder), flush=True)
        session.start()
        play_demo(session, folder)
        print("archive: unpacked, listed and played the demo song, ended cleanly")
        return 0
    except Failure as failure:
        print("FAILED: %s" % failure, flush=True)
        try:
            session.screenshot("failure")
        except Exception:
            pass
        print("artifacts in " + args.artifacts)
        return 1
    finally:
        session.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
