"""A hostile PC on the LAN: in each test pc2 attacks the server in one way while pc1, an honest
client, asks for what it needs. A failure names what the attacker got and what pc1 got."""

import concurrent.futures
import json
import math
import os
import re
import resource
import selectors
import socket
import threading
import time

from prometheus_client.openmetrics.parser import text_string_to_metric_families

from lancase import (DIABLO_PATH, LOG_S, QUIET_S, REPLY_S, STEAM_PATH, ServerCase, is_reply_to,
                     wait_until)
from lanclient import (GROUP, GROUP_PORT, LIST_COMMAND, SERVER, UDP_PORT, WS_PORT,
                       WebSocketSource, message_text, query, wire_bytes)
from netlan import socket_in
from test_scenarios import OPENMETRICS, STATUS_PORT, body_end, log_settled
from wsclient import ProtocolError, WebSocket

REPEAT_GAP_S = 1.1  # the server drops a client's query within a second of its last one
DATAGRAM = {"multicast", "udp"}
CLIENT_NETWORKS = "10.77.0.0/25"  # holds pc1 and pc2's main address, not pc2's second one

JUNK_GAP_S = 0.001
JUNK_LIMIT_S = 30.0
JUNK_LIMIT_FRAMES = 30_000
QUERIES_UNDER_JUNK = 10

WS_TOTAL_CAP = 6
# The upgrades in order: who asks, the answer due, and why it is refused when it is.
UPGRADES = [
    ("pc1", 101, ""),
    *[("pc2", 101, "")] * 4,
    ("pc2", 503, "pc2's 5th, beyond max_per_pc 4"),
    ("pc1", 101, ""),
    ("pc1", 503, f"the 7th in all, beyond max_connections {WS_TOTAL_CAP}"),
]

SERVER_NOFILE = (1024, 4096)  # the soft limit many systems start a service with
IDLE_CONNECTIONS = 1050  # more than the files a server left at that limit has free
CONNECT_S = 10.0
ACCEPT_S = 3.0

STATUS_PER_ADDRESS = 4
STATUS_BEYOND = 4  # eight in all: what once shut everybody else out

FLOOD_DATAGRAMS = 2000
FLOOD_S = 1.0
FLOOD_BATCHES = 100
RECEIVE_LINES_PER_S = 20
LINES_PER_MESSAGE = 3  # what one received message may log: its sender, its text, why it was dropped
SETTLE_LIMIT_S = 20.0
RECEIVE_LINE = re.compile(r"^TavroCdkey : (?:IdIPMCastClientIPMCastRead|IdUDPServer1?UDPRead"
                          r"|WebSocketServerTextReceived|IPMCastRead|UDPRead)\b.*$", re.M)


def names(text, ip):
    """Whether the text names the address, not merely one that begins like it."""
    return re.search(rf"(?<![\d.]){re.escape(ip)}(?!\d)", text) is not None


def list_request(ip):
    return {"command": LIST_COMMAND, "ip": ip}


def is_list_reply(arrival):
    return arrival.is_reply() and arrival.message()["command"] == LIST_COMMAND


def describe(arrivals):
    """Arrivals as "transport: command for ip, N bytes", for a failure message."""
    if not arrivals:
        return "nothing"
    return ", ".join(f"{a.transport}: {a.message().get('command')} for {a.message().get('ip')}, "
                     f"{len(a.payload)} bytes" for a in arrivals)


def pair_of(reply):
    if reply is None:
        return "no reply"
    return f"{reply.get('command')} {reply.get('orgkey', '-')} / {reply.get('expkey', '-')}"


def http_get(sock, path):
    """The status line and body of a GET on an open connection; (None, b"") when the server
    closed it, or left it without an answer."""
    answer = b""
    try:
        sock.sendall(f"GET {path} HTTP/1.1\r\nHost: {SERVER}\r\nAccept: {OPENMETRICS}\r\n\r\n"
                     .encode("ascii"))
        # The connection stays open for the next request: the answer ends by its length.
        while b"\r\n\r\n" not in answer or len(answer) < body_end(answer):
            chunk = sock.recv(65536)
            if not chunk:
                break
            answer += chunk
    except OSError:  # reset, or the time-out
        pass
    head, _, body = answer.partition(b"\r\n\r\n")
    if not head:
        return None, b""
    return head.split(b"\r\n", 1)[0].decode("latin-1"), body


