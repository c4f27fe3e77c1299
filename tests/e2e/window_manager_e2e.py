#!/usr/bin/env python3
"""The windows' places and least width under a real window manager (openbox on a private Xvfb),
measured from outside: the main window and the options window each have their outer frame
centred on the screen, and the main window's outer width, frame included, does not go below 800
pixels when it is asked to be narrower. The main window's class (WM_CLASS, read with xprop) is the
one the desktop entry names in StartupWMClass, so that a dock shows it under the entry's icon.

    window_manager_e2e.py --brzmik PATH --artifacts DIR

The frame is the window manager's window that holds the program's window (its _NET_FRAME_EXTENTS
must agree with it); the program's own area is what xwininfo reports for its window.
"""

import os
import re
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from grajnik_e2e import MAIN_TITLE, Driver  # noqa: E402
from harness import Failure, wait_for  # noqa: E402

LEAST_OUTER_WIDTH = 800
DESKTOP_ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                             "io.github.grajnik.Grajnik.desktop")
# The frame's centre may lie half a pixel off an odd difference of sizes, and a window manager
# rounds its own placement: two pixels is as close as the screen can show "centred".
CENTRE_TOLERANCE = 2.0
# How long a geometry must stay the same before it counts as the one the window settled on: the
# program moves the window once more as soon as the frame is known.
STEADY_SECONDS = 0.5


class Placement:
    """One reading of a window: its own area, its frame and the frame extents the window manager
    announces."""

    def __init__(self, env, window):
        self.client = harness.client_rect(env, window)
        self.outer = harness.outer_rect(env, window) if self.client else None
        self.extents = harness.frame_extents(env, window) if self.client else None

    def framed(self):
        return self.client is not None and self.extents is not None and self.outer != self.client

    def key(self):
        return (repr(self.client), repr(self.outer), self.extents)

    def describe(self):
        return "client %r, frame %r, _NET_FRAME_EXTENTS %s" % (self.client, self.outer, self.extents)

    def check_extents(self, what):
        left, right, top, bottom = self.extents
        expected = harness.Rect(self.client.x - left, self.client.y - top,
                                self.client.width + left + right, self.client.height + top + bottom)
        if expected != self.outer:
            raise Failure("%s: the frame window %r and the client with _NET_FRAME_EXTENTS %r disagree (%s)"
                          % (what, self.outer, expected, self.describe()))


