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
import sys
import threading
import time

from prometheus_client.openmetrics.parser import text_string_to_metric_families

from lancase import (DIABLO_PATH, LOG_S, QUIET_S, REPLY_S, STEAM_PATH, ServerCase, is_reply_to,
                     wait_until)
from lanclient import (GROUP, GROUP_PORT, LIST_COMMAND, SERVER, UDP_PORT, WS_PORT, Forger,
                       WebSocketSource, alive, message_text, query, wire_bytes)
from netlan import entered, socket_in
from test_scenarios import OPENMETRICS, STATUS_PORT, body_end, log_settled, status_page
from wsclient import CLOSE, TEXT, FrameReader, ProtocolError, WebSocket, encode_frame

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
    ("pc1", 101, "the 7th in all, for pc1 holding 2 to pc2's 4: pc2 gives one up"),
    ("pc1", 503, f"the 8th in all, beyond max_connections {WS_TOTAL_CAP}, no PC holding more"),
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
UDP_QUERIES = 3
ALIVE_RACE_QUERIES = 10
ALIVE_GAP_S = 0.002

PHASE_S = 2.0  # each way of flooding the log, at full rate
PHASE_DATAGRAMS = 40_000  # the bound on one phase's sending, whatever the rate
FORGED_SENDERS = 100
PROBE_WAIT_S = 1.0  # how long pc1 waits for a reply before it asks again
LOG_BYTES_PER_S = 64 * 1024  # what one phase may add to the log a second
ECHO_BYTES = 2048  # the longest reply a padded query may draw
DATAGRAM_LIMIT = 8192

