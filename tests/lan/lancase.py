"""What the end-to-end tests share: the LAN and the programs of this run, a collector and client
PCs for each test and, for the scenarios, a fresh server with its own pools."""

import os
import time
import unittest
from dataclasses import dataclass

from lanclient import Collector, Pc, query
from netlan import TestLan
from serverrun import ServerRun

DIABLO_PATH = "C:\\Games\\Diablo II\\Diablo II.exe"
STEAM_PATH = "C:\\Steam\\steam.exe"
DIABLO_KEYS = ["D2BASE-0001-AAAA-BBBB", "D2BASE-0002-CCCC-DDDD"]
DIABLO_EXP_KEYS = ["D2EXPN-0001-EEEE-FFFF", "D2EXPN-0002-GGGG-HHHH"]
ACCOUNTS = {"cafe01": "pw-one!", "cafe02": "pw-two?"}

REPLY_S = 3.0  # how long a reply is awaited
QUIET_S = 1.2  # how long "no reply" is watched; more than the one-second repeat window


@dataclass(frozen=True)
class RunEnv:
    lan: TestLan
    server_binary: str
    admin_binary: str
    work_folder: str  # one sub-folder per test


class LanCase(unittest.TestCase):
    env = None  # set by the runner

    def setUp(self):
        self.collector = Collector()
        self.addCleanup(self.collector.stop)
        self.pc1 = self.make_pc("pc1")
        self.pc2 = self.make_pc("pc2")

    def tearDown(self):
        self.assertEqual(self.collector.errors, [], "WebSocket protocol errors")

    def make_pc(self, host):
        pc = Pc(self.env.lan, host, self.collector)
        self.addCleanup(pc.close)
        return pc


def is_reply_to(param=None, since=0.0):
    """Matches the server's replies that arrived since a time, to requests with that param."""

    def matches(arrival):
        return (arrival.at >= since and arrival.is_reply()
                and (param is None or arrival.message().get("param") == param))

    return matches


class ServerCase(LanCase):
    """A fresh server per test with two Diablo II pairs and two Steam accounts; pc1 and pc2
    listen on the group and on UDP port 1242. A case that sets start_at_setup to False starts
    the server itself. A case whose checks read the steps of the handling sets log_level to
    "debug"."""

    start_at_setup = True
    log_level = None  # the server's ROLVAN_LOG_LEVEL; None: unset

    def setUp(self):
        super().setUp()
        env = self.env
        folder = os.path.join(env.work_folder, self.id().split(".", 1)[1])
        self.server = ServerRun(env.lan, env.server_binary, env.admin_binary, folder,
                                log_level=self.log_level)
        self.fill_pools()
        self.addCleanup(self.stop_server)
        if self.start_at_setup:
            self.start_server()

    def start_server(self, ports=None):
        """Starts the server, waiting for the ports given (by default all three), and has the
        PCs listen."""
        self.server.start(**({} if ports is None else {"ports": ports}))
        self.pc1.listen()
        self.pc2.listen()

    def fill_pools(self):
        self.write_settings()
        self.server.add_keys("Diablo2", DIABLO_KEYS)
        self.server.add_keys("Diablo2_Exp", DIABLO_EXP_KEYS)
        for account_id, password in ACCOUNTS.items():
            self.server.add_account("Steam", account_id, password)

    def write_settings(self, **sections):
        """cdset.ini: keys in file order and the given sections ({name: {entry: value}}); the
        server reads it at the next request."""
        self.server.write_settings(random_key=0, sections=sections)

    def stop_server(self):
        if not self.server.stop():
            raise AssertionError("the server did not end on SIGTERM in time")
        # The log gathers lines in memory; by the exit all of them are written.
        last = self.server.log().rstrip("\n").rsplit("\n", 1)[-1]
        if last != "TavroCdkey : Rolvan_Server stopped":
            raise AssertionError(f"the log ends with {last!r}, not the line of the exit")

    def wait_replies(self, param, count=1, timeout=REPLY_S):
        got = self.collector.wait_for(is_reply_to(param), timeout, count)
        self.assertGreaterEqual(len(got), count, f"replies to param {param!r}")
        return got

    def assert_quiet(self, since, within=QUIET_S):
        """No reply of any kind arrives from the given time on."""
        time.sleep(max(0.0, since + within - time.monotonic()))
        replies = self.collector.arrivals(is_reply_to(since=since))
        self.assertEqual([reply.message() for reply in replies], [], "unexpected replies")

    def assert_serving(self):
        """The server runs and answers a Steam query of pc2 by multicast."""
        pc = self.pc2
        self.assertTrue(self.server.running(), "the server has ended")
        param = f"still-serving-{time.monotonic()}"
        pc.send_multicast(query(pc.address, STEAM_PATH, "Steam", param))
        self.wait_replies(param)


LOG_S = 2.0  # the server writes its log lines within a second


def wait_until(condition, timeout_s, poll_s=0.1):
    """Seconds until the condition held, or None when it did not within the time-out."""
    started = time.monotonic()
    while not condition():
        if time.monotonic() - started > timeout_s:
            return None
        time.sleep(poll_s)
    return time.monotonic() - started
