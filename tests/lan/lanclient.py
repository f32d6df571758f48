"""The test client: client PCs that send requests on the server's three transports, and a
collector that records everything arriving on the multicast group, on UDP port 1242 and on
WebSocket connections."""

import json
import selectors
import socket
import struct
import threading
import time
from dataclasses import dataclass

from netlan import entered, socket_in
from wsclient import BINARY, ProtocolError, WebSocket

SERVER = "10.77.0.1"
GROUP = "239.0.6.107"
GROUP_PORT = 1241
UDP_PORT = 1242
WS_PORT = 1241
BROADCAST = "255.255.255.255"
WIRE_CODEC = "cp949"  # datagrams both ways and the server's WebSocket replies
RECEIVE_BYTES = 65535

REPLY_COMMANDS = {"ack_cdkey", "none_cdkey", "ack_loginid", "none_loginid"}
LIST_COMMAND = "query_cdkey_list"


def message_text(message):
    """A message as compact JSON text."""
    return json.dumps(message, ensure_ascii=False, separators=(",", ":"))


def wire_bytes(message):
    """A datagram's bytes: the message in CP949; bytes pass unchanged."""
    if isinstance(message, bytes):
        return message
    return message_text(message).encode(WIRE_CODEC)


def query(ip, path, game="", param=""):
    """A query for a key pair or an account, chosen by the program path."""
    return {"command": "query_cdkey", "ip": ip, "path": path, "game": game, "param": param,
            "process": ""}


def alive(ip):
    return {"command": "alive", "ip": ip}


class Forger:
    """A PC with administrator rights: a raw socket in its namespace that sends UDP datagrams
    under any source address of the LAN, as no ordinary client can."""

    def __init__(self, namespace):
        with entered(namespace):
            self._sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)

    def send(self, source, message, to=SERVER, port=UDP_PORT):
        payload = wire_bytes(message)
        udp = struct.pack("!HHHH", port, port, 8 + len(payload), 0)  # no checksum: allowed
        # Version 4, 20 bytes of header, TTL 10, UDP; the kernel fills in length and checksum.
        header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 0, 0, 0, 10, socket.IPPROTO_UDP, 0,
                             socket.inet_aton(source), socket.inet_aton(to))
        self._sock.sendto(header + udp + payload, (to, 0))

    def close(self):
        self._sock.close()


@dataclass(frozen=True)
class Arrival:
    pc: str  # the PC that received it
    transport: str  # "multicast", "udp" or "websocket"
    sender: str
    payload: bytes
    opcode: int  # the WebSocket opcode; BINARY for datagrams
    at: float  # time.monotonic()

    def message(self):
        """The payload as a JSON object, or None."""
        try:
            value = json.loads(self.payload.decode(WIRE_CODEC))
        except (UnicodeDecodeError, ValueError):
            return None
        return value if isinstance(value, dict) else None

    def is_reply(self):
        """A reply of the server: from its address, with a reply's command."""
        message = self.message()
        if self.sender != SERVER or message is None:
            return False
        command = message.get("command")
        return command in REPLY_COMMANDS or (command == LIST_COMMAND and "info" in message)


class DatagramSource:
    def __init__(self, sock, transport):
        self.sock = sock
        self.transport = transport
        self.closed = False
        sock.setblocking(False)

    def fileno(self):
        return self.sock.fileno()

    def receive(self):
        received = []
        while True:
            try:
                payload, (sender, _port) = self.sock.recvfrom(RECEIVE_BYTES)
            except BlockingIOError:
                return received
            received.append((sender, payload, BINARY))

    @staticmethod
    def pending():
        return []

    def close(self):
        self.closed = True
        self.sock.close()


class WebSocketSource:
    transport = "websocket"

    def __init__(self, ws):
        self.ws = ws
        self.sender = ws.peer

    @property
    def closed(self):
        return self.ws.closed

    def fileno(self):
        return self.ws.fileno()

    def pending(self):
        return self._tagged(self.ws.pending())

    def receive(self):
        return self._tagged(self.ws.receive())

    def _tagged(self, messages):
        return [(self.sender, payload, opcode) for opcode, payload in messages]

    def close(self):
        self.ws.close()