FORGED_POOL_PAIRS = 20
FORGED_ADDRESSES = [f"10.77.0.{100 + n}" for n in range(25)]  # unused addresses of the LAN
FORGE_S = 3.0
NEW_HOLDERS_PER_MINUTE = 10
UNCONFIRMED_HOLD_S = 6
RELEASE_TICK_S = 5.0  # the liveness check runs every 5 s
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
    # The bounds of the log hold where it says most, and these checks read the steps of the
    # handling.
    AT_DEBUG_LEVEL = {"test_log_and_replies_stay_bounded_under_every_flood",
                      "test_log_flood_is_cut_to_a_budget_per_address",
                      "test_unmasked_and_oversize_frames_and_datagrams_are_answered_as_due"}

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
            "test_forged_addresses_hold_a_bounded_share_for_a_bounded_time": {
                "security": {"new_holders_per_minute": NEW_HOLDERS_PER_MINUTE,
                             "unconfirmed_hold_seconds": UNCONFIRMED_HOLD_S}},
        }

    def fill_pools(self):
        super().fill_pools()
        self.write_settings(**self.settings().get(self._testMethodName, {}))
        self.server.nofile = self.NOFILE.get(self._testMethodName)
        if self._testMethodName in self.AT_DEBUG_LEVEL:
            self.server.log_level = "debug"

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

    def measure(self, text):
        """A figure of the attack, for the run's output."""
        print(f"\n    measured ({self._testMethodName}): {text}", file=sys.stderr, flush=True)

    def test_one_pc_on_multicast_leaves_udp_to_the_others(self):
        pc1, pc2 = self.pc1, self.pc2
        for _ in range(2):
            pc2.send_multicast(alive(pc2.address))
        time.sleep(QUIET_S)
        answered = 0
        for n in range(UDP_QUERIES):
            param = f"udp-after-group-{n}"
            pc1.send_udp(query(pc1.address, STEAM_PATH, "Steam", param))
            answered += bool(self.collector.wait_for(
                lambda a, p=param: a.pc == "pc1" and is_reply_to(p)(a), REPLY_S))
            time.sleep(REPEAT_GAP_S)
        # pc2 itself spoke multicast: its UDP copy of a request is a duplicate.
        pc2.send_udp(query(pc2.address, STEAM_PATH, "Steam", "pc2-udp-copy"))
        pc2.send_multicast(query(pc2.address, STEAM_PATH, "Steam", "pc2-by-group"))
        own_copy = self.collector.wait_for(is_reply_to("pc2-udp-copy"), QUIET_S)
        by_group = self.collector.wait_for(is_reply_to("pc2-by-group"), REPLY_S)
        status = json.loads(status_page(self.env.lan, self.server, "/status"))
        switched = [line for line in self.server.log().splitlines()
                    if "speaks multicast" in line and names(line, pc2.address)]
        self.measure(f"pc1 got {answered} of {UDP_QUERIES} UDP replies after pc2's multicast")

        findings = Findings(self)
        findings.check(answered == UDP_QUERIES,
                       f"pc1 got {answered} of {UDP_QUERIES} UDP queries answered after pc2 "
                       f"sent one multicast 'alive'")
        findings.check(not own_copy, f"pc2's UDP copy was answered: {describe(own_copy)}")
        findings.check(by_group, "pc2's multicast query got no reply")
        findings.check(len(switched) == 1,
                       f"{len(switched)} log lines say pc2 speaks multicast, not 1: {switched}")
        findings.check(status.get("multicast_clients") == [pc2.address],
                       f"/status has multicast_clients {status.get('multicast_clients')!r}")
        findings.verify()

    def test_websocket_alive_leaves_datagram_replies_alone(self):
        pc1, pc2 = self.pc1, self.pc2
        ws = pc2.websocket("/alive")
        stop = threading.Event()

        def keep_alive():
            sent = 0
            started = time.monotonic()
            while not stop.is_set() and time.monotonic() - started < JUNK_LIMIT_S:
                ws.send_text(message_text(alive(pc2.address)))
                sent += 1
                time.sleep(ALIVE_GAP_S)
            return sent

        params = [f"udp-beside-ws-{n}" for n in range(ALIVE_RACE_QUERIES)]
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            sending = pool.submit(keep_alive)
            try:
                for param in params:
                    sent_at = time.monotonic()
                    pc1.send_udp(query(pc1.address, STEAM_PATH, "Steam", param))
                    self.collector.wait_for(
                        lambda a, p=param: a.pc == "pc1" and is_reply_to(p)(a), REPLY_S)
                    time.sleep(max(0.0, sent_at + REPEAT_GAP_S - time.monotonic()))
            finally:
                stop.set()
            sent = sending.result()
        time.sleep(QUIET_S)
        got = self.collector.arrivals(is_reply_to())
        by_datagram = {a.message()["param"] for a in got
                       if a.pc == "pc1" and a.transport in DATAGRAM}
        to_ws = {a.message()["param"] for a in got if a.transport == "websocket"}
        self.measure(f"{len(by_datagram)} of {len(params)} UDP replies reached pc1 while pc2 "
                     f"sent {sent} 'alive' frames; {len(to_ws)} went to WebSocket")

        findings = Findings(self)
        findings.check(by_datagram == set(params),
                       f"{len(by_datagram)} of {len(params)} replies reached pc1 by datagram "
                       f"while pc2 sent {sent} 'alive' frames over WebSocket")
        findings.check(not to_ws, f"{len(to_ws)} of pc1's replies went to WebSocket")
        findings.verify()

    def flood_phase(self, name, send_one):
        """Sends at full rate for PHASE_S (at most PHASE_DATAGRAMS) while pc1 asks for an account
        now and then, asking again when no reply came soon, as a client does. Returns (log bytes
        a second, whether pc1 was served, datagrams sent)."""
        pc1 = self.pc1
        wait_until(log_settled(self.server, quiet_s=0.5), SETTLE_LIMIT_S, 0.1)
        before = self.server.log_size()
        stop = threading.Event()
        asked = {}  # param -> when it was sent

        def probe():
            while not stop.is_set():
                param = f"probe-{name}-{len(asked)}"
                asked[param] = time.monotonic()
                pc1.send_multicast(query(pc1.address, STEAM_PATH, "Steam", param))
                self.collector.wait_for(
                    lambda a: a.pc == "pc1" and is_reply_to(param)(a), PROBE_WAIT_S)
                time.sleep(max(0.0, asked[param] + REPEAT_GAP_S - time.monotonic()))

        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            probing = pool.submit(probe)
            started = time.monotonic()
            sent = 0
            try:
                while sent < PHASE_DATAGRAMS and time.monotonic() - started < PHASE_S:
                    send_one(sent)
                    sent += 1
            finally:
                stop.set()
            probing.result()
        wait_until(log_settled(self.server, quiet_s=1.5), SETTLE_LIMIT_S, 0.1)
        elapsed = time.monotonic() - started
        rate = (self.server.log_size() - before) / elapsed
        # Late replies count: how fast they come is the benchmark's to measure, not a test's.
        delays = [a.at - asked[a.message()["param"]] for a in self.collector.arrivals(
            lambda a: a.pc == "pc1" and is_reply_to()(a) and a.message()["param"] in asked)]
        first = min(delays, default=None)
        after = None
        if first is None:  # each datagram of pc1's lost to the flood: it asks again, as clients do
            param = f"probe-{name}-after"
            pc1.send_multicast(query(pc1.address, STEAM_PATH, "Steam", param))
            after = self.collector.wait_for(
                lambda a: a.pc == "pc1" and is_reply_to(param)(a), REPLY_S)
        self.measure(f"{name}: {sent} datagrams in {PHASE_S:.0f} s, log {rate / 1024:.1f} KiB/s; "
                     f"pc1 asked {len(asked)} times, "
                     + (f"answered first after {first * 1000:.0f} ms" if delays else
                        f"unanswered; asked again after it, {'' if after else 'un'}answered"))
        return rate, first is not None or bool(after), sent

    def test_log_and_replies_stay_bounded_under_every_flood(self):
        pc2 = self.pc2
        # Each phase from addresses of its own, to the server's UDP port: the group would flood
        # pc1 too, and an address that spoke multicast has its UDP ignored.
        addresses = iter(self.env.lan.hosts["pc2"])
        socks = {}

        def sock_of(address):
            if address not in socks:
                socks[address] = pc2.sender_socket(address)
                self.addCleanup(socks[address].close)
            return socks[address]

        def alternating(make):
            """Sends made by make(address), taking turns between two of pc2's addresses."""
            turns = [(sock_of(address), make(address))
                     for address in (next(addresses), next(addresses))]
            return lambda n: turns[n % 2][0].sendto(turns[n % 2][1], (SERVER, UDP_PORT))

        def padded(address):
            request = query(address, DIABLO_PATH, param="")
            request["param"] = "x" * (DATAGRAM_LIMIT - len(wire_bytes(request)))
            return wire_bytes(request)

        one = next(addresses)
        clear_and_alive = [wire_bytes({"command": command, "ip": one})
                           for command in ("clear_cdkey", "alive")]
        forger = Forger(pc2.namespace)
        self.addCleanup(forger.close)
        forged = [f"10.77.0.{100 + n}" for n in range(FORGED_SENDERS)]
        forged_alive = [{"command": "alive", "ip": address} for address in forged]
        phases = {
            "two addresses alternating": alternating(
                lambda address: wire_bytes(query(address, DIABLO_PATH, param="two"))),
            "clear_cdkey and alive": lambda n: sock_of(one).sendto(clear_and_alive[n % 2],
                                                                   (SERVER, UDP_PORT)),
            "8 KB padded queries": alternating(padded),
            f"{FORGED_SENDERS} forged addresses": lambda n: forger.send(
                forged[n % FORGED_SENDERS], forged_alive[n % FORGED_SENDERS]),
        }
        findings = Findings(self)
        for name, send_one in phases.items():
            rate, served, sent = self.flood_phase(name, send_one)
            findings.check(rate <= LOG_BYTES_PER_S,
                           f"{name}: {sent} datagrams added {rate / 1024:.0f} KiB of log a "
                           f"second, at most {LOG_BYTES_PER_S // 1024} due")
            findings.check(served, f"{name}: none of pc1's queries was answered")
        padded = [a for a in self.collector.arrivals(is_reply_to())
                  if len(a.message()["param"]) > 100]
        longest = max((len(a.payload) for a in padded), default=0)
        self.measure(f"the longest reply to an 8 KB query: {longest} bytes")
        findings.check(padded and longest <= ECHO_BYTES,
                       f"the replies to 8 KB queries were up to {longest} bytes "
                       f"({len(padded)} of them), at most {ECHO_BYTES} due")
        findings.verify()

    def test_forged_addresses_hold_a_bounded_share_for_a_bounded_time(self):
        pc1, pc2 = self.pc1, self.pc2
        self.server.add_keys("Diablo2", [f"D2BASE-{n:04d}-FFFF-0000"
                                         for n in range(3, FORGED_POOL_PAIRS + 1)])
        self.server.add_keys("Diablo2_Exp", [f"D2EXPN-{n:04d}-FFFF-0000"
                                             for n in range(3, FORGED_POOL_PAIRS + 1)])
        # An honest client, known to the server and reporting alive as the cafe's clients do.
        first = self.ask(pc1, query(pc1.address, STEAM_PATH, "Steam", "known"))
        pc1.send_multicast(alive(pc1.address))
        forger = Forger(pc2.namespace)
        self.addCleanup(forger.close)
        started = time.monotonic()
        for n, address in enumerate(FORGED_ADDRESSES):
            forger.send(address, query(address, DIABLO_PATH, param=f"forged-{n}"), GROUP,
                        GROUP_PORT)
            time.sleep(FORGE_S / len(FORGED_ADDRESSES))
        time.sleep(QUIET_S)
        forged = set(FORGED_ADDRESSES)

        def forged_pairs():
            return sum(ip in forged for ip in self.server.key_list().get("UseCdkey", {})
                       .values()) // 2

        held = forged_pairs()
        seen = {a.message().get("orgkey") for a in self.collector.arrivals(is_reply_to())
                if a.pc == "pc2" and a.message()["ip"] in forged and a.message().get("orgkey")}
        honest = self.ask(pc1, query(pc1.address, DIABLO_PATH, param="after-forgery"))
        released = wait_until(lambda: forged_pairs() == 0,
                              UNCONFIRMED_HOLD_S + 2 * RELEASE_TICK_S, 0.5)
        held_for = None if released is None else time.monotonic() - started
        bounded = [line for line in self.server.log().splitlines() if "new_holders_per_minute" in line]
        self.measure(f"the forger held {held} of {FORGED_POOL_PAIRS} pairs, saw {len(seen)} base "
                     f"keys in clear, and held them "
                     + ("for ever (still after the wait)" if held_for is None
                        else f"{held_for:.1f} s from its first query"))

        findings = Findings(self)
        findings.check(first is not None and first["command"] == "ack_loginid",
                       f"pc1's first query got {pair_of(first)}")
        findings.check(held <= NEW_HOLDERS_PER_MINUTE,
                       f"{len(FORGED_ADDRESSES)} forged addresses took {held} of "
                       f"{FORGED_POOL_PAIRS} pairs in {FORGE_S:.0f} s, at most "
                       f"{NEW_HOLDERS_PER_MINUTE} due")
        findings.check(honest is not None and honest["command"] == "ack_cdkey",
                       f"pc1 then got {pair_of(honest)}")
        findings.check(released is not None,
                       f"the forged addresses still held {forged_pairs()} pairs "
                       f"{time.monotonic() - started:.0f} s after the forgery began")
        findings.check(len(bounded) >= 1, "no log line says new holders were bounded")
        findings.verify()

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

    # --- places, frames and datagrams a PC with many addresses tries ---

    WS_PLACES = 8  # max_connections here: one place for each of pc2's addresses
    WS_IDLE_S = 10  # idle_seconds here: longer than pc1's attempts, a repeat gap apart
    HONEST_ATTEMPTS = 6
    IDLE_MARGIN_S = 3.0
    STATUS_TOKEN = "round-two-token"
    STATUS_HEAD = b"GET /metrics HTTP/1.1\r\nHost: 10.77.0.1\r\n"  # a head that never ends
    STATUS_REQUEST_S = 2.0  # how long the endpoint waits for a whole request
    CLOSE_AFTER_ANSWER_S = 1.0  # well before that: the close a request asked for
    BIG_FRAME_BYTES = 1024 * 1024
    OVERSIZE_DATAGRAMS = 6
    OVERSIZE_BYTES = DATAGRAM_LIMIT + 808

    class Held:
        """One of pc2's silent connections, which nobody reads: the close the server sent on it
        is looked for now and then."""

        def __init__(self, address, ws):
            self.address = address
            self.ws = ws
            self.code = None  # of the close frame, once it came
            self._reader = FrameReader()

        def closed(self):
            if self.code is None:
                self.ws.sock.setblocking(False)
                try:
                    while chunk := self.ws.sock.recv(65536):
                        for frame in self._reader.feed(chunk):
                            if frame.opcode == CLOSE:
                                self.code = int.from_bytes(frame.payload[:2], "big")
                except OSError:  # nothing more yet, or a reset
                    pass
            return self.code is not None

    def websocket_from(self, pc, address, path):
        """An upgraded connection from one of the PC's addresses that no collector reads, or the
        answer that refused it."""
        sock = socket_in(pc.namespace, socket.SOCK_STREAM)
        self.addCleanup(sock.close)
        sock.bind((address, 0))
        try:
            return WebSocket(sock, SERVER, WS_PORT, path)
        except ProtocolError as error:
            return str(error)

    def hold_websocket_places(self, addresses, held):
        """pc2 upgrades from its least used address, again and again, until it holds every place
        or is refused."""
        for attempt in range(2 * self.WS_PLACES):
            open_now = [h for h in held if not h.closed()]
            if len(open_now) >= self.WS_PLACES:
                return
            address = min(addresses, key=lambda a: sum(h.address == a for h in open_now))
            ws = self.websocket_from(self.pc2, address, f"/hold/{len(held)}-{attempt}")
            if isinstance(ws, str):
                return
            held.append(self.Held(address, ws))

    def honest_websocket_query(self, param):
        """pc1 connects, asks for a Steam account and closes, as its client does. Returns the
        answer to the upgrade and whether the reply came on the connection."""
        ws = self.websocket_from(self.pc1, self.pc1.address, f"/honest/{param}")
        if isinstance(ws, str):
            return ws, False
        since = time.monotonic()
        ws.send_text(message_text(query(self.pc1.address, STEAM_PATH, "Steam", param)))
        ws.sock.settimeout(0.05)
        replied = False
        while not replied and not ws.closed and time.monotonic() < since + REPLY_S:
            # The reply's way is the server's choice: this connection, or the group and UDP.
            on_connection = any(param.encode() in payload for _, payload in ws.receive())
            replied = on_connection or bool(self.collector.arrivals(is_reply_to(param, since)))
        ws.close()
        return "101", replied

    def test_many_addresses_holding_every_websocket_place_leave_the_honest_pc_one(self):
        self.write_settings(websocket={"max_connections": self.WS_PLACES,
                                       "idle_seconds": self.WS_IDLE_S})
        addresses = self.env.lan.hosts["pc2"]
        held, held_then, attempts = [], [], []
        for attempt in range(self.HONEST_ATTEMPTS):
            if attempt:
                time.sleep(REPEAT_GAP_S)
            self.hold_websocket_places(addresses, held)
            held_then.append(sum(not h.closed() for h in held))
            attempts.append(self.honest_websocket_query(f"honest-{attempt}"))
        stopped = time.monotonic()
        # Then pc2 stops taking places back: its connections have said nothing since the upgrade.
        idle_closed = wait_until(lambda: all(h.closed() for h in held),
                                 self.WS_IDLE_S + self.IDLE_MARGIN_S)
        codes = [h.code for h in held]

        findings = Findings(self)
        served = sum(answer == "101" and replied for answer, replied in attempts)
        taken = codes.count(1008)
        self.measure(f"pc1 connected and was answered {served} of {len(attempts)} times while "
                     f"pc2 held {held_then} of {self.WS_PLACES} places from {len(addresses)} "
                     f"addresses; pc2 made {len(held)} upgrades, {taken} closed with 1008 to make "
                     f"room, {codes.count(1000)} with 1000 when idle, "
                     f"{codes.count(None)} never closed")
        findings.check(served == len(attempts),
                       f"pc1 got {served} of {len(attempts)} connections with a reply while pc2 "
                       f"held {held_then} of {self.WS_PLACES} places (answers: {attempts})")
        findings.check(taken >= served,
                       f"{taken} of pc2's connections were closed with 1008 for pc1's {served}")
        findings.check(idle_closed is not None and set(codes) <= {1000, 1008},
                       f"{codes.count(None)} of pc2's {len(held)} silent connections still open "
                       f"{time.monotonic() - stopped:.1f} s after it stopped (idle_seconds "
                       f"{self.WS_IDLE_S}); close codes {sorted(set(map(str, codes)))}")
        findings.check(self.server.running(), "the server has ended")
        findings.verify()

    def status_answer(self, sock, token=None, connection=None):
        """Sends a GET of /metrics with the token and Connection field given; the status line,
        or None when the connection closed without an answer."""
        fields = "".join(f"{name}: {value}\r\n" for name, value in
                         (("Authorization", token and f"Bearer {token}"),
                          ("Connection", connection)) if value)
        answer = b""
        try:
            sock.sendall(f"GET /metrics HTTP/1.1\r\nHost: {SERVER}\r\n{fields}\r\n".encode())
            while b"\r\n\r\n" not in answer or len(answer) < body_end(answer):
                chunk = sock.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except OSError:
            pass
        head = answer.partition(b"\r\n\r\n")[0]
        return head.split(b"\r\n", 1)[0].decode("latin-1") if head else None

    def test_unfinished_status_heads_leave_room_for_this_machine_and_the_token(self):
        self.server.stop()
        self.write_settings(status={"address": f"0.0.0.0:{STATUS_PORT}",
                                    "token": self.STATUS_TOKEN})
        self.server.start()
        crowd = []
        for address in self.env.lan.hosts["pc2"]:
            for _ in range(STATUS_PER_ADDRESS):
                sock = socket_in(self.pc2.namespace, socket.SOCK_STREAM)
                self.addCleanup(sock.close)
                sock.bind((address, 0))
                sock.settimeout(REPLY_S)
                sock.connect((SERVER, STATUS_PORT))
                sock.sendall(self.STATUS_HEAD)
                crowd.append(sock)
        started = time.monotonic()
        time.sleep(0.3)  # the server takes them in, in the order they came
        crowd_open = sum(not closes_within(sock, 0) for sock in crowd)

        with entered(self.env.lan.namespace(self.server.host)):
            here = socket.create_connection(("127.0.0.1", STATUS_PORT), timeout=REPLY_S)
        self.addCleanup(here.close)
        here_status = self.status_answer(here, self.STATUS_TOKEN)
        scraper = self.status_connection(self.pc1)
        scraper_status = self.status_answer(scraper, self.STATUS_TOKEN)
        closing = self.status_connection(self.pc1)
        closing_status = self.status_answer(closing, self.STATUS_TOKEN, "close")
        answered = time.monotonic()
        closed_after = wait_until(lambda: closes_within(closing, 0), 3 * self.STATUS_REQUEST_S,
                                  0.02)
        crowd_gone = wait_until(lambda: all(closes_within(sock, 0) for sock in crowd),
                                self.STATUS_REQUEST_S + self.IDLE_MARGIN_S, 0.1)
        held_s = None if crowd_gone is None else answered - started + crowd_gone

        findings = Findings(self)
        closed_text = "no close" if closed_after is None else f"a close {closed_after:.2f} s after"
        held_text = (f"more than {time.monotonic() - started:.1f} s" if held_s is None
                     else f"{held_s:.1f} s")
        self.measure(f"with pc2's {crowd_open} of {len(crowd)} unfinished heads open, this "
                     f"machine's scrape got {here_status}, pc1's with the token {scraper_status}, "
                     f"pc1's with Connection: close {closing_status} and {closed_text}; pc2's "
                     f"heads held their places for {held_text}")
        for who, status in (("this machine's scrape", here_status),
                            ("pc1's scrape with the token", scraper_status),
                            ("pc1's scrape with Connection: close", closing_status)):
            findings.check(status is not None and status.startswith("HTTP/1.1 200"),
                           f"{who} got {status or 'a closed connection'} while pc2 held "
                           f"{crowd_open} of {len(crowd)} connections with unfinished heads")
        findings.check(closed_after is not None and closed_after < self.CLOSE_AFTER_ANSWER_S,
                       f"the connection that asked to close was still open "
                       f"{time.monotonic() - answered:.1f} s after its answer")
        findings.check(crowd_gone is not None,
                       f"pc2's unfinished heads were still open {time.monotonic() - started:.1f} s "
                       f"after they began, {self.STATUS_REQUEST_S} s due")
        findings.verify()

    def close_of(self, ws):
        """The code of the close frame the server sent and how the stream ended after it:
        "end", "reset" or "open" (nothing within the time)."""
        reader = FrameReader()
        code = None
        ws.sock.settimeout(REPLY_S)
        try:
            while chunk := ws.sock.recv(65536):
                for frame in reader.feed(chunk):
                    if frame.opcode == CLOSE and code is None:
                        code = int.from_bytes(frame.payload[:2], "big")
            return code, "end"
        except TimeoutError:
            return code, "open"
        except ConnectionResetError:
            return code, "reset"

    def test_unmasked_and_oversize_frames_and_datagrams_are_answered_as_due(self):
        pc1, pc2 = self.pc1, self.pc2
        unmasked = self.websocket_from(pc2, pc2.address, "/unmasked")
        param = "unmasked-query"
        unmasked.send_bytes(encode_frame(
            TEXT, message_text(query(pc2.address, STEAM_PATH, "Steam", param)).encode(),
            masked=False))
        unmasked_code, unmasked_end = self.close_of(unmasked)

        big = self.websocket_from(pc2, pc2.address, "/big")
        try:
            big.send_bytes(encode_frame(TEXT, b"a" * self.BIG_FRAME_BYTES, masked=True))
            sent = "all of it"
        except OSError as error:
            sent = type(error).__name__
        big_code, big_end = self.close_of(big)

        before = self.dropped("oversize")
        sock = pc2.sender_socket()
        self.addCleanup(sock.close)
        for n in range(self.OVERSIZE_DATAGRAMS):
            sock.sendto(b"x" * self.OVERSIZE_BYTES, (SERVER, UDP_PORT) if n % 2 else
                        (GROUP, GROUP_PORT))
        rise = self.wait_dropped("oversize", before, self.OVERSIZE_DATAGRAMS)
        honest = self.ask(pc1, query(pc1.address, STEAM_PATH, "Steam", "after-the-frames"))

        findings = Findings(self)
        handled = [line for line in self.server.log().splitlines()
                   if line.startswith("TavroCdkey : Process_Cdkey : ") and param in line]
        self.measure(f"unmasked frame: close {unmasked_code}, stream {unmasked_end}, "
                     f"{len(handled)} handled; 1 MiB frame: {sent} sent, close {big_code}, "
                     f"stream {big_end}; {self.OVERSIZE_DATAGRAMS} datagrams of "
                     f"{self.OVERSIZE_BYTES} bytes: oversize counter rose by {rise}; "
                     f"pc1 then got {pair_of(honest)}")
        findings.check((unmasked_code, unmasked_end) == (1002, "end"),
                       f"pc2's unmasked frame got close {unmasked_code}, stream {unmasked_end}, "
                       f"not 1002 and its end")
        findings.check(not handled, f"pc2's unmasked query was handled: {handled}")
        findings.check((big_code, big_end, sent) == (1009, "end", "all of it"),
                       f"pc2's frame of {self.BIG_FRAME_BYTES} bytes ({sent} sent) got close "
                       f"{big_code}, stream {big_end}, not 1009 and its end")
        findings.check(rise == self.OVERSIZE_DATAGRAMS,
                       f"the oversize counter rose by {rise} for {self.OVERSIZE_DATAGRAMS} "
                       f"datagrams of {self.OVERSIZE_BYTES} bytes" if rise is not None
                       else "there is no oversize counter")
        findings.check(honest is not None and honest["command"] == "ack_loginid",
                       f"pc1 then got {pair_of(honest)}")
        findings.verify()
