"""End-to-end scenarios: a fresh server per test in the server namespace, asked by the client PCs
on its three transports."""

import fcntl
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import struct
import sys
import threading
import time
from itertools import product

from prometheus_client.openmetrics.parser import text_string_to_metric_families

from lancase import (ACCOUNTS, DIABLO_EXP_KEYS, DIABLO_KEYS, DIABLO_PATH, LOG_S, QUIET_S,
                     REPLY_S, STEAM_PATH, ServerCase, is_reply_to, wait_until)
from lanclient import (BROADCAST, LIST_COMMAND, SERVER, UDP_PORT, WS_PORT, WebSocketSource,
                       message_text, query, wire_bytes)
from netlan import entered, socket_in
from serverrun import ServerFailed
from wsclient import BINARY, TEXT, ProtocolError, WebSocket

WARCRAFT_PATH = "C:\\Games\\Warcraft III\\Frozen Throne.exe"
STATUS_PORT = 9142
OPENMETRICS = "application/openmetrics-text; version=1.0.0"
EVERY_DATAGRAM_COPY = sorted(product(("pc1", "pc2"), ("multicast", "udp")))

RELEASE_EARLIEST_S = 29.5  # the holdings go at the first 5-second tick after 30 s of silence
RELEASE_LATEST_S = 36.5
SECOND_START_LIMIT_S = 3.0
INSTANCE_NAME = "Tavro Rired Odidod"
EX_UNAVAILABLE = 69  # a second server's exit status, on which the system's service is not restarted
HANGUP_LINE = "TavroCdkey : Rolvan_Server : SIGHUP: the settings are read afresh; the server goes on"
ENDPOINT_RETRY_S = 10.0  # the interfaces are looked at every 5 s, a failed opening tried at 1, 3, 7 s
HELD_LOCK_S = 3.0
HELD_LOCK_SCRAPES = 10
STATUS_ANSWER_S = 0.1
LONGEST_DATAGRAM = 8192  # the server takes datagrams up to this size
WEBSOCKET_CONNECTIONS = 300
FLOOD_S = 10.0
FLOOD_MAX_DATAGRAMS = 3_000_000
FLOOD_BATCH = 64
RSS_GROWTH_LIMIT_KIB = 100 * 1024
RSS_SAMPLE_S = 0.2
DRAIN_LIMIT_S = 75.0  # a full queue of 10,000 at 200 a second takes 50 s


def body_end(answer):
    """Where an HTTP answer with a Content-Length ends, counted from its first byte."""
    head, _, _ = answer.partition(b"\r\n\r\n")
    length = re.search(rb"(?im)^content-length:\s*(\d+)", head)
    return len(head) + 4 + int(length.group(1)) if length else len(answer) + 1


def status_page(lan, server, path):
    """The body of a GET on the status endpoint, asked inside the server's namespace, where it
    listens on loopback."""
    with entered(lan.namespace(server.host)):
        connection = socket.create_connection(("127.0.0.1", STATUS_PORT), timeout=REPLY_S)
    with connection:
        # As Prometheus asks: the page is OpenMetrics then.
        connection.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           f"Accept: {OPENMETRICS}\r\n\r\n".encode("ascii"))
        answer = b""
        # The connection stays open for the next request: the answer ends by its length.
        while b"\r\n\r\n" not in answer or len(answer) < body_end(answer):
            chunk = connection.recv(65536)
            if not chunk:
                raise AssertionError("the status endpoint closed before its answer was whole")
            answer += chunk
    head, _, body = answer.partition(b"\r\n\r\n")
    if not head.startswith(b"HTTP/1.1 200"):
        raise AssertionError(head)
    return body.decode("utf-8")


def endpoints_listening(lan, server):
    """Which endpoints listen, by name, as /status says."""
    status = json.loads(status_page(lan, server, "/status"))
    return {endpoint["endpoint"]: endpoint["listening"] for endpoint in status["endpoints"]}


def copies(arrivals):
    return sorted((arrival.pc, arrival.transport) for arrival in arrivals)


def transport_senders(pc, ws):
    """A client's ways of sending a message, UDP first: the first multicast datagram from another
    host ends the server's UDP service."""
    return [("udp", pc.send_udp),
            ("multicast", pc.send_multicast),
            ("websocket", lambda message: ws.send_text(message_text(message)))]


def padded_query(ip, size, param):
    """A Steam query of exactly size bytes on the wire, padded in its "process" member."""
    request = query(ip, STEAM_PATH, "Steam", param)
    request["process"] = "p" * (size - len(wire_bytes(request)))
    return wire_bytes(request)


class RepliesByTransport(ServerCase):
    def test_diablo_pair_by_multicast_is_answered_on_group_and_broadcast(self):
        request = query(self.pc1.address, DIABLO_PATH, param="d2-pair")
        self.pc1.send_multicast(request)
        self.wait_replies("d2-pair", count=len(EVERY_DATAGRAM_COPY))
        time.sleep(QUIET_S)
        got = self.collector.arrivals(is_reply_to("d2-pair"))
        self.assertEqual(copies(got), EVERY_DATAGRAM_COPY)
        expected = {**request, "command": "ack_cdkey",
                    "orgkey": DIABLO_KEYS[0], "expkey": DIABLO_EXP_KEYS[0]}
        for arrival in got:
            self.assertEqual(arrival.message(), expected)
        self.assertEqual(self.server.held_by(self.pc1.address), 2)

    def test_steam_account_by_websocket_is_answered_on_websocket_only(self):
        ws = self.pc1.websocket("/cafe/ws")
        self.pc2.websocket("/")  # another PC's connection sees nothing of it
        request = query(self.pc1.address, STEAM_PATH, "Steam", "steam-ws")
        ws.send_text(message_text(request))
        self.wait_replies("steam-ws")
        time.sleep(QUIET_S)
        got = self.collector.arrivals(is_reply_to("steam-ws"))
        self.assertEqual(sorted((a.pc, a.transport, a.opcode) for a in got),
                         [("pc1", "websocket", BINARY)])
        reply = got[0].message()
        self.assertEqual(reply["command"], "ack_loginid")
        self.assertEqual(reply["pass"], ACCOUNTS.get(reply["id"]))
        self.assertEqual({name: reply[name] for name in request if name != "command"},
                         {name: value for name, value in request.items() if name != "command"})
        self.assertEqual(self.server.held_by(self.pc1.address, "UseSteam"), 1)

    def test_key_list_request_gets_the_whole_list(self):
        self.write_settings(security={"key_list_clients": self.pc1.address})
        self.pc1.send_multicast({"command": "query_cdkey_list", "ip": self.pc1.address})
        got = self.collector.wait_for(is_reply_to(), REPLY_S)
        self.assertTrue(got, "no list reply")
        reply = got[0].message()
        self.assertEqual((reply["command"], reply["ip"]), ("query_cdkey_list", self.pc1.address))
        self.assertEqual(json.loads(reply["info"]), self.server.key_list())