class Collector:
    """One thread that reads every registered source and records what arrives. Sources are
    closed only by this thread: when their peer closed them, or when the collector stops."""

    POLL_S = 0.05

    def __init__(self):
        self._selector = selectors.DefaultSelector()
        self._incoming = []
        self._arrivals = []
        self.errors = []  # protocol violations seen on WebSocket connections
        self._changed = threading.Condition()
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._run, name="collector", daemon=True)
        self._thread.start()

    def add(self, pc, source):
        with self._changed:
            self._incoming.append((pc, source))

    def stop(self):
        self._stopping.set()
        self._thread.join(timeout=10)

    def _run(self):
        try:
            while not self._stopping.is_set():
                self._register_incoming()
                for key, _events in self._selector.select(self.POLL_S):
                    self._read(*key.data)
        finally:
            self._register_incoming()
            for key in list(self._selector.get_map().values()):
                self._drop(key.fd, key.data[1])

    def _register_incoming(self):
        with self._changed:
            incoming, self._incoming = self._incoming, []
        for pc, source in incoming:
            self._selector.register(source.fileno(), selectors.EVENT_READ, (pc, source))
            self._record(pc, source, source.pending())

    def _read(self, pc, source):
        fd = source.fileno()
        try:
            self._record(pc, source, source.receive())
        except ProtocolError as error:
            self.errors.append(f"{pc} {source.transport}: {error}")
            source.close()
        if source.closed:
            self._drop(fd, source)

    def _record(self, pc, source, received):
        if not received:
            return
        now = time.monotonic()
        with self._changed:
            self._arrivals += [Arrival(pc, source.transport, *item, now) for item in received]
            self._changed.notify_all()

    def _drop(self, fd, source):
        self._selector.unregister(fd)
        source.close()

    def arrivals(self, predicate=lambda arrival: True):
        with self._changed:
            return [arrival for arrival in self._arrivals if predicate(arrival)]

    def wait_for(self, predicate, timeout, count=1):
        """The matching arrivals once there are at least count of them, or at the time-out."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                matching = [arrival for arrival in self._arrivals if predicate(arrival)]
                remaining = deadline - time.monotonic()
                if len(matching) >= count or remaining <= 0:
                    return matching
                self._changed.wait(remaining)


class Pc:
    """A client PC: sends from its namespace and registers its listeners with the collector."""

    def __init__(self, lan, host, collector):
        self.lan = lan
        self.host = host
        self.namespace = lan.namespace(host)
        self.address = lan.address(host)
        self.collector = collector
        self._sender = self.sender_socket()

    def sender_socket(self, address=None):
        """A UDP socket for requests, bound to one of the PC's addresses when given."""
        sock = socket_in(self.namespace, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        if address:
            sock.bind((address, 0))
        return sock

    def send_multicast(self, message, sock=None):
        (sock or self._sender).sendto(wire_bytes(message), (GROUP, GROUP_PORT))

    def send_udp(self, message, to=SERVER):
        self._sender.sendto(wire_bytes(message), (to, UDP_PORT))

    def listen(self):
        """Receives on the multicast group and on UDP port 1242 from now on."""
        group = self._reusable_socket()
        group.bind(("0.0.0.0", GROUP_PORT))
        membership = struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton("0.0.0.0"))
        group.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
        self.collector.add(self.host, DatagramSource(group, "multicast"))
        udp = self._reusable_socket()
        udp.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        udp.bind(("0.0.0.0", UDP_PORT))
        self.collector.add(self.host, DatagramSource(udp, "udp"))

    def _reusable_socket(self):
        sock = socket_in(self.namespace, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        return sock

    def websocket(self, path="/", host=SERVER, port=WS_PORT):
        """An open WebSocket connection whose incoming messages the collector records."""
        ws = WebSocket(socket_in(self.namespace, socket.SOCK_STREAM), host, port, path)
        self.collector.add(self.host, WebSocketSource(ws))
        return ws

    def close(self):
        self._sender.close()
