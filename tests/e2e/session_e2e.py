#!/usr/bin/env python3
"""The end of the desktop session, on the real program under a private Xvfb and PulseAudio, with
a session manager of the test's own on libSM/libICE (session_manager.cpp):

- a log-off that lets programs ask: the exit question comes up; No refuses the log-off (the
  manager is told to cancel it) and the program and its song go on; at the next log-off Yes ends
  the program with exit code 0, its song silent;
- a forced shut-down, which lets nobody ask: the program ends at once with exit code 0, without
  a question;
- a run killed outright (SIGKILL) leaves its folder of Qt's state in the temporary folder; the
  next run removes it, and a run that ends as it should leaves nothing there.

    session_e2e.py --brzmik PATH --session-manager PATH --artifacts DIR
"""

import os
import queue
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from grajnik_e2e import Driver  # noqa: E402
from harness import Failure, wait_for  # noqa: E402

SONG = ("Alfa Tęskna.wav", 620)
MANAGER = None  # --session-manager
ENDING_SECONDS = 3.0


class SessionManager:
    """The test's session manager: commands on its input, events from its output, one a line."""

    def __init__(self, session):
        self.process = subprocess.Popen([MANAGER], env=session.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=open(os.path.join(session.artifacts, "session_manager.log"), "w"),
                                        text=True, bufsize=1)
        session.processes.append(self.process)
        self.events = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        listening = self.expect("LISTENING", 10)
        self.address = listening.split(" ", 1)[1]

    def _read(self):
        for line in self.process.stdout:
            self.events.put(line.rstrip("\n"))

    def expect(self, event, timeout=10):
        """Waits for the next event named `event`; returns its line. Events before it are kept in
        `seen`, as every event is."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.events.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise Failure("the session manager reported no %s within %d s; it reported %r"
                              % (event, timeout, self.seen))
            self.seen.append(line)
            print("  session manager: " + line, flush=True)
            if line.split(" ")[0] == event:
                return line

    def command(self, line):
        self.seen.clear()
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()


class SessionDriver(Driver):
    def __init__(self, session, brzmik, manager, folder_name):
        super().__init__(session, brzmik, folder_name)
        self.manager = manager
        # The manager takes every local client; no authentication file is read.
        self.env.update(SESSION_MANAGER=manager.address, ICEAUTHORITY=os.path.join(session.root, "no-iceauthority"))
        harness.write_wav(os.path.join(self.songs, SONG[0]), SONG[1], 60)

    def start_playing(self):
        self.start(listen=False)
        self.manager.expect("REGISTERED")
        self.play_by_typing("alfa", SONG[1], "playing")

    def log_off(self, answer):
        self.manager.command("logoff")
        self.manager.expect("INTERACT_REQUEST")
        box = self.wait_window("^Pytanie$", 10)
        if not box:
            raise Failure("the log-off showed no box titled 'Pytanie'")
        self.shot("log-off-question-" + answer)
        self.focus(box)
        self.keys("alt+" + answer[0].lower())
        self.log("log-off asked: answered %s" % answer)

    def expect_end(self, what):
        ended = wait_for(lambda: self.process.poll() is not None, ENDING_SECONDS, 0.02)
        if ended is None:
            raise Failure("%s: brzmik still runs %.0f s later" % (what, ENDING_SECONDS))
        if self.process.returncode != 0:
            raise Failure("%s: exit code %d, expected 0" % (what, self.process.returncode))
        self.log("%s: ended with exit code 0" % what)


def log_off_no_then_yes(session, brzmik, manager, drivers):
    driver = SessionDriver(session, brzmik, manager, "program-log-off")
    drivers.append(driver)
    driver.start_playing()

    driver.log_off("Nie")
    done = manager.expect("INTERACT_DONE")
    if done != "INTERACT_DONE 1":
        raise Failure("No at the log-off's question did not cancel the log-off: %r" % manager.seen)
    manager.expect("SAVE_DONE")
    if not wait_for(lambda: not driver.visible_windows("^Pytanie$"), 10):
        raise Failure("the box 'Pytanie' stayed open after No")
    driver.expect_alive("after No at the log-off")
    driver.expect_tone("after-no", SONG[1], "the song after No at the log-off")
    if driver.window not in driver.visible_windows("^Grajnik - "):
        raise Failure("the main window is gone after No at the log-off")
    driver.log("No refused the log-off; the program and its song go on")

    driver.log_off("Tak")
    driver.expect_end("Yes at the log-off")
    if manager.expect("INTERACT_DONE") != "INTERACT_DONE 0" or manager.expect("SAVE_DONE") != "SAVE_DONE 1":
        raise Failure("Yes at the log-off did not let the log-off go on: %r" % manager.seen)
    manager.expect("CLOSED")
    driver.expect_silence("after-yes", "after Yes at the log-off")


def forced_shut_down(session, brzmik, manager, drivers):
    driver = SessionDriver(session, brzmik, manager, "program-forced")
    drivers.append(driver)
    driver.start_playing()
    manager.command("forced")
    if manager.expect("SAVE_DONE") != "SAVE_DONE 1":
        raise Failure("the program did not agree to a forced shut-down: %r" % manager.seen)
    driver.expect_end("a forced shut-down")
    manager.expect("CLOSED")
    if "INTERACT_REQUEST" in manager.seen:
        raise Failure("the program asked to interact at a forced shut-down: %r" % manager.seen)
    driver.expect_silence("after-forced", "after a forced shut-down")


def no_debris_after_a_kill(session, brzmik, manager, drivers):
    temp = os.path.join(session.root, "tmp")
    os.makedirs(temp)

    def state_folders():
        return sorted(name for name in os.listdir(temp) if name.startswith("grajnik-qt-"))
    driver = SessionDriver(session, brzmik, manager, "program-killed")
    drivers.append(driver)
    driver.env["TMPDIR"] = temp
    driver.start(listen=False)
    killed = state_folders()
    driver.process.kill()
    driver.process.wait()
    if len(killed) != 1 or state_folders() != killed:
        raise Failure("a killed run should leave its one state folder behind; before the kill %r, after %r"
                      % (killed, state_folders()))
    driver.start(listen=False)
    now = state_folders()
    if killed[0] in now or len(now) != 1:
        raise Failure("the next run did not remove the killed run's %s: %r" % (killed[0], now))
    driver.process.terminate()
    if wait_for(lambda: driver.process.poll() is not None, 10) is None or driver.process.returncode != 0:
        raise Failure("SIGTERM did not end the run cleanly (exit code %s)" % driver.process.returncode)
    if state_folders():
        raise Failure("a run that ended cleanly left %r" % state_folders())
    driver.log("a killed run's state folder is removed by the next run; a clean end leaves none")


def steps(session, brzmik, drivers):
    session.start()
    manager = SessionManager(session)
    log_off_no_then_yes(session, brzmik, manager, drivers)
    forced_shut_down(session, brzmik, manager, drivers)
    no_debris_after_a_kill(session, brzmik, manager, drivers)


def main():
    global MANAGER
    # The manager's path is this script's own argument; the rest are those of every e2e script.
    arguments = sys.argv[1:]
    if "--session-manager" not in arguments[:-1]:
        print("usage: session_e2e.py --brzmik PATH --session-manager PATH --artifacts DIR")
        return 2
    at = arguments.index("--session-manager")
    MANAGER = arguments[at + 1]
    sys.argv[1:] = arguments[:at] + arguments[at + 2:]
    return harness.run_program("e2e.session", steps)


if __name__ == "__main__":
    sys.exit(main())