class Operations(ServerCase):
    """What a server at work tells its operator: the usage report and the status endpoint."""

    def report_events(self):
        folder = os.path.join(self.server.folder, "report")
        events = []
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), encoding="utf-8") as file:
                events += [json.loads(line) for line in file if line.strip()]
        return events

    def scrape(self, path):
        return status_page(self.env.lan, self.server, path)

    def test_hand_out_and_denial_reach_the_report_and_the_metrics(self):
        pc1, pc2 = self.pc1, self.pc2
        pc1.send_multicast(query(pc1.address, DIABLO_PATH, param="ops-pair"))
        self.wait_replies("ops-pair", count=len(EVERY_DATAGRAM_COPY))
        pc2.send_multicast(query(pc2.address, WARCRAFT_PATH, param="ops-denied"))
        self.wait_replies("ops-denied", count=len(EVERY_DATAGRAM_COPY))

        # The report is written within a second, never with a key in clear text.
        self.assertIsNotNone(wait_until(lambda: len(self.report_events()) >= 3, LOG_S))
        events = self.report_events()
        self.assertEqual([(event["event"], event["pool"], event["ip"]) for event in events],
                         [("handout", "Diablo2", pc1.address),
                          ("handout", "Diablo2_Exp", pc1.address),
                          ("denial", "WarCraft3", pc2.address)])
        for event in events:
            self.assertNotIn(event.get("entry"), DIABLO_KEYS + DIABLO_EXP_KEYS)

        samples = {}
        for family in text_string_to_metric_families(self.scrape("/metrics")):
            for sample in family.samples:
                labels = ",".join(f"{name}={value}" for name, value in sorted(sample.labels.items())
                                  if name != "le")
                samples[f"{sample.name}{{{labels}}}"] = sample.value
        for name, value in {"rolvan_pool_entries{pool=Diablo2,state=held}": 1,
                            "rolvan_pool_entries{pool=Diablo2,state=free}": 1,
                            "rolvan_pool_entries{pool=Steam,state=free}": 2,
                            "rolvan_requests_total{command=query_cdkey}": 2,
                            "rolvan_denials_total{pool=WarCraft3}": 1,
                            "rolvan_request_duration_seconds_count{}": 2,
                            "rolvan_endpoint_up{endpoint=multicast}": 1,
                            "rolvan_endpoint_up{endpoint=udp}": 1,
                            "rolvan_endpoint_up{endpoint=websocket}": 1,
                            "rolvan_endpoint_errors_total{endpoint=multicast}": 0}.items():
            self.assertEqual(samples.get(name), value, name)
        status = json.loads(self.scrape("/status"))
        self.assertEqual([(e["endpoint"], e["listening"]) for e in status["endpoints"]],
                         [("multicast", True), ("udp", True), ("websocket", True)])


class SecretsStayOutOfTheLog(ServerCase):
    log_level = "debug"  # where the log shows most: every message and reply

    def test_log_of_a_full_scenario_holds_no_clear_key_or_password(self):
        pc1, pc2 = self.pc1, self.pc2
        secrets = [*DIABLO_KEYS, *DIABLO_EXP_KEYS, *ACCOUNTS.values()]
        # Hand-outs of both kinds and the whole list, while the console shows the Diablo II keys.
        self.write_settings(security={"key_list_clients": pc1.address})
        pc1.send_multicast(query(pc1.address, DIABLO_PATH, param="log-d2"))
        self.wait_replies("log-d2")
        pc2.send_multicast(query(pc2.address, STEAM_PATH, "Steam", "log-steam"))
        self.wait_replies("log-steam")
        pc1.send_multicast({"command": LIST_COMMAND, "ip": pc1.address})
        self.assertTrue(self.collector.wait_for(
            lambda arrival: arrival.is_reply() and arrival.message()["command"] == LIST_COMMAND,
            REPLY_S))
        # What a second server on the LAN sends: its replies, carrying keys and passwords in
        # clear, for another PC and for itself, by multicast and by WebSocket.
        others = [{"command": "ack_cdkey", "ip": ip, "orgkey": DIABLO_KEYS[1],
                   "expkey": DIABLO_EXP_KEYS[1], "param": "second-server"}
                  for ip in (pc1.address, pc2.address)]
        others.append({"command": "ack_loginid", "ip": pc2.address, "id": "cafe02",
                       "pass": ACCOUNTS["cafe02"], "param": "second-server"})
        for message in others:
            pc2.send_multicast(message)
        # A second later: the log shows at most 20 lines a second about one PC.
        time.sleep(1.1)
        pc2.websocket().send_text(message_text(others[-1]))
        handled = re.compile(r"Process_Cdkey : .*ack_loginid")
        self.assertIsNotNone(wait_until(lambda: len(handled.findall(self.server.log())) >= 2,
                                        REPLY_S + 2.0), "the second server's replies were not read")
        self.stop_server()
        log = self.server.log()
        for secret in secrets:
            self.assertNotIn(secret, log)
        self.assertIn('"***"', log)


