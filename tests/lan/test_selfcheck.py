"""The test LAN and the test client proven without the server: pc1 to pc2 by multicast and
broadcast, and the WebSocket client against a small echo server of the LAN's own in srv."""

import socket
import threading

from lancase import REPLY_S, LanCase
from lanclient import BROADCAST, SERVER, WIRE_CODEC, WS_PORT
from netlan import socket_in
from wsclient import BINARY, CLOSE, PING, PONG, TEXT, FrameReader, accept_key, encode_frame
from wsclient import parse_http_head, read_http_head

ECHO_TEXTS = ["짧은 글", "x" * 300, "긴 글 " + "y" * 70000]  # 7-bit, 16-bit and 64-bit lengths
PING_PAYLOAD = b"are you there"


class EchoServer:
    """Serves one WebSocket connection in the server namespace: pings it, then sends every text
    message back as a binary frame in CP949, until the client closes."""

    TIMEOUT_S = 5.0

    def __init__(self, lan):
        self.listener = socket_in(lan.namespace("srv"), socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((SERVER, WS_PORT))
        self.listener.listen(1)
        self.listener.settimeout(self.TIMEOUT_S)
        self.problems = []
        self.pongs = []
        self.path = None
        self._thread = threading.Thread(target=self._serve, name="echo", daemon=True)
        self._thread.start()

    def join(self):
        self._thread.join(self.TIMEOUT_S * 2)
        self.listener.close()

    def _serve(self):
        try:
            conn, _peer = self.listener.accept()
            with conn:
                conn.settimeout(self.TIMEOUT_S)
                self._echo(conn, self._upgrade(conn))
        except OSError as error:
            self.problems.append(f"echo server: {error}")

    def _upgrade(self, conn):
        head, rest = read_http_head(conn)
        request_line, fields = parse_http_head(head)
        self.path = request_line.split()[1]
        answer = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\n"
                  f"Sec-WebSocket-Accept: {accept_key(fields['sec-websocket-key'])}\r\n\r\n")
        conn.sendall(answer.encode("ascii") + encode_frame(PING, PING_PAYLOAD, masked=False))
        return rest

    def _echo(self, conn, data):
        reader = FrameReader()
        while True:
            for frame in reader.feed(data):
                if not frame.masked:
                    self.problems.append("unmasked client frame")
                if frame.opcode == PONG:
                    self.pongs.append(frame.payload)
                elif frame.opcode == TEXT:
                    reply = frame.payload.decode("utf-8").encode(WIRE_CODEC)
                    conn.sendall(encode_frame(BINARY, reply, masked=False))
                elif frame.opcode == CLOSE:
                    conn.sendall(encode_frame(CLOSE, frame.payload, masked=False))
                    return
            data = conn.recv(65536)
            if not data:
                self.problems.append("connection ended without a close frame")
                return


class LanSelfCheck(LanCase):
    def test_multicast_reaches_the_other_pc(self):
        self.pc2.listen()
        message = {"command": "chat", "ip": self.pc1.address, "param": "안녕하세요"}
        self.pc1.send_multicast(message)
        got = self.collector.wait_for(lambda a: a.pc == "pc2" and a.transport == "multicast",
                                      REPLY_S)
        self.assertEqual([(a.sender, a.message()) for a in got], [(self.pc1.address, message)])

    def test_broadcast_reaches_the_other_pc(self):
        self.pc2.listen()
        message = {"command": "chat", "ip": self.pc1.address}
        self.pc1.send_udp(message, to=BROADCAST)
        got = self.collector.wait_for(lambda a: a.pc == "pc2" and a.transport == "udp", REPLY_S)
        self.assertEqual([(a.sender, a.message()) for a in got], [(self.pc1.address, message)])

    def test_websocket_client_against_echo_server(self):
        server = EchoServer(self.env.lan)
        ws = self.pc1.websocket("/cafe/any-path")
        for text in ECHO_TEXTS:
            ws.send_text(text)
        echoes = self.collector.wait_for(lambda a: a.transport == "websocket", REPLY_S,
                                         count=len(ECHO_TEXTS))
        self.assertEqual([(a.opcode, a.payload.decode(WIRE_CODEC)) for a in echoes],
                         [(BINARY, text) for text in ECHO_TEXTS])
        ws.send_frame(CLOSE, b"\x03\xe8")
        server.join()
        self.assertEqual(server.problems, [])
        self.assertEqual(server.pongs, [PING_PAYLOAD])
        self.assertEqual(server.path, "/cafe/any-path")
