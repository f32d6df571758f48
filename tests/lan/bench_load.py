"""Load benchmark in the test LAN, not part of the test run. Needs root.

The pools are the ones the console shows and the clients ask for: Diablo II ("Diablo2" and
"Diablo2_Exp"), seeded through rolvan-admin, with 1,000 and then with 100,000 keys per pool, so
that every hand-out and release also pays for refreshing the console's key view. Against each:

  - idle: the server alone for 10 s after its start; CPU seconds and wake-ups a second (voluntary
    and involuntary context switches summed over its threads); then the same with 2,000 WebSocket
    connections open that say nothing after their handshake;
  - steady phases: 1,200 client addresses on pc1 send query/clear pairs by multicast (a Diablo II
    "query_cdkey", then a "clear_cdkey" from the same address; the addresses take turns, so that
    each asks at most once a second even at the highest rate, since the server drops a sender's
    query within a second of its last) at 20, 195, 1,000 and 2,000 messages a second;
  - a boot storm: 300 more addresses, one Diablo II query each, all within one second.

The same phases run against a trivial responder (responder.py, same address) as the floor: what
the network and this Python client can do. Options choose pool sizes and rates, and can show the
window on an X display with an operator typing in the key filter all along (xdotool). A query's latency runs from just before its send to
the kernel's receive time stamp of the first reply on the group that carries its "param". Handled
messages are the ones the server's metrics count as handled (rolvan_requests_total; not with
--without-ops, which switches the endpoint off): its log shows only so many lines a sender. A phase that
leaves queries unanswered is followed by a restart, so that its backlog does not load the next.
The whole run keeps to a time budget and skips what no longer fits; it always removes the LAN."""

import argparse
import itertools
import json
import resource
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field

from prometheus_client.openmetrics.parser import text_string_to_metric_families

from lancase import DIABLO_PATH
from lanclient import (GROUP, GROUP_PORT, RECEIVE_BYTES, SERVER, WIRE_CODEC, WS_PORT, query,
                       wire_bytes)
from netlan import TestLan, socket_in, stop_on_signals
from serverrun import ServerFailed, ServerRun
from test_scenarios import status_page

STORM_CLIENTS = [f"10.77.{1 + n // 250}.{1 + n % 250}" for n in range(300)]  # beyond the /24
CLIENTS = [f"10.77.{3 + n // 250}.{1 + n % 250}" for n in range(1200)]
HOSTS = {"srv": ["10.77.0.1"], "pc1": ["10.77.0.2", *CLIENTS, *STORM_CLIENTS]}

POOL_SIZES = (1_000, 100_000)  # keys per pool
PHASES = [(20, 5.0), (195, 5.0), (1000, 4.0), (2000, 2.0)]  # messages a second, seconds
STORM_SPREAD_S = 0.9  # the storm's queries go out evenly over this time
STORM_TARGET_S = 0.5  # the last reply should follow the last query within this
IDLE_S = 10.0
IDLE_TARGET_WAKEUPS = 20.0
IDLE_WEBSOCKETS = 2000
IDLE_WEBSOCKETS_TARGET_CPU_S = 0.5  # per IDLE_S
SETTLE_MAX_S = 15.0  # the longest wait for a phase's replies after its last send
SETTLE_STALL_S = 3.0  # give up earlier once no reply came for this long
TAIL_S = 0.3  # after the last reply, for the clears behind it
BUDGET_S = 270.0  # the whole run, LAN and seeding included
SEED_TIMEOUT_S = 120.0

CLK_TCK = os.sysconf("SC_CLK_TCK")
SO_RCVBUFFORCE = 33  # Linux socket options that Python's socket module does not name
SO_TIMESTAMPNS = 35
RECEIVE_BUFFER = 16 * 1024 * 1024
HERE = os.path.dirname(os.path.abspath(__file__))


# --- the process under test, from /proc ---

