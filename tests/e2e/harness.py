"""The pieces of the end-to-end test that do not depend on Grajnik: a private Xvfb, a private
PulseAudio daemon whose only output is a null sink, recordings of that sink's monitor, the tone
analysis, generated songs and screenshots. Standard library only."""

import argparse
import math
import os
import random
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import traceback
import wave

import xlink

RATE = 44100
# The Polish letters, small and capital, as X keysyms: the display's keyboard types them.
POLISH_KEYSYMS = [(0x1B1, 0x1A1), (0x1E6, 0x1C6), (0x1EA, 0x1CA), (0x1B3, 0x1A3), (0x1F1, 0x1D1),
                  (0x0F3, 0x0D3), (0x1B6, 0x1A6), (0x1BC, 0x1AC), (0x1BF, 0x1AF)]


class Failure(AssertionError):
    pass


def wait_for(condition, timeout, interval=0.02):
    """Polls condition() until it returns something true; returns that, or None on time-out."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def run(command, env, timeout=20, check=True):
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise Failure("%s failed (%d): %s" % (" ".join(command), result.returncode, result.stderr.strip()))
    return result


# ---------------------------------------------------------------------------------------------
# Sound: songs, recordings, analysis


def tone_samples(frequency, seconds, amplitude=0.5):
    """16-bit mono samples of a sine tone; one second is computed and repeated, which is exact
    for whole-number frequencies."""
    second = struct.pack(
        "<%dh" % RATE,
        *(int(round(32767 * amplitude * math.sin(2 * math.pi * frequency * i / RATE))) for i in range(RATE)),
    )
    whole = int(seconds)
    rest = int((seconds - whole) * RATE) * 2
    return second * whole + second[:rest]


def write_wav(path, frequency, seconds):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(tone_samples(frequency, seconds))


def write_streamed_wav(path, frequency, seconds):
    """A WAV as a recorder writing to a pipe leaves it: 0xFFFFFFFF in the RIFF and data sizes."""
    write_wav(path, frequency, seconds)
    with open(path, "r+b") as out:
        header = out.read(44)
        if header[36:40] != b"data":
            raise Failure("%s: the data chunk does not start at byte 36" % path)
        for offset in (4, 40):
            out.seek(offset)
            out.write(b"\xff\xff\xff\xff")


def write_mp3(path, frequency, seconds, scratch):
    source = os.path.join(scratch, "mp3-source-%d.wav" % frequency)
    write_wav(source, frequency, seconds)
    subprocess.run(["lame", "--quiet", "-b", "96", source, path], check=True, timeout=120)
    os.remove(source)


def read_wav(path):
    """The recording as a list of mono samples in -1..1 (channels averaged)."""
    with wave.open(path, "rb") as source:
        channels = source.getnchannels()
        width = source.getsampwidth()
        rate = source.getframerate()
        frames = source.readframes(source.getnframes())
    if width != 2:
        raise Failure("%s: %d-byte samples, expected 16-bit" % (path, width))
    values = struct.unpack("<%dh" % (len(frames) // 2), frames[: len(frames) // 2 * 2])
    if channels > 1:
        values = [sum(values[i : i + channels]) / channels for i in range(0, len(values) - channels + 1, channels)]
    return [v / 32768.0 for v in values], rate


def hann(samples):
    """The samples under a Hann window, and the window's sum (the gain to divide by)."""
    n = len(samples)
    if n < 2:
        return list(samples), float(max(n, 1))
    weights = [0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1)) for i in range(n)]
    return [x * w for x, w in zip(samples, weights)], sum(weights)