def closes_within(sock, timeout_s):
    """Whether the server closes the connection within the time-out; nothing is sent on it."""
    if timeout_s > 0:
        sock.settimeout(timeout_s)
    else:
        sock.setblocking(False)
    try:
        return sock.recv(1, socket.MSG_PEEK) == b""
    except (BlockingIOError, TimeoutError):
        return False
    except OSError:  # reset
        return True


def close_all(socks):
    for sock in socks:
        sock.close()


def open_idle_connections(pc, count, timeout_s, socks):
    """Opens count TCP connections from the PC to the WebSocket port, all at once, none of which
    ever sends a byte; they go into socks. Returns how many were established in the time-out."""
    established = 0
    with selectors.DefaultSelector() as selector:
        for _ in range(count):
            sock = socket_in(pc.namespace, socket.SOCK_STREAM)
            socks.append(sock)
            sock.setblocking(False)
            sock.connect_ex((SERVER, WS_PORT))
            selector.register(sock, selectors.EVENT_WRITE)
        deadline = time.monotonic() + timeout_s
        while selector.get_map() and (remaining := deadline - time.monotonic()) > 0:
            for key, _events in selector.select(remaining):
                selector.unregister(key.fileobj)
                if key.fileobj.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                    established += 1
    return established


def junk_frames(other_ip):
    """What a hostile PC sends to turn replies to WebSocket: text that is no JSON object and a
    message in another PC's name, each with the reason it is dropped for."""
    return [("x", "malformed"), ("[1, 2]", "malformed"),
            (message_text({"command": "alive", "ip": other_ip}), "wrong_sender")]


def send_junk(ws, frames, stop):
    """Sends the frames round and round, one a millisecond, until stopped or at the bounds.
    Returns how many went out of each kind, and the error that ended the sending, if any."""
    sent = {}
    started = time.monotonic()
    total = 0
    while (not stop.is_set() and total < JUNK_LIMIT_FRAMES
           and time.monotonic() - started < JUNK_LIMIT_S):
        text, kind = frames[total % len(frames)]
        try:
            ws.send_text(text)
        except OSError as error:
            return sent, f"{type(error).__name__} after {total} frames"
        sent[kind] = sent.get(kind, 0) + 1
        total += 1
        time.sleep(JUNK_GAP_S)
    return sent, None


class Findings:
    """What an attack came to. Every finding that is not as it should be goes into one failure,
    so that it shows the honest PC's figures and the attacker's together."""

    def __init__(self, case):
        self.case = case
        self.wrong = []

    def check(self, holds, measured):
        if not holds:
            self.wrong.append(measured)

    def verify(self):
        if self.wrong:
            self.case.fail("; ".join(self.wrong))