REQUEST_LINE = re.compile(r"^TavroCdkey : Request : (?P<ip>[\d.]+), (?P<command>[^,]+), "
                          r"(?P<outcome>[^,]+), (?P<ms>\d+\.\d) ms$")
COUNTDOWN = "초기화 남은 시간"  # the liveness check's line a watched PC, every 5 s
LOG_QUIET_S = 1.5  # longer than the server gathers its lines before it writes them
LOG_SETTLE_LIMIT_S = 10.0
SECONDS_A_DAY = 24 * 3600


class LogOfADay(ServerCase):
    """What the log says of a PC's day: an "alive", a hand-out, the same query of a holder later,
    and again with a repeat within a second, and a release. Prints the lines and bytes each
    leaves, and what 100 PCs would leave in a day, each saying "alive" every 10 s and taking and
    giving back a pair once an hour."""

    def grown_by(self, action):
        """The log lines the action added, the liveness check's countdown apart, once the log came
        to rest after it."""
        settled = lambda: wait_until(log_settled(self.server, LOG_QUIET_S), LOG_SETTLE_LIMIT_S)
        settled()
        before = len(self.server.log())
        action()
        settled()
        return [line for line in self.server.log()[before:].splitlines() if COUNTDOWN not in line]

    def day_of_a_pc(self):
        """({what: lines}, the countdown lines about the PC from its first "alive" on)."""
        pc = self.pc1
        ask = lambda param: query(pc.address, DIABLO_PATH, param=param)

        def hand_out(param):
            pc.send_multicast(ask(param))
            self.wait_replies(param, count=len(EVERY_DATAGRAM_COPY))

        def asked_twice():
            hand_out("log-twice")
            pc.send_multicast(ask("log-twice"))  # within a second: dropped

        alive = {"command": "alive", "ip": pc.address}
        pc.send_multicast(alive)  # the first one also makes pc1 a multicast PC, once
        lines = {"alive": self.grown_by(lambda: pc.send_multicast(alive)),
                 "hand-out": self.grown_by(lambda: hand_out("log-hand-out")),
                 "query of a holder": self.grown_by(lambda: hand_out("log-again")),
                 "asked twice": self.grown_by(asked_twice),
                 "release": self.grown_by(lambda: pc.send_multicast({"command": "clear_cdkey",
                                                                     "ip": pc.address}))}
        countdown = [line for line in self.server.log().splitlines()
                     if COUNTDOWN in line and pc.address in line]
        # The seconds left, as the lines count them down: how often the check writes one.
        left = [int(re.search(r"(-?\d+) \(초\)$", line).group(1)) for line in countdown]
        every_s = (left[0] - left[-1]) / (len(left) - 1) if len(left) > 1 else None
        self.report(lines, 10.0 / every_s if every_s else 0.0)
        return lines, countdown

    def report(self, lines, countdown_per_10_s):
        size = {kind: len("".join(line + "\n" for line in got).encode("utf-8"))
                for kind, got in lines.items()}
        level = self.log_level or "default"
        for kind, got in lines.items():
            print(f"\n    {level} level, {kind}: {len(got)} lines, {size[kind]} bytes",
                  file=sys.stderr, end="")
        countdown_bytes = 60 * countdown_per_10_s  # as "... : 10.77.0.2, 25 (초)", about
        day_lines = 100 * (SECONDS_A_DAY / 10 * (len(lines["alive"]) + countdown_per_10_s)
                           + 24 * (len(lines["hand-out"]) + len(lines["release"])))
        day_bytes = 100 * (SECONDS_A_DAY / 10 * (size["alive"] + countdown_bytes)
                           + 24 * (size["hand-out"] + size["release"]))
        print(f"\n    {level} level, countdown lines a PC every 10 s: {countdown_per_10_s:.1f}; "
              f"a day of 100 PCs: {day_lines:,.0f} lines, {day_bytes / 1e6:.1f} MB",
              file=sys.stderr)


class DefaultLogLevel(LogOfADay):
    def test_one_line_a_request_and_none_an_alive(self):
        lines, countdown = self.day_of_a_pc()
        ip = self.pc1.address
        self.assertEqual(lines["alive"], [])
        self.assertEqual(countdown, [])
        for kind, outcome in [("hand-out", "Diablo2 ack"), ("query of a holder", "Diablo2 held"),
                              ("asked twice", "Diablo2 held"), ("release", "released")]:
            with self.subTest(kind):
                self.assertEqual(len(lines[kind]), 1, lines[kind])
                found = REQUEST_LINE.match(lines[kind][0])
                self.assertIsNotNone(found, lines[kind][0])
                command = "clear_cdkey" if kind == "release" else "query_cdkey"
                self.assertEqual((found["ip"], found["command"], found["outcome"]),
                                 (ip, command, outcome))


class DebugLogLevel(LogOfADay):
    log_level = "debug"

    def test_the_steps_come_back(self):
        lines, countdown = self.day_of_a_pc()
        accepted = f"TavroCdkey : IdIPMCastClientIPMCastRead : {self.pc1.address}, "
        for kind in lines:
            with self.subTest(kind):
                self.assertTrue(any(line.startswith(accepted) for line in lines[kind]))
                self.assertTrue(any(line.startswith("TavroCdkey : Process_Cdkey : ")
                                    for line in lines[kind]), lines[kind])
        self.assertTrue(any(line.startswith("TavroCdkey : Get_Cdkey, Diablo2")
                            for line in lines["hand-out"]), lines["hand-out"])
        self.assertTrue(any(line.startswith("TavroCdkey : IdIPMCastClientIPMCastRead Exit: ")
                            for line in lines["asked twice"]), lines["asked twice"])
        self.assertTrue(countdown, "no countdown of the liveness check")
        self.assertEqual([line for line in lines["alive"] if REQUEST_LINE.match(line)], [])