def cpu_seconds(pid):
    """User plus system time of the process, all its threads, in seconds."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime and stime


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def context_switches(pid):
    """Voluntary and involuntary context switches summed over the threads, and the thread count."""
    total = threads = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status", encoding="ascii") as status:
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches:",
                                        "nonvoluntary_ctxt_switches:")):
                        total += int(line.split()[1])
            threads += 1
        except FileNotFoundError:  # the thread ended meanwhile
            continue
    return total, threads


def requests_handled(lan, server):
    """The client messages the server has handled since its start, as its metrics count them."""
    page = status_page(lan, server, "/metrics")
    return sum(sample.value for family in text_string_to_metric_families(page)
               for sample in family.samples if sample.name == "rolvan_requests_total")


def handled_in_log(path, offset, prefix, tag):
    """How many lines from offset on start with prefix and carry a param of the phase's tag."""
    marker = f'"param":"{tag}-'
    count = 0
    with open(path, "rb") as log:
        log.seek(offset)
        for line in log.read().decode("utf-8", errors="replace").splitlines():
            if line.startswith(prefix) and marker in line:
                count += 1
    return count


# --- what is measured: the server or the floor ---

class ServerTarget:
    def __init__(self, lan, args, folder, pool_size):
        self.name = f"server {pool_size // 1000}k"
        self.tag = f"s{pool_size // 1000}k"
        self.pool_size = pool_size
        self.without_ops = args.without_ops
        self.run = ServerRun(lan, args.server, args.admin, folder, display=args.display)
        self.busy_at = args.busy_at
        self.operator = None
        self.lan = lan

    def handled_mark(self):
        return None if self.without_ops else requests_handled(self.lan, self.run)

    def handled_since(self, mark, _tag):
        """Messages handled since the mark; None when the metrics are off."""
        return None if mark is None else requests_handled(self.lan, self.run) - mark

    def seed(self):
        # The idle phase's connections all come from one PC: the caps must let them in.
        sections = {"websocket": {"max_connections": IDLE_WEBSOCKETS,
                                  "max_per_pc": IDLE_WEBSOCKETS},
                    # A thousand PCs start at once here; the bound on new holders is for made-up
                    # addresses.
                    "security": {"new_holders_per_minute": 0}}
        if self.without_ops:  # without the usage report and the status endpoint, to measure them
            sections |= {"report": {"report_days": 0}, "status": {"address": ""}}
        self.run.write_settings(random_key=1, sections=sections)
        for game_type, prefix in (("Diablo2", "D2BASE"), ("Diablo2_Exp", "D2EXPN")):
            keys = [f"{prefix}-{n:06d}-BNCH-KEYS" for n in range(self.pool_size)]
            self.run.add_keys(game_type, keys, timeout_s=SEED_TIMEOUT_S)

    def start(self):
        self.run.start()
        with open(f"/proc/{self.pid}/comm", encoding="utf-8") as comm:
            if comm.read().strip() != "Rolvan_Server":  # ip netns exec runs it in its own place
                raise ServerFailed("the started process is not the server")
        if self.busy_at and self.operator is None:
            self.operator = BusyOperator(self.run.display, self.busy_at)

    def stop(self):
        if self.operator:
            self.operator.stop()
            self.operator = None
        self.run.stop()

    @property
    def pid(self):
        return self.run.process.pid

    @property
    def log_path(self):
        return self.run.log_path


