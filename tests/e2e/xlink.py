"""A very small X11 client over the server's local socket, Python standard library only.

It does the two things that xdotool cannot do here: close a window the way a window manager's
close box does (a WM_DELETE_WINDOW client message), and wait for a window to be mapped by
listening for MapNotify on the root window instead of polling. Only what those need of the X11
protocol is implemented; it talks to a private Xvfb that has no access control.
"""

import select
import socket
import struct
import time

_MAP_NOTIFY = 19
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
        self._events = []
        self._sequence = 0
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

    def request_close(self, window):
        """Asks the window's program to close it, as a window manager's close box does."""
        protocols = self.atom("WM_PROTOCOLS")
        delete = self.atom("WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
        self._request(struct.pack("<BBHII", 25, 0, 11, window, 0) + event)
        self._sync()

    def watch_maps(self):
        """From now on, MapNotify of every top-level window is reported to wait_map()."""
        self._request(struct.pack("<BxHII", 2, 4, self.root, _CW_EVENT_MASK) + struct.pack("<I", _EVENT_MASK_SUBSTRUCTURE_NOTIFY))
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
