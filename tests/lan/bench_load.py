"""Load benchmark in the test LAN, not part of the test run: 50 client addresses ask the server by
multicast for Warcraft III key pairs and Steam accounts at steady rates, and each sees its reply
as the first datagram on the group that carries its "ip" and its request's "param". Reports the
reply latency (median and 99th percentile) and the answered requests per second against the
server's ceiling of 200 handled messages a second. Needs root."""

import argparse
import os
import statistics
import sys
import shutil
import tempfile
import time

from lanclient import Collector, Pc, query
from netlan import TestLan, stop_on_signals
from serverrun import ServerRun

CLIENTS = [f"10.77.0.{n}" for n in range(100, 150)]
HOSTS = {"srv": ["10.77.0.1"], "pc1": ["10.77.0.2", *CLIENTS]}
PHASES = [(20, 5.0), (150, 10.0), (250, 10.0)]  # requests per second, seconds; the first
# shows the time a request takes on its own
SETTLE_S = 15.0  # the longest wait for a phase's last replies
CEILING_PER_S = 200
POOL_SIZE = 60  # pairs and accounts; a client holds one at most, each answer releasing the last
WARCRAFT_PATH = "C:\\Games\\Warcraft III\\Warcraft III.exe"
STEAM_PATH = "C:\\Steam\\steam.exe"
REQUESTS = [(WARCRAFT_PATH, ""), (STEAM_PATH, "Steam")]  # (path, game), taken in turn


def fill_pools(server):
    server.write_settings(random_key=0)
    server.add_keys("WarCraft3", [f"W3BASE-{n:04d}-KEY" for n in range(POOL_SIZE)])
    server.add_keys("WarCraft3_Exp", [f"W3EXPN-{n:04d}-KEY" for n in range(POOL_SIZE)])
    for n in range(POOL_SIZE):
        server.add_account("Steam", f"bench{n:02d}", f"pass{n:02d}")


def send_steadily(pc, senders, rate, seconds, phase):
    """Sends rate requests a second for the given time, the clients taking turns; returns
    {param: (client, send time)}."""
    sent = {}
    started = time.monotonic()
    for n in range(int(rate * seconds)):
        time.sleep(max(0.0, started + n / rate - time.monotonic()))
        client = CLIENTS[n % len(CLIENTS)]
        path, game = REQUESTS[(n // len(CLIENTS)) % len(REQUESTS)]
        param = f"{phase}-{n}"
        sent[param] = (client, time.monotonic())
        pc.send_multicast(query(client, path, game, param), senders[client])
    return sent


def first_replies(collector, sent):
    """The arrival time of the first group datagram carrying each request's ip and param."""
    first = {}
    for arrival in collector.arrivals(lambda a: a.transport == "multicast" and a.is_reply()):
        message = arrival.message()
        param = message.get("param")
        if param in sent and param not in first and message.get("ip") == sent[param][0]:
            first[param] = arrival.at
    return first


def percentile(ordered, fraction):
    return ordered[min(len(ordered) - 1, int(len(ordered) * fraction))]


def run_phase(pc, collector, senders, rate, seconds, phase):
    sent = send_steadily(pc, senders, rate, seconds, phase)
    deadline = time.monotonic() + SETTLE_S
    while len(first := first_replies(collector, sent)) < len(sent) and time.monotonic() < deadline:
        time.sleep(0.25)
    heading = f"{rate}/s for {seconds:.0f} s: sent {len(sent)}"
    if not first:
        print(f"{heading}, no replies", flush=True)
        return
    latencies_ms = sorted((first[param] - sent[param][1]) * 1000 for param in first)
    began = min(at for _client, at in sent.values())
    print(f"{heading}, answered {len(first)} ({len(sent) - len(first)} not within "
          f"{SETTLE_S:.0f} s of the last request), "
          f"{len(first) / (max(first.values()) - began):.1f} answered/s (ceiling "
          f"{CEILING_PER_S}/s); latency median {statistics.median(latencies_ms):.1f} ms, "
          f"99th percentile {percentile(latencies_ms, 0.99):.1f} ms", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("server", help="the Rolvan_Server program")
    parser.add_argument("admin", help="the rolvan-admin program")
    args = parser.parse_args()
    stop_on_signals()

    work = tempfile.mkdtemp(prefix="rolvan-bench-")
    try:
        with TestLan(HOSTS) as lan:
            server = ServerRun(lan, args.server, args.admin, os.path.join(work, "server"))
            fill_pools(server)
            collector = Collector()
            pc = Pc(lan, "pc1", collector)
            senders = {client: pc.sender_socket(client) for client in CLIENTS}
            try:
                server.start()
                pc.listen()
                for phase, (rate, seconds) in enumerate(PHASES):
                    run_phase(pc, collector, senders, rate, seconds, phase)
            finally:
                server.stop()
                collector.stop()
                for sock in senders.values():
                    sock.close()
                pc.close()
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