def goertzel_amplitude(windowed, window_sum, rate, frequency):
    """Amplitude (0..1) of the sine at `frequency` in Hann-windowed samples, by a Goertzel
    filter; the window lets a tone between two bins still show and keeps neighbours out."""
    coefficient = 2 * math.cos(2 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for x in windowed:
        s1, s2 = x + coefficient * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / window_sum


def rms(samples):
    return math.sqrt(sum(x * x for x in samples) / len(samples)) if samples else 0.0


class Analysis:
    def __init__(self, path, frequencies, skip=0.15):
        samples, rate = read_wav(path)
        samples = samples[int(skip * rate) :]
        self.path = path
        self.seconds = len(samples) / rate
        self.rms = rms(samples)
        windowed, window_sum = hann(samples)
        self.amplitudes = {f: goertzel_amplitude(windowed, window_sum, rate, f) for f in frequencies}

    def describe(self):
        parts = ", ".join("%d Hz %.4f" % (f, a) for f, a in sorted(self.amplitudes.items()))
        return "%s: %.2f s, rms %.4f, amplitudes %s" % (os.path.basename(self.path), self.seconds, self.rms, parts)

    def dominant(self):
        """The one candidate tone that carries the sound, or None for silence or a mixture."""
        if self.rms < 0.01:
            return None
        best = max(self.amplitudes, key=self.amplitudes.get)
        level = self.amplitudes[best]
        # A pure sine's amplitude is rms * sqrt(2); the tone must be most of the sound, and every
        # other candidate far below it.
        if level < 0.6 * self.rms * math.sqrt(2):
            return None
        if any(a > 0.1 * level for f, a in self.amplitudes.items() if f != best):
            return None
        return best

    def silent(self):
        return self.rms < 0.002


# ---------------------------------------------------------------------------------------------
# Private display and sound server


class Session:
    """Xvfb, PulseAudio with a null sink, and an environment for programs to run in them."""

    def __init__(self, artifacts):
        self.artifacts = artifacts
        os.makedirs(artifacts, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="grajnik-e2e-")
        self.runtime = os.path.join(self.root, "runtime")
        os.makedirs(os.path.join(self.runtime, "pulse"), mode=0o700)
        os.chmod(self.runtime, 0o700)
        self.processes = []
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "PULSE_SERVER", "PULSE_SINK", "QT_QPA_PLATFORM", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.root, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.shot_number = 0

    def start(self):
        self.start_display()
        self._start_pulseaudio()
        return self

    def start_display(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.artifacts, "xvfb.log"), "w"),
        )
        self.processes.append(xvfb)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise Failure("Xvfb did not start (see xvfb.log)")
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display
        with xlink.Connection(self.display) as x:
            x.add_keysyms(POLISH_KEYSYMS)

    def stop_sound_server(self):
        """Ends the PulseAudio daemon; the programs' PULSE_SERVER then names a socket no one
        answers on, as on a desktop whose sound server has not started yet."""
        self.pulse.terminate()
        try:
            self.pulse.wait(10)
        except subprocess.TimeoutExpired:
            self.pulse.kill()
            self.pulse.wait()
        if run(["pactl", "info"], self.env, check=False).returncode == 0:
            raise Failure("PulseAudio still answers after it was stopped")

    def start_sound_server(self):
        self._start_pulseaudio()

    def _start_pulseaudio(self):
        self.pulse_socket = os.path.join(self.runtime, "pulse", "native")
        script = os.path.join(self.root, "grajnik.pa")
        with open(script, "w") as out:
            out.write("load-module module-null-sink sink_name=grajnik_null rate=%d norewinds=1\n" % RATE)
            out.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n" % self.pulse_socket)
            out.write("set-default-sink grajnik_null\n")
        command = ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no", "-F", script]
        if os.geteuid() == 0:
            command.insert(1, "--system=false")
        log = open(os.path.join(self.artifacts, "pulseaudio.log"), "a")
        self.pulse = subprocess.Popen(command, env=self.env, stdout=log, stderr=log)
        self.processes.append(self.pulse)
        self.env["PULSE_SERVER"] = "unix:" + self.pulse_socket
        ready = wait_for(lambda: run(["pactl", "info"], self.env, check=False).returncode == 0, 20, 0.1)
        if not ready:
            raise Failure("PulseAudio did not start (see pulseaudio.log)")
        sinks = run(["pactl", "list", "short", "sinks"], self.env).stdout
        if "grajnik_null" not in sinks:
            raise Failure("the null sink is missing: " + sinks)

    def record(self, name, seconds):
        """Records the null sink's monitor for `seconds` into artifacts/name.wav; returns the path."""
        path = os.path.join(self.artifacts, name + ".wav")
        recorder = subprocess.Popen(
            ["parecord", "--device=grajnik_null.monitor", "--file-format=wav", "--format=s16le", "--rate=%d" % RATE,
             "--channels=1", "--latency-msec=20", path],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        )
        # Not a wait for an event: the recording lasts as long as the caller asked to listen.
        time.sleep(seconds)
        recorder.send_signal(signal.SIGINT)
        try:
            _, errors = recorder.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            recorder.kill()
            raise Failure("parecord did not stop")
        if not os.path.exists(path) or os.path.getsize(path) <= 44:
            raise Failure("parecord recorded nothing: " + errors.decode(errors="replace"))
        return path

    def screenshot(self, step):
        self.shot_number += 1
        path = os.path.join(self.artifacts, "%02d-%s.png" % (self.shot_number, step))
        run(["import", "-window", "root", path], self.env, timeout=30)
        return path

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def random_bytes(count, seed):
    generator = random.Random(seed)
    return bytes(generator.getrandbits(8) for _ in range(count))