class DatagramModes(ServerCase):
    def test_udp_of_a_pc_is_ignored_once_it_spoke_multicast(self):
        ways = [("direct", self.pc1, SERVER), ("broadcast", self.pc2, BROADCAST)]
        for way, pc, to in ways:
            with self.subTest(f"{way}, before any multicast"):
                pc.send_udp(query(pc.address, STEAM_PATH, "Steam", f"before-{way}"), to=to)
                self.wait_replies(f"before-{way}", count=len(EVERY_DATAGRAM_COPY))
        # A stray datagram to the group is no client: UDP service goes on.
        self.pc2.send_multicast(b"multicast, but not JSON")
        time.sleep(1.1)
        for way, pc, to in ways:
            with self.subTest(f"{way}, after a stray multicast datagram"):
                pc.send_udp(query(pc.address, STEAM_PATH, "Steam", f"stray-{way}"), to=to)
                self.wait_replies(f"stray-{way}", count=len(EVERY_DATAGRAM_COPY))
        # pc2 speaks multicast: its UDP datagrams are copies of what it sends there; pc1's are
        # its only requests and are served as before.
        self.pc2.send_multicast({"command": "alive", "ip": self.pc2.address})
        time.sleep(1.1)
        with self.subTest("pc1's UDP after pc2's multicast message"):
            self.pc1.send_udp(query(self.pc1.address, STEAM_PATH, "Steam", "after-pc1"))
            self.wait_replies("after-pc1", count=len(EVERY_DATAGRAM_COPY))
        with self.subTest("pc2's UDP after its own multicast message"):
            since = time.monotonic()
            self.pc2.send_udp(query(self.pc2.address, STEAM_PATH, "Steam", "after-pc2"),
                              to=BROADCAST)
            self.assert_quiet(since)
        self.assert_serving()


class DroppedRequests(ServerCase):
    def test_repeat_within_a_second_is_dropped_across_transports(self):
        ws = self.pc1.websocket()
        request = query(self.pc1.address, DIABLO_PATH, param="repeat")
        self.pc1.send_multicast(request)
        time.sleep(0.3)
        ws.send_text(message_text(request))
        time.sleep(QUIET_S)
        self.assertEqual(copies(self.collector.arrivals(is_reply_to("repeat"))),
                         EVERY_DATAGRAM_COPY)
        self.assertEqual(self.server.held_by(self.pc1.address), 2)

    def test_request_naming_another_address_is_dropped(self):
        before = self.server.key_list_bytes()
        ws = self.pc1.websocket()
        for transport, send in transport_senders(self.pc1, ws):
            with self.subTest(transport):
                since = time.monotonic()
                send(query(self.pc2.address, DIABLO_PATH, param=f"other-ip-{transport}"))
                self.assert_quiet(since)
        self.assertEqual(self.server.key_list_bytes(), before)

    def test_requests_from_the_server_address_are_dropped(self):
        own = self.make_pc("srv")
        ws = own.websocket()
        for transport, send in transport_senders(own, ws):
            with self.subTest(transport):
                since = time.monotonic()
                send(query(own.address, DIABLO_PATH, param=f"own-{transport}"))
                self.assert_quiet(since)
        # They left the server's modes alone: UDP is still served, replies still go by datagram.
        self.pc1.send_udp(query(self.pc1.address, DIABLO_PATH, param="after-own"))
        self.wait_replies("after-own", count=len(EVERY_DATAGRAM_COPY))


class ClientLiveness(ServerCase):
    log_level = "debug"  # for the countdown

    def test_silent_client_is_released_after_30_to_35_seconds(self):
        ip = self.pc1.address
        self.pc1.send_multicast(query(ip, DIABLO_PATH, param="live"))
        self.wait_replies("live")
        self.assertEqual(self.server.held_by(ip), 2)
        self.pc1.send_multicast({"command": "alive", "ip": ip})
        released = wait_until(lambda: self.server.held_by(ip) == 0, RELEASE_LATEST_S, 0.25)
        self.assertIsNotNone(released, "holdings not released")
        self.assertGreaterEqual(released, RELEASE_EARLIEST_S)
        self.assertEqual([v for v in self.server.key_list().get("UseCdkey", {}).values() if v], [])
        wait_until(lambda: self.logged_seconds(self.server.log(), "login Id 초기화", ip), LOG_S)
        log = self.server.log()
        countdown = self.logged_seconds(log, "초기화 남은 시간", ip)
        self.assertGreaterEqual(len(countdown), 5, countdown)
        self.assertEqual(countdown, sorted(countdown, reverse=True))
        self.assertTrue(all(0 <= seconds <= 30 for seconds in countdown), countdown)
        release = self.logged_seconds(log, "login Id 초기화", ip)
        self.assertEqual(len(release), 1, release)
        self.assertLessEqual(release[0], 0)

    @staticmethod
    def logged_seconds(log, label, ip):
        line = rf"TavroCdkey : {label} : {re.escape(ip)}, (-?\d+) \(초\)"
        return [int(seconds) for seconds in re.findall(line, log)]


class SingleInstance(ServerCase):
    start_at_setup = False

    def test_second_start_ends_at_once_silently(self):
        self.start_server()
        started = time.monotonic()
        second = self.server.start_again()
        self.assertLess(time.monotonic() - started, SECOND_START_LIMIT_S)
        self.assertEqual((second.returncode, second.stdout, second.stderr), (0, b"", b""))
        self.assert_serving()

    def test_name_another_program_took_does_not_stop_the_start(self):
        # Any local user can bind a name in the abstract namespace: the one the server once took to
        # run alone, and the one of its show requests.
        for name in (INSTANCE_NAME, INSTANCE_NAME + " show"):
            with entered(self.env.lan.namespace("srv")):
                squatter = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(squatter.close)
            squatter.bind("\0" + name)
            squatter.listen()
        self.start_server()
        self.assert_serving()