class BusyOperator:
    """An operator at the console: clicks into the key filter at `at` ("x,y" on the display)
    and types a key's beginning there, a character every 40 ms, again and again."""

    def __init__(self, display, at):
        x, y = at.split(",")
        script = (f"while :; do xdotool mousemove {x} {y} click 1 key ctrl+a "
                  "type --delay 40 D2BASE-0001; done")
        self.process = subprocess.Popen(["bash", "-c", script], env={**os.environ,
                                                                     "DISPLAY": display},
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)

    def stop(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait(5)


class ResponderTarget:
    name = "floor"
    tag = "floor"
    READY_S = 5.0

    def __init__(self, lan, folder, lifetime_s):
        self.lan = lan
        self.log_path = os.path.join(folder, "responder.log")
        self.lifetime_s = lifetime_s
        self.process = None

    def start(self):
        open(self.log_path, "w", encoding="utf-8").close()
        command = ["ip", "netns", "exec", self.lan.namespace("srv"), sys.executable, "-B",
                   os.path.join(HERE, "responder.py"), "--log", self.log_path,
                   "--lifetime", f"{self.lifetime_s:.0f}"]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + self.READY_S
        while True:
            with open(self.log_path, encoding="utf-8") as log:
                if log.readline().strip() == "ready":
                    return
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise ServerFailed("the responder did not get ready")
            time.sleep(0.05)

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(5)

    @property
    def pid(self):
        return self.process.pid

    def handled_mark(self):
        return os.path.getsize(self.log_path)

    def handled_since(self, mark, tag):
        return handled_in_log(self.log_path, mark, "handled : ", tag)


# --- the client side on pc1 ---

class Receiver:
    """Reads the group on pc1 in a thread of its own and keeps, per param, the first reply from
    the server's address with the kernel's receive time (time.time() scale)."""

    def __init__(self, namespace):
        sock = socket_in(namespace, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, RECEIVE_BUFFER)
        sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        sock.bind(("0.0.0.0", GROUP_PORT))
        membership = struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton("0.0.0.0"))
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
        sock.setblocking(False)
        self.sock = sock
        self._lock = threading.Lock()
        self._first = {}  # param: (command, receive time)
        self.last_reply = time.monotonic()
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._run, name="receiver", daemon=True)
        self._thread.start()

    def _run(self):
        control = socket.CMSG_SPACE(16)
        while not self._stopping.is_set():
            if not select.select([self.sock], [], [], 0.1)[0]:
                continue
            while True:
                try:
                    payload, ancillary, _flags, (sender, _port) = self.sock.recvmsg(
                        RECEIVE_BYTES, control)
                except BlockingIOError:
                    break
                at = time.time()
                for level, kind, data in ancillary:
                    if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                        seconds, nanoseconds = struct.unpack("qq", data[:16])
                        at = seconds + nanoseconds / 1e9
                if sender != SERVER:
                    continue
                try:
                    message = json.loads(payload.decode(WIRE_CODEC))
                    param, command = message.get("param"), message.get("command")
                except (UnicodeDecodeError, ValueError, AttributeError):
                    continue
                with self._lock:
                    self._first.setdefault(param, (command, at))
                self.last_reply = time.monotonic()

    def replies(self, params):
        """{param: (command, receive time)} of those params that got a reply."""
        with self._lock:
            return {param: self._first[param] for param in params if param in self._first}

    def answered(self, params):
        with self._lock:
            return sum(1 for param in params if param in self._first)

    def stop(self):
        self._stopping.set()
        self._thread.join(timeout=5)
        self.sock.close()


def open_idle_websockets(namespace, count):
    """WebSocket connections to the server that say nothing after their handshake; returns them
    and how many the server accepted."""
    request = (f"GET / HTTP/1.1\r\nHost: {SERVER}:{WS_PORT}\r\nUpgrade: websocket\r\n"
               "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Version: 13\r\n\r\n").encode("ascii")
    sockets = []
    try:
        for _ in range(count):
            sock = socket_in(namespace, socket.SOCK_STREAM)
            sockets.append(sock)
            sock.settimeout(5.0)
            sock.connect((SERVER, WS_PORT))
            sock.sendall(request)
        accepted = 0
        for sock in sockets:
            try:
                accepted += sock.recv(4096).startswith(b"HTTP/1.1 101")
            except OSError:
                pass
        return sockets, accepted
    except BaseException:
        close_all(sockets)
        raise


def close_all(sockets):
    for sock in sockets:
        sock.close()


class Senders:
    """One UDP socket per client address on pc1, sending to the group without looping back."""

    def __init__(self, namespace, addresses):
        self.sockets = {}
        try:
            for address in addresses:
                sock = socket_in(namespace, socket.SOCK_DGRAM)
                self.sockets[address] = sock
                sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
                sock.bind((address, 0))
        except BaseException:
            self.close()
            raise

    def close(self):
        for sock in self.sockets.values():
            sock.close()


def clear(ip, param):
    return {"command": "clear_cdkey", "ip": ip, "path": "", "game": "", "param": param,
            "process": ""}


CLIENT_TURNS = itertools.cycle(CLIENTS)  # across the phases: no client asks twice in a second


def pair_messages(senders, tag, count):
    """count messages: query/clear pairs, the clients taking turns. Each item is (socket, bytes,
    the query's param or None for a clear)."""
    messages = []
    client = None
    for n in range(count):
        pair = n // 2
        if n % 2 == 0:
            client = next(CLIENT_TURNS)
            param = f"{tag}-q{pair}"
            messages.append((senders.sockets[client],
                             wire_bytes(query(client, DIABLO_PATH, "", param)), param))
        else:
            messages.append((senders.sockets[client],
                             wire_bytes(clear(client, f"{tag}-c{pair}")), None))
    return messages


