#!/usr/bin/env python3
"""The player's position against what is heard: position_bench under a private PulseAudio with a
null sink (and Xvfb, which the session brings), once on a 3-minute WAV and once on the same song
encoded as an MP3 by lame.

    position.py --bench PATH
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    args = parser.parse_args()
    bench = os.path.abspath(args.bench)
    artifacts = os.path.join(os.path.dirname(bench), "..", "position-artifacts")
    session = harness.Session(os.path.abspath(artifacts))
    try:
        session.start()
        env = dict(session.env, SDL_AUDIODRIVER="pulseaudio")
        wav = os.path.join(session.root, "piosenka.wav")
        mp3 = os.path.join(session.root, "piosenka.mp3")
        subprocess.run([bench, "song", wav, "180"], check=True)
        subprocess.run(["lame", "--silent", "-b", "192", wav, mp3], check=True)
        for song in (wav, mp3):
            out = os.path.join(session.root, os.path.basename(song) + ".out")
            os.makedirs(out)
            print("%s (3 minutes):" % os.path.basename(song), flush=True)
            subprocess.run([bench, song, out], env=env, check=True)
            shutil.copy(os.path.join(out, "gaps.txt"), os.path.join(artifacts, os.path.basename(song) + ".gaps.txt"))
        return 0
    finally:
        session.stop()


if __name__ == "__main__":
    sys.exit(main())