class AttachedConsole(ServerCase):
    """The window program started while the installation's server runs without a window (as the
    system's service): it opens the console alone, attached to that server, and only once."""
    start_at_setup = False

    def test_console_attaches_once_and_leaves_the_server_running(self):
        folder = self.server.folder
        headless = os.path.join(os.path.dirname(self.env.server_binary), "rolvan-server")
        shutil.copy2(headless, self.server.program)
        window_program = os.path.join(folder, "console")
        shutil.copy2(self.env.server_binary, window_program)
        self.start_server()
        command = ["ip", "netns", "exec", self.env.lan.namespace("srv"), window_program]
        log_path = os.path.join(folder, "console.log")
        with open(log_path, "wb") as log:
            console = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                       env=self.server.environment())
        self.addCleanup(console.wait, 10)
        self.addCleanup(console.terminate)

        def console_log():
            with open(log_path, encoding="utf-8", errors="replace") as file:
                return file.read()
        self.assertIsNotNone(
            wait_until(lambda: "this console is attached to it" in console_log(), LOG_S),
            console_log())
        self.assertIsNone(console.poll())
        third = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                               env=self.server.environment(), timeout=10)
        self.assertEqual((third.returncode, third.stdout, third.stderr), (0, b"", b""))
        self.assertIsNone(console.poll())
        # Ending the console ends neither the server nor its service.
        console.terminate()
        self.assertEqual(console.wait(10), 0)
        self.assert_serving()


class SecondServerWithoutWindow(ServerCase):
    """The server without a window (as the system's service runs it) started while the window
    program runs: it says who holds the installation's lock and ends with a status on which its
    service is not restarted, and the first goes on."""

    def test_holder_is_named_and_the_exit_status_is_69(self):
        headless = os.path.join(self.server.folder, "rolvan-server")
        shutil.copy2(os.path.join(os.path.dirname(self.env.server_binary), "rolvan-server"),
                     headless)
        second = subprocess.run(["ip", "netns", "exec", self.env.lan.namespace("srv"), headless],
                                stdin=subprocess.DEVNULL, capture_output=True,
                                env=self.server.environment(), timeout=10)
        lock_file = os.path.join(os.path.realpath(self.server.folder), "Rolvan_Server.lock")
        user = pwd.getpwuid(os.geteuid()).pw_name
        self.assertEqual(
            (second.returncode, second.stdout, second.stderr.decode("utf-8")),
            (EX_UNAVAILABLE, b"", f"TavroCdkey : Rolvan_Server : {lock_file} is held by "
                                  f"Rolvan_Server (PID {self.server.process.pid}, user {user}); "
                                  "this server does not start\n"))
        self.assert_serving()


class Hangup(ServerCase):
    """SIGHUP, from a closed terminal or `systemctl reload`, never ends a server: it says so in one
    log line, reads the log level of cdset.ini again, and goes on serving."""
    start_at_setup = False

    def assert_hangup_survived(self):
        self.start_server()
        self.assertIn("Log level : info", self.server.log())
        self.write_settings(log={"level": "debug"})
        self.server.process.send_signal(signal.SIGHUP)
        self.assertIsNotNone(wait_until(lambda: "Log level : debug" in self.server.log(), LOG_S),
                             self.server.log())
        self.assertEqual(self.server.log().count(HANGUP_LINE), 1)
        self.assert_serving()

    def test_window_program_goes_on(self):
        self.assert_hangup_survived()

    def test_server_without_window_goes_on(self):
        shutil.copy2(os.path.join(os.path.dirname(self.env.server_binary), "rolvan-server"),
                     self.server.program)
        self.assert_hangup_survived()


class EndpointOpenedLater(ServerCase):
    """An endpoint that cannot open at the start does not hold up the others, and opens by itself
    once it can."""
    start_at_setup = False

    def start_without_multicast(self):
        self.start_server(ports={("udp", 1242), ("tcp", 1241)})
        self.assertEqual(endpoints_listening(self.env.lan, self.server),
                         {"multicast": False, "udp": True, "websocket": True})

    def assert_opened_later(self, cause):
        """The multicast receiver came up within seconds, the log said why it waited and that it
        came up, once each, and the server serves."""
        lan, server = self.env.lan, self.server
        self.assertIsNotNone(wait_until(lambda: endpoints_listening(lan, server)["multicast"],
                                        ENDPOINT_RETRY_S), server.log())
        recovered = "The multicast endpoint listens again after"
        self.assertIsNotNone(wait_until(lambda: recovered in server.log(), LOG_S))
        log = server.log()
        self.assertEqual(len(re.findall(cause, log)), 1, log)
        self.assertEqual(log.count(recovered), 1, log)
        self.assertNotIn("ProcessExcept", log)
        self.assert_serving()

    def failures(self, endpoint):
        page = status_page(self.env.lan, self.server, "/metrics")
        found = re.search(rf'^rolvan_endpoint_errors_total{{endpoint="{endpoint}"}} (\S+)$', page,
                          re.M)
        return float(found.group(1)) if found else 0


class TakenPortAtStart(EndpointOpenedLater):
    def test_port_is_taken_over_once_free(self):
        # Bound without address sharing, the port refuses the multicast receiver's shared bind.
        blocker = socket_in(self.env.lan.namespace("srv"), socket.SOCK_DGRAM)
        self.addCleanup(blocker.close)
        blocker.bind(("0.0.0.0", 1241))
        self.start_without_multicast()
        # Tried again meanwhile, but logged once.
        self.assertIsNotNone(wait_until(lambda: self.failures("multicast") >= 2, 5.0))
        blocker.close()
        self.assert_opened_later(r"cannot bind UDP port 1241")