def storm_messages(senders, tag):
    return [(senders.sockets[client], wire_bytes(query(client, DIABLO_PATH, "", f"{tag}-q{n}")),
             f"{tag}-q{n}") for n, client in enumerate(STORM_CLIENTS)]


def send_paced(messages, rate):
    """Sends the messages at rate a second, in whatever batches keep the schedule; returns
    {param: send time} of the queries and the first and last send times (time.time())."""
    destination = (GROUP, GROUP_PORT)
    sent = {}
    first = last = None
    started = time.monotonic()
    done = 0
    while done < len(messages):
        due = min(len(messages), int((time.monotonic() - started) * rate) + 1)
        while done < due:
            sock, payload, param = messages[done]
            last = time.time()
            first = first or last
            if param is not None:
                sent[param] = last
            sock.sendto(payload, destination)
            done += 1
        if done < len(messages):
            time.sleep(max(0.0, started + done / rate - time.monotonic()))
    return sent, first, last


# --- phases ---

@dataclass
class Row:
    target: str
    phase: str
    offered: float = 0.0  # messages a second
    answered_rate: float = 0.0  # answered queries a second
    handled_rate: float | None = 0.0  # handled messages a second; None: not known
    p50: float = float("nan")  # ms
    p99: float = float("nan")
    worst: float = float("nan")
    unanswered: str = ""
    cpu: float = float("nan")
    rss: float = float("nan")  # MiB
    notes: list = field(default_factory=list)


def percentile(ordered, fraction):
    return ordered[min(len(ordered) - 1, int(len(ordered) * fraction))]


class Budget:
    def __init__(self, seconds):
        self.deadline = time.monotonic() + seconds

    def left(self):
        return self.deadline - time.monotonic()