# ---------------------------------------------------------------------------------------------
# Window manager and window geometry


def start_window_manager(session):
    """Starts openbox on the session's display and waits until it has taken the screen (it
    names its check window on the root); returns the process."""
    log = open(os.path.join(session.artifacts, "openbox.log"), "w")
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=session.env, stdout=log, stderr=log)
    session.processes.append(manager)

    def running():
        if manager.poll() is not None:
            raise Failure("openbox ended at once with code %d (see openbox.log)" % manager.returncode)
        result = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], session.env, check=False)
        return result.returncode == 0 and "window id #" in result.stdout
    if not wait_for(running, 20, 0.05):
        raise Failure("openbox did not take the screen within 20 s (see openbox.log)")
    return manager


class Rect:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    def centre(self):
        return (self.x + self.width / 2.0, self.y + self.height / 2.0)

    def __eq__(self, other):
        return (self.x, self.y, self.width, self.height) == (other.x, other.y, other.width, other.height)

    def __repr__(self):
        return "%dx%d+%d+%d" % (self.width, self.height, self.x, self.y)


def _xwininfo(env, window, *options):
    """xwininfo's fields of one window as a dict (name -> text); None if the window is gone.
    The window "root" is the root window."""
    target = ["-root"] if window == "root" else ["-id", str(window)]
    result = run(["xwininfo", *target, *options], env, check=False)
    if result.returncode != 0:
        return None
    fields = {}
    for line in result.stdout.splitlines():
        name, colon, value = line.strip().partition(":")
        if colon:
            fields.setdefault(name.strip(), value.strip())
    return fields


def client_rect(env, window):
    """The window's own area on the screen, without any frame ("Absolute upper-left")."""
    fields = _xwininfo(env, window)
    if fields is None:
        return None
    return Rect(int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))


def outer_rect(env, window):
    """The area the window takes with its frame: its ancestor that is a child of the root (the
    window manager's frame), borders included. Without a window manager that is the window."""
    current = str(window)
    for _ in range(16):
        tree = _xwininfo(env, current, "-tree")
        if tree is None:
            return None
        parent = tree["Parent window id"].split()[0]
        root = tree["Root window id"].split()[0]
        if int(parent, 16) == int(root, 16):
            fields = _xwininfo(env, current)
            if fields is None:
                return None
            border = int(fields["Border width"])
            return Rect(int(fields["Absolute upper-left X"]) - border, int(fields["Absolute upper-left Y"]) - border,
                        int(fields["Width"]) + 2 * border, int(fields["Height"]) + 2 * border)
        current = parent
    raise Failure("window %s: no ancestor below the root within 16 levels" % window)


def frame_extents(env, window):
    """The window manager's _NET_FRAME_EXTENTS of the window (left, right, top, bottom), or None
    while it has set none."""
    result = run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], env, check=False)
    _, equals, values = result.stdout.partition("=")
    if result.returncode != 0 or not equals:
        return None
    return tuple(int(v) for v in values.split(","))


def screen_rect(env):
    fields = _xwininfo(env, "root")
    if fields is None:
        raise Failure("xwininfo could not read the root window")
    return Rect(0, 0, int(fields["Width"]), int(fields["Height"]))


def run_program(name, steps):
    """The main() of an end-to-end script of one program: --brzmik and --artifacts from the
    command line, a fresh session, then steps(session, brzmik, drivers). Each driver that steps()
    starts goes into `drivers`, and is stopped whatever happens. Returns the exit code."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--brzmik", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.artifacts, ignore_errors=True)
    session = Session(args.artifacts)
    drivers = []

    def cleanup():
        for driver in drivers:
            driver.stop()

    return run_checks(session, name, args.artifacts, lambda: steps(session, args.brzmik, drivers), cleanup)


def run_checks(session, name, artifacts, checks, cleanup):
    """Runs checks() and returns the exit code: 0 when every step passed. A failure is printed
    with a screenshot of the display kept among the artifacts. cleanup(), then the session's
    stop, run whatever happened."""
    try:
        checks()
        print("%s: all steps passed; artifacts in %s" % (name, artifacts))
        return 0
    except Failure as failure:
        print("FAILED: %s" % failure, flush=True)
        try:
            session.screenshot("failure")
        except Exception:  # the display itself may be what failed
            pass
        print("artifacts in " + artifacts)
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        cleanup()
        session.stop()
