"""A very small X11 client over the server's local socket, Python standard library only.

It does the things that xdotool cannot do here: close a window the way a window manager's
close box does (a WM_DELETE_WINDOW client message), wait for a window to be mapped by listening
for MapNotify on the root window instead of polling, and ping a window's program as a window
manager does (_NET_WM_PING) to learn that it has handled every event sent to it before. Only what those need of the X11
protocol is implemented; it talks to a private Xvfb that has no access control.
"""

import select
import socket
import struct
import time

_DESTROY_NOTIFY = 17
_MAP_NOTIFY = 19
_CLIENT_MESSAGE = 33
_EVENT_MASK_STRUCTURE_NOTIFY = 0x00020000
_EVENT_MASK_SUBSTRUCTURE_NOTIFY = 0x00080000
_CW_EVENT_MASK = 0x00000800


def _pad(length):
    return (4 - length % 4) % 4


class XError(RuntimeError):
    pass


class Connection:
    def __init__(self, display):
        number = display.lstrip(":").split(".")[0]
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.connect("/tmp/.X11-unix/X" + number)
        self._sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._read(8)
        if head[0] != 1:
            reason = self._read(struct.unpack_from("<H", head, 6)[0] * 4)[: head[1]]
            raise XError("X server refused the connection: " + reason.decode(errors="replace"))
        body = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        vendor_length = struct.unpack_from("<H", body, 16)[0]
        formats = body[21]
        screen = 32 + vendor_length + _pad(vendor_length) + 8 * formats
        self.root = struct.unpack_from("<I", body, screen)[0]
        self.keycodes = (body[26], body[27])
        self._events = []
        self._errors = set()
        self._sequence = 0
        self._pings = 0
        self._atoms = {}

    def close(self):
        self._sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _read(self, count, deadline=None):
        data = b""
        while len(data) < count:
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([self._sock], [], [], left)[0]:
                    raise TimeoutError("no answer from the X server")
            chunk = self._sock.recv(count - len(data))
            if not chunk:
                raise XError("the X server closed the connection")
            data += chunk
        return data

    def _request(self, data):
        self._sock.sendall(data)
        self._sequence = (self._sequence + 1) & 0xFFFF
        return self._sequence

    def _next_packet(self, deadline=None):
        packet = self._read(32, deadline)
        if packet[0] == 1:
            packet += self._read(struct.unpack_from("<I", packet, 4)[0] * 4, deadline)
        return packet

    def _reply(self, sequence):
        while True:
            packet = self._next_packet(time.monotonic() + 10)
            code = packet[0]
            if code == 0 and struct.unpack_from("<H", packet, 2)[0] == sequence:
                raise XError("X error %d for request %d" % (packet[1], sequence))
            if code == 0:
                self._errors.add(struct.unpack_from("<H", packet, 2)[0])
            if code == 1 and struct.unpack_from("<H", packet, 2)[0] == sequence:
                return packet
            if code > 1:
                self._events.append((packet, time.monotonic()))

    def _sync(self):
        # GetInputFocus has a reply: once it arrives, every earlier request has been handled.
        self._reply(self._request(struct.pack("<BxH", 43, 1)))

    def atom(self, name):
        if name not in self._atoms:
            raw = name.encode()
            request = struct.pack("<BBHHxx", 16, 0, 2 + (len(raw) + _pad(len(raw))) // 4, len(raw))
            reply = self._reply(self._request(request + raw + b"\0" * _pad(len(raw))))
            self._atoms[name] = struct.unpack_from("<I", reply, 8)[0]
        return self._atoms[name]

    def window_name(self, window):
        """The window's _NET_WM_NAME (UTF-8), or its WM_NAME; None when the window is gone."""
        for prop in ("_NET_WM_NAME", "WM_NAME"):
            request = struct.pack("<BBHIIIII", 20, 0, 6, window, self.atom(prop), 0, 0, 1024)
            try:
                reply = self._reply(self._request(request))
            except XError:
                return None
            length = struct.unpack_from("<I", reply, 16)[0]
            if struct.unpack_from("<I", reply, 8)[0] != 0:
                return reply[32 : 32 + length].decode("utf-8", errors="replace")
        return ""

    def add_keysyms(self, pairs):
        """Binds each (keysym, shifted keysym) to a keycode that has none yet, so that xdotool
        finds the letter in the keyboard map. Otherwise it binds a spare keycode just for one key
        press and unbinds it at once, and a program that reads the new map a moment late reads the
        old one and loses the letter."""
        first, last = self.keycodes
        reply = self._reply(self._request(struct.pack("<BxHBBxx", 101, 2, first, last - first + 1)))
        width = reply[1]
        symbols = struct.unpack_from("<%dI" % ((len(reply) - 32) // 4), reply, 32)
        free = [first + i for i in range(last - first + 1) if not any(symbols[i * width : (i + 1) * width])]
        if len(free) < len(pairs):
            raise XError("only %d free keycodes for %d letters" % (len(free), len(pairs)))
        for keycode, pair in zip(free, pairs):
            row = list(pair) + [0] * (width - len(pair))
            self._request(struct.pack("<BBHBBxx", 100, 1, 2 + width, keycode, width) + struct.pack("<%dI" % width, *row))
        self._sync()

    def request_close(self, window):
        """Asks the window's program to close it, as a window manager's close box does."""
        protocols = self.atom("WM_PROTOCOLS")
        delete = self.atom("WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
        self._request(struct.pack("<BBHII", 25, 0, 11, window, 0) + event)
        self._sync()

    def ping(self, window, timeout):
        """Sends the window's program a _NET_WM_PING and waits for its answer on the root window.
        Qt answers it from its event loop, after the events that came before it. Returns True on
        the answer, False when the window is (or goes) away; raises TimeoutError on no answer."""
        # Qt sends its answer to the root's StructureNotify selectors; SubstructureNotify brings
        # the window's DestroyNotify.
        self._select_root(_EVENT_MASK_STRUCTURE_NOTIFY | _EVENT_MASK_SUBSTRUCTURE_NOTIFY)
        self._pings += 1
        ping = self.atom("_NET_WM_PING")
        answer = (ping, self._pings, window)
        event = struct.pack("<BBHII5I", _CLIENT_MESSAGE, 32, 0, window, self.atom("WM_PROTOCOLS"), *answer, 0, 0)
        sent = self._request(struct.pack("<BBHII", 25, 0, 11, window, 0) + event)
        self._sync()
        if sent in self._errors:  # BadWindow: the window is gone already
            return False
        deadline = time.monotonic() + timeout
        while True:
            while self._events:
                packet, _ = self._events.pop(0)
                code = packet[0] & 0x7F
                if code == _DESTROY_NOTIFY and struct.unpack_from("<I", packet, 8)[0] == window:
                    return False
                if code == _CLIENT_MESSAGE and struct.unpack_from("<3I", packet, 12) == answer:
                    return True
            try:
                packet = self._next_packet(deadline)
            except TimeoutError:
                raise TimeoutError("window 0x%x: its program did not answer a ping within %g s" % (window, timeout))
            if packet[0] > 1:
                self._events.append((packet, time.monotonic()))

    def watch_maps(self):
        """From now on, MapNotify of every top-level window is reported to wait_map()."""
        self._select_root(_EVENT_MASK_SUBSTRUCTURE_NOTIFY)

    def _select_root(self, mask):
        self._request(struct.pack("<BxHII", 2, 4, self.root, _CW_EVENT_MASK) + struct.pack("<I", mask))
        self._sync()

    def wait_map(self, timeout, accept=lambda window: True, popup=False):
        """Waits for a top-level, not override-redirect window (with `popup`, an override-redirect
        one: a menu) to be mapped for which accept() holds; returns (window, monotonic time of the
        event's arrival) or None on time-out."""
        deadline = time.monotonic() + timeout
        while True:
            while self._events:
                packet, arrived = self._events.pop(0)
                if packet[0] & 0x7F == _MAP_NOTIFY and bool(packet[12]) == popup:
                    window = struct.unpack_from("<I", packet, 8)[0]
                    if accept(window):
                        return window, arrived
            try:
                packet = self._next_packet(deadline)
            except TimeoutError:
                return None
            if packet[0] > 1:
                self._events.append((packet, time.monotonic()))


def wait_handled(display, window, timeout=10):
    """Returns once the program of `window` has handled every event sent to it so far (keys
    pressed, its window shown and exposed): True, or False if the window is gone. Two pings: Qt
    answers the first while it reads its events, and may still hold the ones before it in its
    own queue; it reads the second only once it has delivered those."""
    with Connection(display) as x:
        return x.ping(window, timeout) and x.ping(window, timeout)