class Bench:
    def __init__(self, namespace, receiver, senders, budget):
        self.namespace = namespace  # of the clients
        self.receiver = receiver
        self.senders = senders
        self.budget = budget
        self.rows = []
        self.lines = []  # the idle measurements and what was skipped

    def say(self, text):
        self.lines.append(text)
        print(text, flush=True)

    def idle(self, target):
        pid = target.pid
        cpu_before, switches_before = cpu_seconds(pid), context_switches(pid)[0]
        time.sleep(IDLE_S)
        cpu_after, (switches_after, threads) = cpu_seconds(pid), context_switches(pid)
        wakeups = (switches_after - switches_before) / IDLE_S
        verdict = "ok" if wakeups <= IDLE_TARGET_WAKEUPS else "over"
        self.say(f"{target.name}: idle {IDLE_S:.0f} s after start: CPU "
                 f"{cpu_after - cpu_before:.2f} s, {wakeups:.1f} wake-ups/s over {threads} "
                 f"threads (target <= {IDLE_TARGET_WAKEUPS:.0f}: {verdict})")
        if not self.fits(target.name, "idle WebSocket connections", IDLE_S + 30):
            return
        sockets, accepted = open_idle_websockets(self.namespace, IDLE_WEBSOCKETS)
        try:
            time.sleep(1.0)
            cpu_before = cpu_seconds(pid)
            time.sleep(IDLE_S)
            cpu = cpu_seconds(pid) - cpu_before
        finally:
            close_all(sockets)
        verdict = "ok" if cpu <= IDLE_WEBSOCKETS_TARGET_CPU_S else "over"
        self.say(f"{target.name}: {accepted} of {len(sockets)} idle WebSocket connections open: "
                 f"CPU {cpu:.2f} s in {IDLE_S:.0f} s (target <= "
                 f"{IDLE_WEBSOCKETS_TARGET_CPU_S}: {verdict})")

    def steady(self, target, index, rate, seconds):
        tag = f"{target.tag}p{index}"
        count = int(rate * seconds) // 2 * 2
        return self._phase(target, f"{rate}/s x {seconds:g}s", tag,
                           pair_messages(self.senders, tag, count), rate)

    def storm(self, target):
        tag = f"{target.tag}storm"
        messages = storm_messages(self.senders, tag)
        return self._phase(target, f"storm {len(messages)}", tag, messages,
                           len(messages) / STORM_SPREAD_S, storm=True)

    def fits(self, name, what, needed_s):
        if self.budget.left() >= needed_s:
            return True
        self.say(f"{name}: {what} skipped: {self.budget.left():.0f} s left of the budget")
        return False

    def _phase(self, target, label, tag, messages, rate, storm=False):
        pid = target.pid
        handled_mark = target.handled_mark()
        cpu_before = cpu_seconds(pid)
        sent, first_send, last_send = send_paced(messages, rate)
        sent_done = time.monotonic()
        settle_until = sent_done + min(SETTLE_MAX_S, max(1.0, self.budget.left() - 30.0))
        while self.receiver.answered(sent) < len(sent) and time.monotonic() < settle_until:
            if time.monotonic() - max(self.receiver.last_reply, sent_done) > SETTLE_STALL_S:
                break
            time.sleep(0.05)
        time.sleep(TAIL_S)
        cpu_after = cpu_seconds(pid)
        replies = self.receiver.replies(sent)
        handled = target.handled_since(handled_mark, tag)

        row = Row(target.name, label, cpu=cpu_after - cpu_before, rss=peak_rss_mib(pid))
        row.offered = (len(messages) - 1) / max(last_send - first_send, 1e-6)
        row.unanswered = f"{len(sent) - len(replies)}/{len(sent)}"
        if replies:
            last_reply = max(at for _command, at in replies.values())
            span = max(last_reply - first_send, 1e-6)
            row.answered_rate = len(replies) / span
            row.handled_rate = None if handled is None else handled / span
            latencies = sorted((at - sent[param]) * 1000 for param, (_c, at) in replies.items())
            row.p50, row.p99, row.worst = (percentile(latencies, 0.5),
                                           percentile(latencies, 0.99), latencies[-1])
            refused = sum(1 for command, _at in replies.values() if command != "ack_cdkey")
            if refused:
                row.notes.append(f"{refused} refused (no free pair)")
            if storm:
                after = last_reply - last_send
                if len(replies) == len(sent):
                    verdict = "ok" if after <= STORM_TARGET_S else "missed"
                    outcome = f"all answered, the last reply {after:.2f} s after the last query"
                else:
                    verdict = "missed"
                    outcome = f"{len(sent) - len(replies)} unanswered"
                row.notes.append(f"{len(sent)} queries sent in {last_send - first_send:.2f} s, "
                                 f"{outcome} (target: all, within {STORM_TARGET_S} s: {verdict})")
        else:
            row.notes.append("no replies")
        row.notes.append(f"{'?' if handled is None else f'{handled:.0f}'} of {len(messages)} "
                         f"messages handled, waited "
                         f"{time.monotonic() - sent_done:.1f} s after the last send")
        # A fresh start, so that a left-over backlog does not weigh on the next phase.
        restart = len(replies) < len(sent) and not storm
        if restart:
            row.notes.append("restarted after it")
        self.rows.append(row)
        print(format_row(row), "|", "; ".join(row.notes), flush=True)
        if restart:
            target.stop()
            target.start()
        return row

    def run_target(self, target, phases, idle_too=False, storm=True):
        try:
            if idle_too and self.fits(target.name, "idle", IDLE_S + 5):
                self.idle(target)
            for index, (rate, seconds) in enumerate(phases):
                if self.fits(target.name, f"{rate}/s phase", seconds + 5):
                    self.steady(target, index, rate, seconds)
            if storm and self.fits(target.name, "boot storm", 5):
                self.storm(target)
        except ServerFailed as error:  # a restart that failed ends only this target's phases
            self.say(f"{target.name}: {error}; its remaining phases skipped")


# --- output ---

COLUMNS = ("target", "phase", "offered msg/s", "answered q/s", "handled msg/s", "p50 ms",
           "p99 ms", "max ms", "unanswered", "CPU s", "peak RSS MiB")
WIDTHS = (11, 13, 13, 12, 13, 8, 8, 8, 10, 6, 12)


def rate_text(rate):
    if rate is None:
        return "-"
    return f"{rate:.1f}" if rate < 10 else f"{rate:.0f}"


def format_row(row):
    cells = (row.target, row.phase, rate_text(row.offered), rate_text(row.answered_rate),
             rate_text(row.handled_rate), f"{row.p50:.1f}", f"{row.p99:.1f}", f"{row.worst:.1f}",
             row.unanswered, f"{row.cpu:.2f}", f"{row.rss:.1f}")
    return " ".join(cell.rjust(width) if n > 1 else cell.ljust(width)
                    for n, (cell, width) in enumerate(zip(cells, WIDTHS)))


