#!/usr/bin/env python3
"""The player under a Wayland compositor (weston's headless back end, no X server at all), run
under dbus-run-session with a private PulseAudio: it starts, the compositor maps its main window
with the list's caption and the desktop entry's name as its app id, it plays the first song when
the desktop's player controls ask (heard), and SIGTERM ends it within a second with exit code 0.

    wayland_e2e.py --brzmik PATH --artifacts DIR
"""

import os
import re
import signal
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from desktop_e2e import SONGS, DesktopDriver, start_bus  # noqa: E402
from grajnik_e2e import MAIN_TITLE  # noqa: E402
from harness import Failure, wait_for  # noqa: E402

SOCKET = "grajnik-wayland"
APP_ID = "io.github.grajnik.Grajnik"


def start_weston(session):
    env = dict(session.env)
    env.pop("DISPLAY", None)
    log = os.path.join(session.artifacts, "weston.log")
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=" + SOCKET, "--idle-time=0",
                               "--width=1280", "--height=800", "--log=" + log],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    session.processes.append(weston)
    if not wait_for(lambda: os.path.exists(os.path.join(session.runtime, SOCKET)), 20, 0.05):
        raise Failure("weston did not open its socket (see weston.log)")


class WaylandDriver(DesktopDriver):
    def __init__(self, session, brzmik, bus):
        super().__init__(session, brzmik, bus, "program-wayland")
        self.env.pop("DISPLAY", None)
        # The client's side of the protocol goes to the log: the window's title and its first
        # picture, as the compositor was told them.
        self.env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY=SOCKET, WAYLAND_DEBUG="client")
        self.protocol = os.path.join(session.artifacts, "brzmik-wayland.log")
        # The Wayland client library and PulseAudio's keep some memory to the end of the
        # process; leaks are the fuzzers' business, as in the whole suite (scripts/test.sh).
        self.env.setdefault("ASAN_OPTIONS", "detect_leaks=0")

    def shot(self, step):
        pass  # no X server to take a picture from

    def start(self, listen=False):
        self.process = subprocess.Popen(self.command(), cwd=self.s.root, env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=open(self.protocol, "w"))
        self.wait_for_player(20)
        shown = wait_for(self.window_shown, 10, 0.1)
        if not shown:
            raise Failure("no toplevel titled %r with the app id %r and a picture of its own reached the compositor"
                          % (MAIN_TITLE, APP_ID))
        self.log("main window shown under Wayland: %s" % shown)

    def window_shown(self):
        with open(self.protocol, errors="replace") as log:
            text = log.read()
        titled = re.search(r"-> (xdg_toplevel@\d+)\.set_title\(\"%s\"\)" % re.escape(MAIN_TITLE), text)
        # The compositor finds the window's icon and name by its app id: the desktop entry's name.
        named = titled and re.search(r"-> %s\.set_app_id\(\"%s\"\)" % (titled.group(1), re.escape(APP_ID)), text)
        configured = titled and re.search(r"(xdg_toplevel@\d+)\.configure\(", text)
        drawn = re.search(r"-> wl_surface@\d+\.attach\(wl_buffer@\d+", text)
        return titled and named and configured and drawn and titled.group(1)

    def smoke(self):
        self.start()
        self.expect_playerctl("Stopped", "status")
        self.playerctl("play")
        self.listen_for(SONGS[0][1], "playerctl play under Wayland")
        self.expect_playerctl("Playing", "status")
        self.end_by(signal.SIGTERM, "while playing under Wayland")
        self.expect_silence("after-sigterm", "after SIGTERM")


def steps(session, brzmik, drivers):
    session.start_sound_server()
    bus = start_bus(session)
    start_weston(session)
    drivers.append(WaylandDriver(session, brzmik, bus))
    drivers[-1].smoke()

def main():
    return harness.run_program("e2e.wayland", steps)

if __name__ == "__main__":
    sys.exit(main())
