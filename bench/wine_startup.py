"""Start-up of the Windows zip's brzmik.exe under Wine on a private Xvfb: the time from the
start until the main window shows its caption, with 0 and 10,000 songs in utwory/ (the
songs are empty files: the list needs only their names). Wine is not Windows: a report, no
target.
    python3 bench/wine_startup.py --zip build/windows/grajnik-*.zip --wine-run packaging/windows/wine-run.sh"""

import argparse
import os
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
import xlink  # noqa: E402


def time_start(session, zip_path, wine_run, songs):
    folder = os.path.join(session.root, "run%d" % songs)
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(folder)
        top = os.path.join(folder, archive.namelist()[0].split("/")[0])
    music = os.path.join(top, "utwory")
    if songs == 0:
        shutil.rmtree(music)
        os.makedirs(music)
    for n in range(songs):
        open(os.path.join(music, "utwór %05d.wav" % n), "wb").close()
    env = dict(session.env, SDL_AUDIODRIVER="dummy", WINTC_PREFIX=os.path.join(session.root, "no-prefix"))
    started = time.monotonic()
    process = subprocess.Popen([wine_run, os.path.join(top, "brzmik.exe")], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def shown():
        result = harness.run(["xdotool", "search", "--onlyvisible", "--name", "Grajnik"], env, check=False)
        with xlink.Connection(session.display) as x:
            return any(x.window_name(int(w)) == "Grajnik - [utwory]" for w in result.stdout.split())
    if not harness.wait_for(shown, 120, 0.02):
        raise harness.Failure("no window with %d songs" % songs)
    elapsed = time.monotonic() - started
    process.kill()
    process.wait()
    subprocess.run(["wineserver", "-k"], env=dict(env, WINEPREFIX=os.path.join(os.environ["GRAJNIK_WINE_DIR"], "prefix")))
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    session = harness.Session(os.path.join(os.environ["GRAJNIK_WINE_DIR"], "bench-artifacts"))
    try:
        session.start_display()
        for songs in (0, 10000):
            times = sorted(time_start(session, args.zip, os.path.abspath(args.wine_run), songs) for _ in range(args.runs))
            print("%6d songs: window with its caption after %.2f s (median of %d; %s)"
                  % (songs, times[len(times) // 2], args.runs, ", ".join("%.2f" % t for t in times)), flush=True)
    finally:
        session.stop()


if __name__ == "__main__":
    sys.exit(main())
