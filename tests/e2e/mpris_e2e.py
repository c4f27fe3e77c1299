#!/usr/bin/env python3
"""Pause, resume and seek from the desktop's player controls, checked from outside on the real
program under a private Xvfb, PulseAudio and session bus (run under dbus-run-session): playerctl
plays a song, pauses it (silence, the position stands still), plays it again (the sound goes on
from where it stood) and moves it (the position and the sound both move).

    mpris_e2e.py --brzmik PATH --artifacts DIR

Exits with 77 (skipped) when the program's player cannot pause yet, as its debug log says.
"""

import os
import sys
import time
import wave

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from desktop_e2e import SONGS, DesktopDriver, start_bus  # noqa: E402
from harness import Failure  # noqa: E402

# One song of two tones: the first FIRST_SECONDS of it at FIRST_TONE, the rest at SECOND_TONE.
SONG = "Dwa Tony.wav"
FIRST_TONE, SECOND_TONE = SONGS[0][1], SONGS[1][1]
FIRST_SECONDS, SECOND_SECONDS = 12, 28
SEEK_TO = 20.0
# The position read twice over a pause, and after a resume against the time that passed.
STILL = 0.02
MARGIN = 0.3
CANNOT_PAUSE = "nie jest jeszcze obsługiwane"
SKIPPED = 77


class MprisDriver(DesktopDriver):
    def __init__(self, session, brzmik, bus):
        super().__init__(session, brzmik, bus, "program-mpris")
        for name, _ in SONGS:
            os.remove(os.path.join(self.songs, name))
        with wave.open(os.path.join(self.songs, SONG), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(harness.RATE)
            out.writeframes(harness.tone_samples(FIRST_TONE, FIRST_SECONDS))
            out.writeframes(harness.tone_samples(SECOND_TONE, SECOND_SECONDS))
        # The debug log says why a command was refused.
        self.env["QT_LOGGING_RULES"] = "grajnik.debug=true"

    def position(self):
        text = self.playerctl("position").stdout.strip()
        try:
            return float(text)
        except ValueError:
            raise Failure("playerctl position gave %r, not a number of seconds" % text)

    def program_log(self):
        with open(os.path.join(self.s.artifacts, "brzmik.out"), encoding="utf-8", errors="replace") as log:
            return log.read()

    def pause_resume_seek(self):
        """Returns False when the player cannot pause yet (the case is skipped)."""
        self.start(listen=False)
        self.wait_for_player()
        self.playerctl("play")
        self.listen_for(FIRST_TONE, "playerctl play")
        self.expect_playerctl("Playing", "status")

        self.playerctl("pause")
        status = self.playerctl("status").stdout.strip()
        if status == "Playing" and CANNOT_PAUSE in self.program_log():
            self.log("SKIPPED: the player cannot pause yet (%r in its debug log)" % CANNOT_PAUSE)
            return False
        if status != "Paused":
            raise Failure("playerctl pause: the status is %r, not 'Paused'" % status)
        self.expect_silence("paused", "while paused")
        held = self.position()
        self.expect_silence("still-paused", "while still paused")
        later = self.position()
        self.log("  position while paused: %.3f s, then %.3f s" % (held, later))
        if abs(later - held) > STILL:
            raise Failure("the position moved from %.3f s to %.3f s while paused" % (held, later))
        if not 0.5 < held < FIRST_SECONDS - 5:
            raise Failure("paused at %.3f s, not within the first tone's seconds" % held)

        resumed = time.monotonic()
        self.playerctl("play")
        self.expect_playerctl("Playing", "status")
        self.listen_for(FIRST_TONE, "playerctl play after the pause")
        went_on = self.position()
        passed = time.monotonic() - resumed
        self.log("  position %.3f s, %.3f s after the resume from %.3f s" % (went_on, passed, held))
        if not held + passed - MARGIN <= went_on <= held + passed + MARGIN:
            raise Failure("resumed from %.3f s, the position is %.3f s after %.3f s: not from where it stood"
                          % (held, went_on, passed))

        moved = time.monotonic()
        self.playerctl("position", "%g" % SEEK_TO)
        self.listen_for(SECOND_TONE, "after playerctl position %g" % SEEK_TO)
        landed = self.position()
        passed = time.monotonic() - moved
        self.log("  position %.3f s, %.3f s after the move to %g s" % (landed, passed, SEEK_TO))
        if not SEEK_TO <= landed <= SEEK_TO + passed + MARGIN:
            raise Failure("moved to %g s, the position is %.3f s after %.3f s" % (SEEK_TO, landed, passed))
        self.expect_playerctl("Playing", "status")
        self.expect_alive("after the seek")
        return True


def main():
    outcome = []

    def steps(session, brzmik, drivers):
        session.start()
        bus = start_bus(session)
        drivers.append(MprisDriver(session, brzmik, bus))
        outcome.append(drivers[-1].pause_resume_seek())

    code = harness.run_program("e2e.mpris", steps)
    return SKIPPED if code == 0 and outcome == [False] else code


if __name__ == "__main__":
    sys.exit(main())