class WindowManagerDriver(Driver):
    def __init__(self, session, brzmik):
        super().__init__(session, brzmik)
        # As in the whole suite, a sanitizer build leaves leak reports to the fuzzers: a
        # library's allocation left at exit must not turn a right placement into a failure.
        # Every other sanitizer error still ends the program with a failing code.
        self.env.setdefault("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1")
        self.screen = harness.screen_rect(session.env)

    def steady_placement(self, window, what, accept=lambda placement: True, timeout=8):
        """The window's placement once it is framed, accepted and unchanged for STEADY_SECONDS;
        on time-out a Failure that shows the last reading."""
        state = {"since": None, "last": None}

        def steady():
            placement = Placement(self.env, window)
            state["last"] = placement
            if not placement.framed() or not accept(placement):
                state["since"] = None
                return None
            now = time.monotonic()
            if state["since"] is None or state["since"][0] != placement.key():
                state["since"] = (placement.key(), now)
                return None
            return placement if now - state["since"][1] >= STEADY_SECONDS else None

        placement = wait_for(steady, timeout, 0.05)
        if not placement:
            last = state["last"]
            raise Failure("%s: no steady framed placement within %d s; last reading: %s"
                          % (what, timeout, last.describe() if last else "none"))
        placement.check_extents(what)
        return placement

    def centred(self, placement):
        x, y = placement.outer.centre()
        sx, sy = self.screen.centre()
        return abs(x - sx) <= CENTRE_TOLERANCE and abs(y - sy) <= CENTRE_TOLERANCE

    def expect_centred(self, window, what):
        # Waits for the centred placement, and for any placement at all when it does not come,
        # so that a failure shows where the window settled.
        try:
            placement = self.steady_placement(window, what, self.centred)
        except Failure:
            placement = self.steady_placement(window, what)
        x, y = placement.outer.centre()
        sx, sy = self.screen.centre()
        self.log("%s: %s; frame centre (%.1f, %.1f), screen centre (%.1f, %.1f)"
                 % (what, placement.describe(), x, y, sx, sy))
        if not self.centred(placement):
            raise Failure("%s is not centred on the %r screen by its frame: the frame's centre is (%.1f, %.1f), "
                          "%.1f and %.1f pixels off (%s)"
                          % (what, self.screen, x, y, x - sx, y - sy, placement.describe()))
        return placement

    def start_program(self):
        self.process = harness.subprocess.Popen(
            self.command(), cwd=self.s.root, env=self.env,
            stdout=open(os.path.join(self.s.artifacts, "brzmik.out"), "w"), stderr=harness.subprocess.STDOUT)
        found = wait_for(lambda: self.visible_windows("^Grajnik"), 20, 0.05)
        if not found:
            self.expect_alive("start")
            raise Failure("no window whose title begins with 'Grajnik' became visible within 20 s")
        self.window = found[0]
        title = self.window_name(self.window)
        if title != MAIN_TITLE:
            raise Failure("the main window's title is %r, expected %r" % (title, MAIN_TITLE))
        self.log("main window %s visible, title %r; screen %r" % (self.window, title, self.screen))

    def expect_entry_class(self):
        """The entry's StartupWMClass is the class of WM_CLASS (its second string)."""
        with open(DESKTOP_ENTRY, encoding="utf-8") as entry:
            named = [line.split("=", 1)[1].strip() for line in entry if line.startswith("StartupWMClass=")]
        result = harness.run(["xprop", "-id", self.window, "WM_CLASS"], self.env)
        classes = re.findall(r'"([^"]*)"', result.stdout)
        self.log("WM_CLASS %r; the desktop entry's StartupWMClass %r" % (classes, named))
        if len(classes) != 2 or named != [classes[1]]:
            raise Failure("the main window's WM_CLASS is %r; the desktop entry names StartupWMClass %r"
                          % (classes, named))

    def close_options(self, dialog):
        self.focus(dialog)
        self.keys("Escape")
        if not wait_for(lambda: not self.visible_windows("^Opcje$"), 10):
            raise Failure("the options window stayed open after Esc")

    def narrow(self, outer_width):
        """Asks for the main window to be `outer_width` pixels wide with its frame, as a user's
        drag of its edge does (through the window manager); it must end at the least width."""
        before = self.steady_placement(self.window, "main window before narrowing")
        left, right, _, _ = before.extents
        width = outer_width - left - right
        self.xdo("windowsize", self.window, str(width), str(before.client.height))
        self.log("asked for an outer width of %d (client %d, was %d)" % (outer_width, width, before.client.width))
        # The request goes through the window manager, then the program may answer with a
        # resize of its own: wait until the width has held for a while.
        after = self.steady_placement(self.window, "main window after narrowing")
        self.log("narrowed main window: %s" % after.describe())
        if after.outer.width != LEAST_OUTER_WIDTH:
            raise Failure("asked for %d pixels, the main window is %d pixels wide with its frame (%d without); "
                          "its least width is %d with the frame (%s)"
                          % (outer_width, after.outer.width, after.client.width, LEAST_OUTER_WIDTH, after.describe()))

    def run(self):
        self.start_program()
        self.expect_entry_class()
        first = self.expect_centred(self.window, "main window")
        if first.outer.width < LEAST_OUTER_WIDTH:
            raise Failure("the main window starts %d pixels wide with its frame, less than %d"
                          % (first.outer.width, LEAST_OUTER_WIDTH))
        self.shot("main-window")

        dialog = self.open_options()
        self.expect_centred(dialog, "options window")
        self.shot("options-window")
        self.close_options(dialog)

        self.narrow(LEAST_OUTER_WIDTH // 2)
        self.shot("narrowed")
        self.narrow(LEAST_OUTER_WIDTH - 1)

        self.close_and_answer("Tak")
        if wait_for(lambda: self.process.poll() is not None, 10) is None:
            raise Failure("brzmik still runs 10 s after 'Tak'")
        if self.process.returncode != 0:
            raise Failure("brzmik ended with exit code %d after 'Tak'" % self.process.returncode)
        self.log("brzmik ended with exit code 0")


def steps(session, brzmik, drivers):
    session.start_display()
    harness.start_window_manager(session)
    drivers.append(WindowManagerDriver(session, brzmik))
    drivers[-1].run()

def main():
    return harness.run_program("e2e.window_manager", steps)

if __name__ == "__main__":
    sys.exit(main())