def header():
    return " ".join(name.rjust(width) if n > 1 else name.ljust(width)
                    for n, (name, width) in enumerate(zip(COLUMNS, WIDTHS)))


def print_table(bench, began, load_before):
    print()
    print(f"=== Summary (run {time.monotonic() - began:.0f} s; load average before "
          f"{load_before}, after {load_average()}) ===")
    print(header())
    for row in bench.rows:
        print(format_row(row))
    for line in bench.lines:
        print(line)
    for row in bench.rows:
        if "storm" in row.phase:
            print(f"{row.target}: boot storm: {'; '.join(row.notes)}")
    print("Latency of the answered queries: send to the kernel's receive stamp of the first "
          "multicast reply. Rates: over "
          "first send to last reply. Unanswered: after the replies stopped (at most "
          f"{SETTLE_MAX_S:.0f} s after the last send). CPU: utime+stime during the phase and its "
          "settling; RSS: VmHWM.")


def load_average():
    with open("/proc/loadavg", encoding="ascii") as loadavg:
        return " ".join(loadavg.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("server", help="the Rolvan_Server program")
    parser.add_argument("admin", help="the rolvan-admin program")
    parser.add_argument("--budget", type=float, default=BUDGET_S,
                        help=f"seconds for the whole run (default {BUDGET_S:.0f})")
    parser.add_argument("--without-ops", action="store_true",
                        help="switch the usage report and the status endpoint off")
    parser.add_argument("--pools", default=",".join(map(str, POOL_SIZES)),
                        help="keys per pool, comma-separated (default %(default)s)")
    parser.add_argument("--rates", default=",".join(str(rate) for rate, _ in PHASES),
                        help="messages a second of the steady phases (default %(default)s)")
    parser.add_argument("--steady-only", action="store_true",
                        help="no floor, idle phase or boot storm")
    parser.add_argument("--display", help="show the window on this X display, not offscreen")
    parser.add_argument("--busy-at", metavar="X,Y",
                        help="with --display: type in the key filter, which is at X,Y")
    args = parser.parse_args()
    pool_sizes = [int(size) for size in args.pools.split(",")]
    rates = {int(rate) for rate in args.rates.split(",")}
    phases = [(rate, seconds) for rate, seconds in PHASES if rate in rates]
    stop_on_signals()
    # The idle WebSocket connections, here and in the servers started from here.
    _soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    began = time.monotonic()
    budget = Budget(args.budget)
    load_before = load_average()
    work = tempfile.mkdtemp(prefix="rolvan-bench-")
    bench = None
    try:
        with TestLan(HOSTS) as lan:
            receiver = Receiver(lan.namespace("pc1"))
            senders = None
            targets = []
            try:
                senders = Senders(lan.namespace("pc1"), CLIENTS + STORM_CLIENTS)
                bench = Bench(lan.namespace("pc1"), receiver, senders, budget)
                print(header(), flush=True)
                if not args.steady_only:
                    floor = ResponderTarget(lan, work, args.budget)
                    targets.append(floor)
                    floor.start()
                    bench.run_target(floor, phases)
                    floor.stop()
                for pool_size in pool_sizes:
                    if not bench.fits(f"server {pool_size // 1000}k", "everything", 40):
                        continue
                    target = ServerTarget(lan, args, os.path.join(work, f"server{pool_size}"),
                                          pool_size)
                    targets.append(target)
                    try:
                        seeding = time.monotonic()
                        target.seed()
                        starting = time.monotonic()
                        target.start()
                    except ServerFailed as error:
                        bench.say(f"{target.name}: {error}; skipped")
                        continue
                    bench.say(f"{target.name}: {pool_size} keys a pool in Diablo2 and Diablo2_Exp "
                              f"(random_key=1), seeded in {starting - seeding:.1f} s, started in "
                              f"{time.monotonic() - starting:.1f} s")
                    bench.run_target(target, phases, idle_too=not args.steady_only,
                                     storm=not args.steady_only)
                    target.stop()
            finally:
                for target in targets:
                    target.stop()
                receiver.stop()
                if senders:
                    senders.close()
    except KeyboardInterrupt:
        print("Interrupted; the LAN is removed")
        return 130
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print_table(bench, began, load_before)
    return 0


if __name__ == "__main__":
    sys.exit(main())