class HostilePc(ServerCase):
    NOFILE = {"test_a_thousand_idle_connections_leave_hand_outs_working": SERVER_NOFILE}

    def settings(self):
        """The cdset.ini sections each test runs with, beyond the pools'."""
        return {
            # Replies to the group would show pc2 pc1's list: only direct ones keep it to pc1.
            "test_key_list_goes_only_to_listed_clients": {
                "security": {"key_list_clients": self.pc1.address},
                "network": {"udp_replies": "direct"}},
            "test_requests_from_outside_the_client_networks_are_dropped": {
                "security": {"client_networks": CLIENT_NETWORKS}},
            "test_websocket_upgrades_beyond_the_caps_get_503": {
                "websocket": {"max_connections": WS_TOTAL_CAP}},
            "test_status_endpoint_takes_four_connections_per_address": {
                "status": {"address": f"0.0.0.0:{STATUS_PORT}"}},
        }

    def fill_pools(self):
        super().fill_pools()
        self.write_settings(**self.settings().get(self._testMethodName, {}))
        self.server.nofile = self.NOFILE.get(self._testMethodName)

    # --- helpers ---

    def ask(self, pc, request):
        """Sends a query by multicast; the reply that reached the PC, or None."""
        pc.send_multicast(request)
        got = self.collector.wait_for(
            lambda a: a.pc == pc.host and is_reply_to(request["param"])(a), REPLY_S)
        return got[0].message() if got else None

    def metric(self, name, **labels):
        """A sample of the server's metrics, asked inside its namespace on loopback; None when
        the server has no such sample."""
        sock = socket_in(self.env.lan.namespace(self.server.host), socket.SOCK_STREAM)
        with sock:
            sock.settimeout(REPLY_S)
            sock.connect(("127.0.0.1", STATUS_PORT))
            status, body = http_get(sock, "/metrics")
        self.assertTrue(status and status.startswith("HTTP/1.1 200"), f"/metrics: {status}")
        for family in text_string_to_metric_families(body.decode("utf-8")):
            for sample in family.samples:
                if sample.name == name and sample.labels == labels:
                    return sample.value
        return None

    def dropped(self, reason):
        return self.metric("rolvan_messages_dropped_total", reason=reason)

    def wait_dropped(self, reason, before, rise):
        """The rise of a drop counter once it is at least the given one, or at the time-out;
        None when the server has no such counter."""
        now = {"value": self.dropped(reason)}

        def risen():
            now["value"] = self.dropped(reason)
            return now["value"] is not None and now["value"] - (before or 0) >= rise

        wait_until(risen, REPLY_S, 0.2)
        return None if now["value"] is None else now["value"] - (before or 0)

    def try_websocket(self, pc, path="/", bind=None):
        """The answer to an upgrade (101, another status code or how the connection ended) and,
        when upgraded, the connection, whose messages the collector records."""
        sock = socket_in(pc.namespace, socket.SOCK_STREAM)
        self.addCleanup(sock.close)
        if bind:
            sock.bind((bind, 0))
        try:
            ws = WebSocket(sock, SERVER, WS_PORT, path)
        except ProtocolError as error:
            code = re.search(r"upgrade refused: HTTP/1\.1 (\d{3})", str(error))
            return (int(code.group(1)) if code else str(error)), None
        except OSError as error:
            return type(error).__name__, None
        self.collector.add(pc.host, WebSocketSource(ws))
        return 101, ws

    def status_connection(self, pc):
        sock = socket_in(pc.namespace, socket.SOCK_STREAM)
        self.addCleanup(sock.close)
        sock.settimeout(REPLY_S)
        sock.connect((SERVER, STATUS_PORT))
        return sock

    def raise_own_file_limit(self, needed):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft >= needed:
            return
        if hard != resource.RLIM_INFINITY and hard < needed:
            self.skipTest(f"the test may open {hard} files, it needs {needed}")
        resource.setrlimit(resource.RLIMIT_NOFILE, (needed, hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))

    def server_files(self):
        return len(os.listdir(f"/proc/{self.server.process.pid}/fd"))

    # --- the attacks ---

    def test_key_list_goes_only_to_listed_clients(self):
        pc1, pc2 = self.pc1, self.pc2
        pc2.send_multicast(list_request(pc2.address))
        pc1.send_multicast(list_request(pc1.address))
        self.collector.wait_for(lambda a: a.pc == "pc1" and is_list_reply(a), REPLY_S)
        time.sleep(REPEAT_GAP_S)
        pc2.send_multicast(list_request(pc2.address))  # refusals are logged once a minute
        time.sleep(QUIET_S)

        findings = Findings(self)
        at_pc1 = [a for a in self.collector.arrivals(is_list_reply) if a.pc == "pc1"]
        own = [a.message() for a in at_pc1 if a.message()["ip"] == pc1.address]
        findings.check(own and json.loads(own[0]["info"]) == self.server.key_list(),
                       f"pc1 (listed) got {describe(at_pc1)}")
        at_pc2 = [a for a in self.collector.arrivals(is_list_reply) if a.pc == "pc2"]
        findings.check(not at_pc2,
                       f"pc2 (not listed) got {len(at_pc2)} list replies: {describe(at_pc2)}")
        refusal = re.compile(r"^.*key_list_clients.*$", re.M)
        wait_until(lambda: any(names(line, pc2.address)
                               for line in refusal.findall(self.server.log())), LOG_S)
        lines = refusal.findall(self.server.log())
        about_pc2 = [line for line in lines if names(line, pc2.address)]
        findings.check(len(about_pc2) == 1, f"the log has {len(about_pc2)} key_list_clients "
                                            f"lines naming pc2 for its 2 requests, not 1")
        about_pc1 = [line for line in lines if names(line, pc1.address)]
        findings.check(not about_pc1, f"the log refuses pc1: {about_pc1}")
        findings.verify()

    def test_second_query_of_a_holder_gets_the_same_pair(self):
        pc1, pc2 = self.pc1, self.pc2
        first = self.ask(pc2, query(pc2.address, DIABLO_PATH, param="grab-1"))
        time.sleep(REPEAT_GAP_S)
        second = self.ask(pc2, query(pc2.address, DIABLO_PATH, param="grab-2"))
        honest = self.ask(pc1, query(pc1.address, DIABLO_PATH, param="honest"))

        findings = Findings(self)
        findings.check(first is not None and first["command"] == "ack_cdkey",
                       f"pc2's first query got {pair_of(first)}")
        findings.check(second is not None and pair_of(second) == pair_of(first),
                       f"pc2's second query got {pair_of(second)}, its first {pair_of(first)}")
        held = self.server.held_by(pc2.address)
        findings.check(held == 2, f"pc2 held {held} Diablo II keys ({held // 2} pairs)")
        findings.check(honest is not None and honest["command"] == "ack_cdkey"
                       and honest["orgkey"] != (first or {}).get("orgkey"),
                       f"pc1 then got {pair_of(honest)}")
        findings.check(self.server.held_by(pc1.address) == 2,
                       f"pc1 held {self.server.held_by(pc1.address)} Diablo II keys")
        findings.verify()

    def test_requests_from_outside_the_client_networks_are_dropped(self):
        pc1, pc2 = self.pc1, self.pc2
        outside = self.env.lan.hosts["pc2"][1]
        before = self.dropped("foreign_network")
        sock = pc2.sender_socket(outside)
        self.addCleanup(sock.close)
        upgrade, ws = self.try_websocket(pc2, "/outside", bind=outside)
        senders = [("udp", lambda message: sock.sendto(wire_bytes(message), (SERVER, UDP_PORT))),
                   ("multicast", lambda message: pc2.send_multicast(message, sock))]
        if ws is not None:  # refusing the connection is as good as dropping what comes on it
            senders.append(("websocket", lambda message: ws.send_text(message_text(message))))
        for transport, send in senders:
            send(query(outside, DIABLO_PATH, param=f"outside-{transport}"))
            time.sleep(REPEAT_GAP_S)
        rise = self.wait_dropped("foreign_network", before, len(senders))
        honest = self.ask(pc1, query(pc1.address, DIABLO_PATH, param="inside"))

        findings = Findings(self)
        replies = [a for a in self.collector.arrivals(is_reply_to())
                   if a.message()["ip"] == outside]
        answered = sorted({(a.message()["param"], a.message()["command"]) for a in replies})
        findings.check(not replies, f"pc2's requests from {outside} (upgrade: {upgrade}) were "
                                    f"answered: {answered}")
        held = self.server.held_by(outside) + self.server.held_by(outside, "UseSteam")
        findings.check(held == 0, f"{outside} held {held} entries")
        findings.check(rise is not None and rise >= len(senders),
                       f"the foreign_network counter rose by {rise} for {len(senders)} requests"
                       if rise is not None else "there is no foreign_network counter")
        findings.check(honest is not None and honest["command"] == "ack_cdkey",
                       f"pc1 then got {pair_of(honest)}")
        findings.verify()

    def test_websocket_reply_reaches_only_the_pc_it_names(self):
        pc1, pc2 = self.pc1, self.pc2
        for path in ("/listen", "/listen/2"):
            pc2.websocket(path)
        own = [pc1.websocket("/cafe"), pc1.websocket("/cafe/2")]
        own[0].send_text(message_text(query(pc1.address, STEAM_PATH, "Steam", "ws-private")))
        self.wait_replies("ws-private")
        time.sleep(QUIET_S)

        findings = Findings(self)
        got = self.collector.arrivals(is_reply_to("ws-private"))
        at_pc1 = [a for a in got if a.pc == "pc1"]
        findings.check(sorted(a.transport for a in at_pc1) == ["websocket"] * len(own),
                       f"pc1's {len(own)} connections got {describe(at_pc1)}")
        at_pc2 = [a for a in got if a.pc == "pc2"]
        leaked = sorted({a.message().get("id") for a in at_pc2 if a.message().get("pass")})
        findings.check(not at_pc2, f"pc2's 2 eavesdropping connections got {len(at_pc2)} copies "
                                   f"of pc1's reply ({describe(at_pc2)}; passwords of {leaked})")
        findings.verify()

    def test_junk_websocket_frames_leave_datagram_replies_alone(self):
        pc1, pc2 = self.pc1, self.pc2
        ws = pc2.websocket("/junk")
        frames = junk_frames(pc1.address)
        malformed_before = self.dropped("malformed")
        params = [f"under-junk-{n}" for n in range(QUERIES_UNDER_JUNK)]
        stop = threading.Event()
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            sending = pool.submit(send_junk, ws, frames, stop)
            try:
                for param in params:
                    sent_at = time.monotonic()
                    pc1.send_multicast(query(pc1.address, STEAM_PATH, "Steam", param))
                    self.collector.wait_for(is_reply_to(param), REPLY_S)
                    time.sleep(max(0.0, sent_at + REPEAT_GAP_S - time.monotonic()))
            finally:
                stop.set()
            sent, ended = sending.result()
        time.sleep(QUIET_S)
        rise = self.wait_dropped("malformed", malformed_before, sent.get("malformed", 0))

        findings = Findings(self)
        got = self.collector.arrivals(is_reply_to())
        by_datagram = {a.message()["param"] for a in got
                       if a.pc == "pc1" and a.transport in DATAGRAM}
        to_pc2 = {a.message()["param"] for a in got if a.pc == "pc2" and a.transport == "websocket"}
        junk = f"{sum(sent.values())} junk frames {sent}" + (f", ended by {ended}" if ended else "")
        findings.check(by_datagram == set(params), f"{len(by_datagram)} of {len(params)} replies "
                                                   f"reached pc1 by datagram")
        findings.check(not to_pc2, f"{len(to_pc2)} of {len(params)} replies went to pc2's "
                                   f"WebSocket, which sent {junk}")
        findings.check(rise is not None and rise >= sent.get("malformed", 0),
                       f"the malformed counter rose by {rise} for {sent.get('malformed', 0)} "
                       f"frames that are no JSON object")
        findings.verify()

    def test_websocket_upgrades_beyond_the_caps_get_503(self):
        pcs = {"pc1": self.pc1, "pc2": self.pc2}
        findings = Findings(self)
        upgraded = {"pc1": [], "pc2": []}
        for number, (who, due, why) in enumerate(UPGRADES, 1):
            answer, ws = self.try_websocket(pcs[who], f"/{who}/{number}")
            if ws is not None:
                upgraded[who].append(ws)
            findings.check(answer == due, f"upgrade {number} ({who}) was answered {answer}, "
                                          f"not {due}" + (f" ({why})" if why else ""))
        asks = sum(who == "pc2" for who, _, _ in UPGRADES)
        findings.check(len(upgraded["pc2"]) < asks,
                       f"pc2 got {len(upgraded['pc2'])} of {asks} upgrades")
        got = []
        if upgraded["pc1"]:
            upgraded["pc1"][0].send_text(
                message_text(query(self.pc1.address, STEAM_PATH, "Steam", "under-the-cap")))
            got = self.collector.wait_for(
                lambda a: a.pc == "pc1" and is_reply_to("under-the-cap")(a), REPLY_S)
        findings.check(got and got[0].transport == "websocket",
                       f"pc1's query on its connection got {describe(got)}")
        findings.verify()

    def test_a_thousand_idle_connections_leave_hand_outs_working(self):
        self.raise_own_file_limit(IDLE_CONNECTIONS + 256)
        socks = []
        self.addCleanup(close_all, socks)
        before = self.server_files()
        established = open_idle_connections(self.pc2, IDLE_CONNECTIONS, CONNECT_S, socks)
        # Until the server has taken them in, as far as it can: each costs it a file. Soon after,
        # its handshake deadline gives them back.
        taken = min(SERVER_NOFILE[0], before + established)
        wait_until(lambda: self.server_files() >= taken, ACCEPT_S, 0.05)
        files = self.server_files()
        honest = self.ask(self.pc1, query(self.pc1.address, DIABLO_PATH, param="crowded"))

        findings = Findings(self)
        # The cause is in the server's language: the message quotes it.
        failed = re.findall(r"^TavroCdkey : .*Cannot write .*?([^:]*)$", self.server.log(), re.M)
        cause = f", the first ending {failed[0].strip()!r}" if failed else ""
        findings.check(established == IDLE_CONNECTIONS,
                       f"pc2 could open only {established} of {IDLE_CONNECTIONS} connections")
        findings.check(self.server.running(), "the server has ended")
        findings.check(honest is not None and honest["command"] == "ack_cdkey",
                       f"pc1 got {pair_of(honest)} while pc2 held {established} of "
                       f"{IDLE_CONNECTIONS} connections open (the server had {files} "
                       f"files open, soft limit {SERVER_NOFILE[0]}; its log has {len(failed)} "
                       f"lines 'Cannot write'{cause})")
        findings.verify()

    def test_status_endpoint_takes_four_connections_per_address(self):
        pc1, pc2 = self.pc1, self.pc2
        kept = [self.status_connection(pc2) for _ in range(STATUS_PER_ADDRESS)]
        beyond = [self.status_connection(pc2) for _ in range(STATUS_BEYOND)]
        deadline = time.monotonic() + REPLY_S
        closed = sum(closes_within(sock, deadline - time.monotonic()) for sock in beyond)
        scrape = self.status_connection(pc1)
        status, _ = http_get(scrape, "/metrics")
        answered = [http_get(sock, "/metrics")[0] for sock in kept]

        findings = Findings(self)
        findings.check(closed == STATUS_BEYOND,
                       f"pc2 kept {STATUS_BEYOND - closed} connections open beyond its "
                       f"{STATUS_PER_ADDRESS}")
        ok = sum(bool(line) and line.startswith("HTTP/1.1 200") for line in answered)
        findings.check(ok == STATUS_PER_ADDRESS, f"{ok} of pc2's first {STATUS_PER_ADDRESS} "
                                                 f"connections answered 200 ({answered})")
        findings.check(status is not None and status.startswith("HTTP/1.1 200"),
                       f"pc1's scrape got {status or 'a connection closed without an answer'}")
        findings.verify()

    def test_log_flood_is_cut_to_a_budget_per_address(self):
        pc1, pc2 = self.pc1, self.pc2
        malformed_before = self.dropped("malformed")
        sock = pc2.sender_socket()
        self.addCleanup(sock.close)
        param = "amid-the-flood"
        per_batch = FLOOD_DATAGRAMS // FLOOD_BATCHES
        started = time.monotonic()
        for batch in range(FLOOD_BATCHES):
            if batch == FLOOD_BATCHES // 2:
                pc1.send_multicast(query(pc1.address, STEAM_PATH, "Steam", param))
            for n in range(per_batch):
                sock.sendto(f"junk {batch}-{n}".encode("ascii"), (GROUP, GROUP_PORT))
            time.sleep(max(0.0, started + (batch + 1) * FLOOD_S / FLOOD_BATCHES
                           - time.monotonic()))
        answered = self.collector.wait_for(
            lambda a: a.pc == "pc1" and is_reply_to(param)(a), REPLY_S)
        wait_until(log_settled(self.server, quiet_s=1.5), SETTLE_LIMIT_S, 0.1)
        elapsed = time.monotonic() - started
        read = self.wait_dropped("malformed", malformed_before, FLOOD_DATAGRAMS)

        findings = Findings(self)
        log = self.server.log()
        lines = [line for line in RECEIVE_LINE.findall(log) if "left out" not in line]
        from_pc2 = [line for line in lines if not names(line, pc1.address)]
        naming_pc2 = [line for line in from_pc2 if names(line, pc2.address)]
        # A budget of lines a second, from pc2's first line until the log came to rest.
        allowed = RECEIVE_LINES_PER_S * (math.ceil(elapsed) + 1)
        findings.check(read is not None and read > allowed * LINES_PER_MESSAGE,
                       f"the server read only {read} of the {FLOOD_DATAGRAMS} junk datagrams")
        findings.check(len(naming_pc2) <= allowed,
                       f"{len(naming_pc2)} receive lines name pc2 after {FLOOD_DATAGRAMS} "
                       f"datagrams in {FLOOD_S:.0f} s, at most {allowed} in {elapsed:.1f} s due")
        findings.check(len(from_pc2) <= allowed * LINES_PER_MESSAGE,
                       f"pc2's datagrams left {len(from_pc2)} receive lines, at most "
                       f"{allowed * LINES_PER_MESSAGE} due")
        left_out = [line for line in log.splitlines()
                    if "left out" in line and names(line, pc2.address)]
        findings.check(left_out, "no line says how many of pc2's lines were left out")
        findings.check(any(param in line for line in lines if names(line, pc1.address)),
                       "pc1's query is not among the receive lines")
        findings.check(any(line.startswith("TavroCdkey : Process_Cdkey : ") and param in line
                           for line in log.splitlines()),
                       "pc1's query did not reach the dispatcher's log")
        findings.check(answered, "pc1's query got no reply")
        findings.verify()
