"""A small WebSocket client (RFC 6455) for the tests, and the frame codec it shares with the test
LAN's own echo server."""

import base64
import hashlib
import os
import socket
import struct
import threading
from dataclasses import dataclass

ACCEPT_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

CONTINUATION, TEXT, BINARY, CLOSE, PING, PONG = 0x0, 0x1, 0x2, 0x8, 0x9, 0xA
MAX_HEADER_BYTES = 16384


class ProtocolError(Exception):
    pass


def accept_key(key):
    """The Sec-WebSocket-Accept value that answers a Sec-WebSocket-Key."""
    digest = hashlib.sha1((key + ACCEPT_GUID).encode("ascii")).digest()
    return base64.b64encode(digest).decode("ascii")


def encode_frame(opcode, payload, masked, fin=True):
    """One frame; client frames are masked, server frames are not."""
    head = bytes([(0x80 if fin else 0) | opcode])
    mask_bit = 0x80 if masked else 0
    size = len(payload)
    if size < 126:
        head += bytes([mask_bit | size])
    elif size < 1 << 16:
        head += bytes([mask_bit | 126]) + struct.pack("!H", size)
    else:
        head += bytes([mask_bit | 127]) + struct.pack("!Q", size)
    if not masked:
        return head + payload
    mask = os.urandom(4)
    return head + mask + _apply_mask(mask, payload)


def _apply_mask(mask, data):
    size = len(data)
    repeated = (mask * (size // 4 + 1))[:size]
    return (int.from_bytes(data, "big") ^ int.from_bytes(repeated, "big")).to_bytes(size, "big")


@dataclass(frozen=True)
class Frame:
    fin: bool
    opcode: int
    payload: bytes
    masked: bool


class FrameReader:
    """Cuts a byte stream into frames; payloads come unmasked."""

    def __init__(self):
        self._buffer = bytearray()

    def feed(self, data):
        self._buffer += data
        frames = []
        while (frame := self._take()) is not None:
            frames.append(frame)
        return frames

    def _take(self):
        buffer = self._buffer
        if len(buffer) < 2:
            return None
        masked = bool(buffer[1] & 0x80)
        size = buffer[1] & 0x7F
        offset = 2
        if size == 126:
            if len(buffer) < 4:
                return None
            size, offset = struct.unpack("!H", buffer[2:4])[0], 4
        elif size == 127:
            if len(buffer) < 10:
                return None
            size, offset = struct.unpack("!Q", buffer[2:10])[0], 10
        mask_end = offset + (4 if masked else 0)
        end = mask_end + size
        if len(buffer) < end:
            return None
        payload = bytes(buffer[mask_end:end])
        if masked:
            payload = _apply_mask(bytes(buffer[offset:mask_end]), payload)
        frame = Frame(bool(buffer[0] & 0x80), buffer[0] & 0x0F, payload, masked)
        del buffer[:end]
        return frame


def read_http_head(sock):
    """Reads up to the blank line that ends an HTTP head; returns the head and what followed."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            raise ProtocolError("connection closed during the handshake")
        data += chunk
        if len(data) > MAX_HEADER_BYTES:
            raise ProtocolError("HTTP head too long")
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def parse_http_head(head):
    """The first line and the header fields (names in lower case) of an HTTP head."""
    first, *lines = head.split("\r\n")
    fields = {}
    for line in lines:
        name, _, value = line.partition(":")
        fields[name.strip().lower()] = value.strip()
    return first, fields


class WebSocket:
    """A client connection. Data messages come out of receive(); pings are answered with pongs
    and a close from the server is answered once."""

    def __init__(self, sock, host, port, path="/", timeout=5.0, origin=None):
        self.sock = sock
        self.peer = host
        self._send_lock = threading.Lock()
        self._reader = FrameReader()
        self._fragments = []
        self._fragment_opcode = None
        self.closed = False
        sock.settimeout(timeout)
        sock.connect((host, port))
        rest = self._handshake(host, port, path, origin)
        self._pending = self._messages_of(self._reader.feed(rest))

    def _handshake(self, host, port, path, origin):
        key = base64.b64encode(os.urandom(16)).decode("ascii")
        request = (
            f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
            f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
        )
        if origin is not None:  # as a browser sends it; native clients send none
            request += f"Origin: {origin}\r\n"
        request += "\r\n"
        self.sock.sendall(request.encode("ascii"))
        head, rest = read_http_head(self.sock)
        status, fields = parse_http_head(head)
        if status.split()[1:2] != ["101"]:
            raise ProtocolError(f"upgrade refused: {status}")
        if fields.get("upgrade", "").lower() != "websocket":
            raise ProtocolError("no Upgrade: websocket in the answer")
        if "upgrade" not in fields.get("connection", "").lower():
            raise ProtocolError("no Connection: Upgrade in the answer")
        if fields.get("sec-websocket-accept") != accept_key(key):
            raise ProtocolError("wrong Sec-WebSocket-Accept")
        return rest

    def fileno(self):
        return self.sock.fileno()

    def send_frame(self, opcode, payload, fin=True):
        with self._send_lock:
            self.sock.sendall(encode_frame(opcode, payload, masked=True, fin=fin))

    def send_text(self, text):
        self.send_frame(TEXT, text.encode("utf-8"))

    def send_bytes(self, data):
        """Raw bytes on the connection, e.g. a frame made by hand; OSError when the server has
        closed it."""
        with self._send_lock:
            self.sock.sendall(data)

    def pending(self):
        """The data messages that came with the handshake answer."""
        messages, self._pending = self._pending, []
        return messages

    def receive(self):
        """The data messages (opcode, payload) completed by one read of the socket, which waits
        up to the socket's time-out."""
        if self.closed:
            return []
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return []
        except OSError:
            data = b""
        if not data:
            self.closed = True
            self.sock.close()
            return []
        return self._messages_of(self._reader.feed(data))

    def _messages_of(self, frames):
        messages = []
        for frame in frames:
            if frame.masked:
                raise ProtocolError("the server masked a frame")
            if frame.opcode >= CLOSE:
                self._control(frame)
            elif (message := self._assemble(frame)) is not None:
                messages.append(message)
        return messages

    def _assemble(self, frame):
        if frame.opcode != CONTINUATION:
            self._fragment_opcode, self._fragments = frame.opcode, []
        self._fragments.append(frame.payload)
        if not frame.fin:
            return None
        return self._fragment_opcode, b"".join(self._fragments)

    def _control(self, frame):
        if frame.opcode == PING:
            self.send_frame(PONG, frame.payload)
        elif frame.opcode == CLOSE:
            self.close()

    def close(self):
        """Sends a close frame once (when the socket still takes it) and closes the socket."""
        if self.closed:
            return
        self.closed = True
        try:
            self.send_frame(CLOSE, struct.pack("!H", 1000))
        except OSError:
            pass
        self.sock.close()
