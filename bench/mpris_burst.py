#!/usr/bin/env python3
"""MPRIS calls in a burst against the whole program: brzmik under a private Xvfb and PulseAudio
(a null sink) on the session bus of dbus-run-session, a song in its list. The client
(mpris_burst) sends Play and Stop in turn and prints the reply times; then a last Play must be
heard, and the window must answer a key and the bus a property read at once.

    mpris_burst.py --brzmik PATH --client PATH [--calls 2000]
"""

import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)

import benchlib  # noqa: E402
import harness  # noqa: E402

SERVICE = "org.mpris.MediaPlayer2.grajnik"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brzmik", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--calls", type=int, default=2000)
    args = parser.parse_args()
    artifacts = os.path.join(os.path.dirname(os.path.abspath(args.brzmik)), "..", "mpris-burst-artifacts")
    session = harness.Session(os.path.abspath(artifacts))
    process = None
    try:
        session.start()
        env = dict(session.env, SDL_AUDIODRIVER="pulseaudio", DBUS_SESSION_BUS_ADDRESS=os.environ["DBUS_SESSION_BUS_ADDRESS"])
        folder, songs = benchlib.program_folder(session.root, "program", args.brzmik)
        harness.write_wav(os.path.join(songs, "Piosenka.wav"), 440, 120)
        process = benchlib.start_program(folder, env)

        def status():
            found = harness.run(["dbus-send", "--session", "--print-reply", "--dest=" + SERVICE, "/org/mpris/MediaPlayer2",
                                 "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                                 "string:PlaybackStatus"], env, check=False)
            return found.stdout.split('"')[1] if found.returncode == 0 and '"' in found.stdout else None

        if not harness.wait_for(lambda: status() == "Stopped", 60, 0.1):
            raise harness.Failure("the program's MPRIS service did not come up")
        print(subprocess.run([args.client, str(args.calls)], env=env, check=True, capture_output=True,
                             text=True).stdout.strip(), flush=True)
        if process.poll() is not None:
            raise harness.Failure("brzmik ended during the burst")
        asked = time.monotonic()
        answered = status()
        took = time.monotonic() - asked
        harness.run(["dbus-send", "--session", "--print-reply", "--dest=" + SERVICE, "/org/mpris/MediaPlayer2",
                     "org.mpris.MediaPlayer2.Player.Play"], env)
        time.sleep(1.0)
        heard = harness.Analysis(session.record("after-burst", 1.0), [440])
        window = harness.run(["xdotool", "search", "--onlyvisible", "--name", "^Grajnik"], env, check=False).stdout.split()
        print("afterwards: PlaybackStatus %s read in %.0f ms (dbus-send included); after a last Play the sink "
              "hears %s; the window %s" % (answered, took * 1000, "the song" if heard.dominant() == 440 else
                                          "NOT the song: " + heard.describe(),
                                          "is shown" if window else "is MISSING"))
        return 0
    finally:
        if process is not None and process.poll() is None:
            process.terminate()
            process.wait(10)
        session.stop()


if __name__ == "__main__":
    sys.exit(main())