class NetworkAfterStart(EndpointOpenedLater):
    """The server's machine boots with only its loopback and is plugged into the LAN later."""

    def setUp(self):
        lan = self.env.lan
        lan.unlink("srv")
        self.addCleanup(lambda: lan.is_linked("srv") or lan.link("srv"))
        super().setUp()

    def test_endpoints_open_when_the_network_comes(self):
        self.start_without_multicast()
        self.env.lan.link("srv")
        self.assert_opened_later(r"cannot join 239\.0\.6\.107")


class HeldLock(ServerCase):
    def test_lock_held_by_another_program_holds_up_only_the_requests(self):
        pc1, pc2 = self.pc1, self.pc2
        scrapes = []
        # As rolvan-admin paused with Ctrl+Z in the middle of its transaction would.
        with open(self.server.list_path + ".lock", "a", encoding="ascii") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            pc1.send_multicast(query(pc1.address, DIABLO_PATH, param="locked-d2"))
            pc2.send_multicast(query(pc2.address, STEAM_PATH, "Steam", "locked-steam"))
            for _ in range(HELD_LOCK_SCRAPES):
                started = time.monotonic()
                status_page(self.env.lan, self.server, "/status")
                scrapes.append(time.monotonic() - started)
                time.sleep(HELD_LOCK_S / HELD_LOCK_SCRAPES)
            self.assertEqual(self.collector.arrivals(is_reply_to()), [],
                             "answered without the lock")
        # The status endpoint never waited for the lock; the requests waited and none was lost.
        self.assertLess(sorted(scrapes)[len(scrapes) // 2], STATUS_ANSWER_S, scrapes)
        self.wait_replies("locked-d2", count=len(EVERY_DATAGRAM_COPY))
        self.wait_replies("locked-steam", count=len(EVERY_DATAGRAM_COPY))
        self.assertEqual(self.server.held_by(pc1.address), 2)  # a base key and its expansion
        self.assertEqual(self.server.held_by(pc2.address, "UseSteam"), 1)
        self.assertIsNotNone(wait_until(lambda: "the store answers again" in self.server.log(),
                                        LOG_S))


class UnreadableFiles(ServerCase):
    """List.ini and cdset.ini the server cannot read: it runs on, says so and answers "none",
    and serves again once they can be read. The server runs as root, who reads whatever the
    modes say: a folder stands in each file's place meanwhile, which no one can read as a file."""

    def metric(self, name):
        for family in text_string_to_metric_families(status_page(self.env.lan, self.server,
                                                                 "/metrics")):
            for sample in family.samples:
                if sample.name == name:
                    return sample.value
        return None

    def store(self):
        return json.loads(status_page(self.env.lan, self.server, "/status"))["store"]

    def test_server_runs_on_and_serves_again_once_the_files_can_be_read(self):
        pc1, pc2 = self.pc1, self.pc2
        paths = [self.server.list_path, os.path.join(self.server.folder, "cdset.ini")]
        self.assertEqual(self.metric("rolvan_store_readable"), 1)
        for path in paths:
            os.rename(path, path + ".readable")
            os.mkdir(path)
        pc1.send_multicast(query(pc1.address, DIABLO_PATH, param="unreadable"))
        replies = self.wait_replies("unreadable", count=len(EVERY_DATAGRAM_COPY))
        self.assertEqual({reply.message()["command"] for reply in replies}, {"none_cdkey"})
        store = self.store()
        self.assertIs(store["readable"], False)
        for path in paths:
            self.assertTrue(any(path in problem for problem in store["problems"]), store)
        self.assertEqual(self.metric("rolvan_store_readable"), 0)
        self.assertTrue(self.server.running())
        told = "Store : cannot read " + paths[0]
        self.assertIsNotNone(wait_until(lambda: told in self.server.log(), LOG_S))
        self.assertEqual(self.server.log().count(told), 1)

        for path in paths:
            os.rmdir(path)
            os.rename(path + ".readable", path)
        self.assertIsNotNone(wait_until(lambda: self.store()["readable"], LOG_S))
        self.assertEqual(self.metric("rolvan_store_readable"), 1)
        pc2.send_multicast(query(pc2.address, DIABLO_PATH, param="readable-again"))
        replies = self.wait_replies("readable-again", count=len(EVERY_DATAGRAM_COPY))
        self.assertEqual({reply.message()["command"] for reply in replies}, {"ack_cdkey"})
        again = f"Store : {paths[0]} can be read again"
        self.assertIsNotNone(wait_until(lambda: again in self.server.log(), LOG_S))


class BadInput(ServerCase):
    # (case, way of sending, payload for the sender's address); the UDP cases come first
    CASES = [
        ("UDP text that is not JSON", "udp", lambda ip: b"hello, server"),
        ("UDP datagram over 8192 bytes", "udp",
         lambda ip: padded_query(ip, LONGEST_DATAGRAM + 1, "udp-oversize")),
        ("multicast text that is not JSON", "multicast", lambda ip: b'{"command": "query_cdkey",'),
        ("multicast datagram over 8192 bytes", "multicast",
         lambda ip: padded_query(ip, LONGEST_DATAGRAM + 1, "mc-oversize")),
        ("multicast datagram of 60000 bytes", "multicast",
         lambda ip: padded_query(ip, 60000, "mc-huge")),
        ("WebSocket text that is not JSON", "ws-text", lambda ip: "[1, 2,".encode()),
        ("WebSocket text with invalid UTF-8", "ws-text",
         lambda ip: wire_bytes(query(ip, STEAM_PATH, "Steam", "bad-utf8")).replace(
             b"bad-utf8", b"bad-\xff\xfe-utf8")),
        ("WebSocket binary frame", "ws-binary",
         lambda ip: message_text(query(ip, STEAM_PATH, "Steam", "binary")).encode()),
    ]

    def sender(self, way):
        if way == "udp":
            return self.pc1.send_udp
        if way == "multicast":
            return self.pc1.send_multicast
        ws = self.pc1.websocket()
        opcode = TEXT if way == "ws-text" else BINARY
        return lambda payload: ws.send_frame(opcode, payload)

    def test_bad_input_gets_no_reply_and_changes_nothing(self):
        before = self.server.key_list_bytes()
        for case, way, payload in self.CASES:
            with self.subTest(case):
                send = self.sender(way)
                since = time.monotonic()
                send(payload(self.pc1.address))
                self.assert_quiet(since)
                self.assertTrue(self.server.running(), "the server has ended")
        self.assertEqual(self.server.key_list_bytes(), before)
        self.assert_serving()

    def test_datagram_of_8192_bytes_is_served(self):
        for way, pc in [("udp", self.pc1), ("multicast", self.pc2)]:
            with self.subTest(way):
                payload = padded_query(pc.address, LONGEST_DATAGRAM, f"edge-{way}")
                self.assertEqual(len(payload), LONGEST_DATAGRAM)
                (pc.send_udp if way == "udp" else pc.send_multicast)(payload)
                self.wait_replies(f"edge-{way}")


class RssSampler:
    """Samples the server's resident memory until stopped; keeps the peak."""

    def __init__(self, server):
        self.server = server
        self.peak_kib = server.rss_kib()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, name="rss", daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.wait(RSS_SAMPLE_S):
            try:
                self.peak_kib = max(self.peak_kib, self.server.rss_kib())
            except (OSError, ServerFailed):  # the server has ended; the test finds out
                return

    def stop(self):
        self._stop.set()
        self._thread.join(RSS_SAMPLE_S * 10)


def flood_payloads(ip, other_ip):
    """What one PC floods the server with: requests that are queued, refused or dropped."""
    return [wire_bytes(payload) for payload in (
        {"command": "chat", "ip": ip},
        b"flood, not JSON",
        {"command": "alive", "ip": other_ip},
        query(ip, STEAM_PATH, "NoSuchService", "flood-repeat"),
    )]


def flood(pc, payloads, seconds, max_count):
    """Sends the payloads round and round to the server's UDP port as fast as the PC can."""
    sock = pc.sender_socket()
    sent = 0
    end = time.monotonic() + seconds
    try:
        while sent < max_count and time.monotonic() < end:
            for _ in range(FLOOD_BATCH // len(payloads)):
                for payload in payloads:
                    sock.sendto(payload, (SERVER, UDP_PORT))
            sent += FLOOD_BATCH // len(payloads) * len(payloads)
    finally:
        sock.close()
    return sent


def log_settled(server, quiet_s=1.0):
    """A condition: the server's log has not grown for quiet_s seconds."""
    last = {"size": server.log_size(), "at": time.monotonic()}

    def settled():
        size = server.log_size()
        if size != last["size"]:
            last.update(size=size, at=time.monotonic())
        return time.monotonic() - last["at"] >= quiet_s

    return settled


class Load(ServerCase):
    def test_300_websocket_connections_all_get_the_reply(self):
        self.write_settings(websocket={"max_per_pc": WEBSOCKET_CONNECTIONS})
        connections = [self.pc1.websocket(f"/pc/{n}") for n in range(WEBSOCKET_CONNECTIONS)]
        request = query(self.pc1.address, STEAM_PATH, "Steam", "fan-out")
        connections[-1].send_text(message_text(request))
        self.wait_replies("fan-out", count=WEBSOCKET_CONNECTIONS, timeout=20)
        time.sleep(QUIET_S)
        got = self.collector.arrivals(is_reply_to("fan-out"))
        self.assertEqual(len(got), WEBSOCKET_CONNECTIONS)
        self.assertEqual({a.transport for a in got}, {"websocket"})
        self.assert_serving()

    def test_flood_from_one_pc_leaves_the_server_whole(self):
        sections = list(self.server.key_list())
        baseline_kib = self.server.rss_kib()
        sampler = RssSampler(self.server)
        sent = flood(self.pc1, flood_payloads(self.pc1.address, self.pc2.address),
                     FLOOD_S, FLOOD_MAX_DATAGRAMS)
        drained = wait_until(log_settled(self.server), DRAIN_LIMIT_S, 0.2)
        sampler.stop()
        print(f"\n  flood: {sent} datagrams in {FLOOD_S:.0f} s; VmRSS {baseline_kib} KiB before, "
              f"peak {sampler.peak_kib} KiB; log settled {drained} s after", file=sys.stderr)
        self.assertTrue(self.server.running(), "the server has ended")
        self.assertLess(sampler.peak_kib - baseline_kib, RSS_GROWTH_LIMIT_KIB)
        self.assertIsNotNone(drained, "the server was still busy after the flood")
        self.assertEqual(list(self.server.key_list()), sections)
        self.pc2.send_udp(query(self.pc2.address, STEAM_PATH, "Steam", "after-flood"))
        self.wait_replies("after-flood")


LIST_KEYS = 8000  # makes a key-list reply of about half a MiB
LIST_REPLIES = 4
LIST_GAP_S = 1.1  # the server takes one key-list request a second from each PC
DROP_LIMIT_S = 10.0  # the 5-second send time-out, or the 1-MiB bound, with room to spare
BIG_FRAME = 16 * 1024 * 1024
FRAME_RSS_GROWTH_LIMIT_KIB = 8 * 1024


def stalled_websocket(pc, path="/stalled"):
    """A connection that does the upgrade and then never reads; the collector never sees it. Its
    small receive buffer leaves what the server sends it in the server's buffers."""
    sock = socket_in(pc.namespace, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    try:
        return WebSocket(sock, SERVER, WS_PORT, path)
    except BaseException:
        sock.close()
        raise


def list_request(ip):
    return {"command": LIST_COMMAND, "ip": ip}


class WebSocketBounds(ServerCase):
    def fill_pools(self):
        super().fill_pools()
        self.write_settings(security={"key_list_clients": "10.77.0.0/24"})
        self.server.add_keys("WarCraft3",
                             [f"W3KEY-{n:05d}-AAAA-BBBB-CCCC" for n in range(LIST_KEYS)])

    def open_stalled(self):
        stalled = stalled_websocket(self.pc2)
        self.addCleanup(stalled.sock.close)
        return stalled

    def send_list_requests(self, pc, ws, count):
        """Key-list requests over WebSocket from the PC; waits for every reply at the connection
        that asked (each reaches all connections of its PC)."""
        since = time.monotonic()
        for n in range(count):
            if n:
                time.sleep(LIST_GAP_S)
            ws.send_text(message_text(list_request(pc.address)))

        def is_list_reply(arrival):
            return (arrival.at >= since and arrival.transport == "websocket"
                    and arrival.is_reply() and arrival.message()["command"] == LIST_COMMAND)

        got = self.collector.wait_for(is_list_reply, DROP_LIMIT_S, count)
        self.assertEqual(len(got), count, "key-list replies")

    def assert_websocket_query_served(self, pc, ws, clients, param):
        ws.send_text(message_text(query(pc.address, STEAM_PATH, "Steam", param)))
        got = self.wait_replies(param, count=clients)
        self.assertEqual({arrival.transport for arrival in got}, {"websocket"})

    def test_client_that_stopped_reading_is_dropped_and_the_others_are_served(self):
        stalled = self.open_stalled()  # first, so every reply meets it before the others
        stalled_port = stalled.sock.getsockname()[1]
        ws1 = self.pc1.websocket("/after-1")
        ws2 = self.pc2.websocket("/after-2")
        # From the stalled one's PC, so that every reply meets it.
        self.send_list_requests(self.pc2, ws2, LIST_REPLIES)
        drop = re.compile(rf"^TavroCdkey : WebSocketServer Drop : {re.escape(self.pc2.address)}, "
                          rf"{stalled_port} : (.*)$", re.M)
        dropped = wait_until(lambda: drop.search(self.server.log()), DROP_LIMIT_S)
        self.assertIsNotNone(dropped, "the connection that stopped reading was not dropped")
        self.assertEqual(len(drop.findall(self.server.log())), 1)
        self.assert_websocket_query_served(self.pc1, ws1, 1, "after-drop")

    def test_client_that_stopped_reading_and_closed_costs_the_others_nothing(self):
        stalled = self.open_stalled()
        ws1 = self.pc1.websocket("/after-1")
        ws2 = self.pc2.websocket("/after-2")
        self.send_list_requests(self.pc2, ws2, 2)
        stalled.sock.close()  # with replies unread: its end resets the connection
        self.assert_websocket_query_served(self.pc1, ws1, 1, "after-close")

    def test_message_of_8192_bytes_is_served_and_8193_closes_its_connection(self):
        ws = self.pc1.websocket()
        edge = padded_query(self.pc1.address, LONGEST_DATAGRAM, "ws-edge")
        ws.send_frame(TEXT, edge)
        self.wait_replies("ws-edge")
        port = ws.sock.getsockname()[1]
        ws.send_frame(TEXT, padded_query(self.pc1.address, LONGEST_DATAGRAM + 1, "ws-over"))
        closed = re.compile(rf"ServerOnDisconnect : {re.escape(self.pc1.address)}, {port}, 1009 ")
        self.assertIsNotNone(wait_until(lambda: closed.search(self.server.log()), REPLY_S),
                             "the connection was not closed with 1009")
        self.assertEqual(self.collector.arrivals(is_reply_to("ws-over")), [])
        self.assert_serving()

    def test_frame_of_16_mib_closes_its_connection_and_memory_stays_flat(self):
        ws = self.pc1.websocket("/big")
        port = ws.sock.getsockname()[1]
        baseline_kib = self.server.rss_kib()
        sampler = RssSampler(self.server)
        head = bytes([0x80 | TEXT, 0x80 | 127]) + struct.pack("!Q", BIG_FRAME) + os.urandom(4)
        chunk = b"a" * 65536
        try:
            ws.send_bytes(head)
            for _ in range(BIG_FRAME // len(chunk)):
                ws.send_bytes(chunk)
        except OSError:  # the server has closed the connection
            pass
        closed = re.compile(rf"ServerOnDisconnect : {re.escape(self.pc1.address)}, {port}, 1009 ")
        done = wait_until(lambda: closed.search(self.server.log()), REPLY_S)
        sampler.stop()
        print(f"\n  16 MiB frame: VmRSS {baseline_kib} KiB before, peak {sampler.peak_kib} KiB",
              file=sys.stderr)
        self.assertIsNotNone(done, "the connection was not closed with 1009")
        self.assertLess(sampler.peak_kib - baseline_kib, FRAME_RSS_GROWTH_LIMIT_KIB)
        self.assert_serving()

    def origin_websocket(self, pc, origin):
        sock = socket_in(pc.namespace, socket.SOCK_STREAM)
        self.addCleanup(sock.close)
        ws = WebSocket(sock, SERVER, WS_PORT, "/", origin=origin)
        self.collector.add(pc.host, WebSocketSource(ws))
        return ws

    def test_browser_page_needs_its_origin_allowed(self):
        page = f"http://{self.pc1.address}:8080"
        with self.assertRaisesRegex(ProtocolError, r"upgrade refused: HTTP/1\.1 403 "):
            self.origin_websocket(self.pc1, page)
        refused = re.compile(rf"WebSocketServer Origin refused : "
                             rf"{re.escape(self.pc1.address)}, \d+, {re.escape(page)}")
        self.assertIsNotNone(wait_until(lambda: refused.search(self.server.log()), LOG_S),
                             "the refusal is not in the log")
        # Allowed in cdset.ini, which is read at every upgrade: no restart.
        self.server.write_settings(random_key=0)
        with open(os.path.join(self.server.folder, "cdset.ini"), "a", encoding="utf-8") as file:
            file.write(f"[websocket]\nallowed_origins=http://10.0.0.9, {page}\n")
        ws = self.origin_websocket(self.pc1, page)
        self.assert_websocket_query_served(self.pc1, ws, 1, "from-a-page")
