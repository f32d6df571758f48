"""Records what one scripted conversation puts on the wire and in the log, so that a change meant
to keep both (a refactoring) can be checked: run it with the programs before and after and diff
the two transcripts. Each step is a request or a bad input of a client PC; the transcript lists,
step by step, every datagram and WebSocket message the PCs received (sorted, since the copies of
one reply arrive in no set order) and the log lines the step added, at the debug level. Times are
left out: the durations of the request lines and the liveness countdown. Needs root; builds the
test LAN and removes it afterwards."""

import argparse
import json
import os
import re
import sys
import tempfile
import time

from lancase import (ACCOUNTS, DIABLO_EXP_KEYS, DIABLO_KEYS, DIABLO_PATH, QUIET_S, STEAM_PATH,
                     wait_until)
from lanclient import LIST_COMMAND, Collector, Pc, alive, query
from netlan import TestLan, stop_on_signals
from run_scenarios import HOSTS
from serverrun import ServerRun
from test_scenarios import log_settled
from wsclient import BINARY, TEXT

SETTLE_S = 1.2  # the log has come to rest: longer than the server gathers its lines
SETTLE_LIMIT_S = 10.0
OWN_LINE = "TavroCdkey : "  # Qt's own warnings are no line of the server's
COUNTDOWN = "초기화 남은 시간"
# Times: a request's duration, the clock in the key list, an account's minute of adding
TIMES = [(re.compile(r"\d+\.\d ms$"), "N ms"),
         (re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"), "YYYY-MM-DD hh:mm:ss"),
         (re.compile(r"\d{8,}"), "MINUTES")]


def without_times(text):
    for pattern, replacement in TIMES:
        text = pattern.sub(replacement, text)
    return text


def steps(pc1, pc2, ws):
    """(name, action) in order; every query has a param of its own, and none repeats within a
    second, so that each step stands for itself."""
    ask = lambda pc, path, game, param: query(pc.address, path, game, param)
    return [
        ("pc1 Diablo II pair by multicast",
         lambda: pc1.send_multicast(ask(pc1, DIABLO_PATH, "", "mc-pair"))),
        ("pc2 Steam account by UDP",
         lambda: pc2.send_udp(ask(pc2, STEAM_PATH, "Steam", "udp-acc"))),
        ("pc2 Steam account by WebSocket",
         lambda: ws.send_text(json.dumps(ask(pc2, STEAM_PATH, "Steam", "ws-acc")))),
        ("pc2 Diablo II pair by UDP", lambda: pc2.send_udp(ask(pc2, DIABLO_PATH, "", "udp-pair"))),
        ("pc1 Diablo II again: held pair", lambda: pc1.send_multicast(
            ask(pc1, DIABLO_PATH, "", "mc-again"))),
        ("pc1 Steam account by multicast",
         lambda: pc1.send_multicast(ask(pc1, STEAM_PATH, "Steam", "mc-acc"))),
        ("pc1 unknown game", lambda: pc1.send_multicast(
            ask(pc1, "C:\\Games\\Nothing\\none.exe", "NoSuchService", "mc-unknown"))),
        ("pc1 key list", lambda: pc1.send_multicast({"command": LIST_COMMAND, "ip": pc1.address})),
        ("pc2 key list, refused", lambda: pc2.send_udp({"command": LIST_COMMAND,
                                                        "ip": pc2.address})),
        ("pc1 UDP ignored once it spoke multicast",
         lambda: pc1.send_udp(ask(pc1, STEAM_PATH, "Steam", "udp-ignored"))),
        ("pc2 names pc1", lambda: pc2.send_udp(ask(pc1, STEAM_PATH, "Steam", "forged"))),
        ("pc2 unknown command", lambda: pc2.send_udp({"command": "chat", "ip": pc2.address})),
        ("pc2 text that is not JSON", lambda: pc2.send_udp(b"hello, server")),
        ("pc2 JSON that is no object", lambda: pc2.send_udp(b"[1, 2, 3]")),
        ("pc2 query without ip", lambda: pc2.send_udp({"command": "query_cdkey",
                                                        "path": STEAM_PATH})),
        ("pc2 members of the wrong type", lambda: pc2.send_udp(
            {"command": "query_cdkey", "ip": pc2.address, "path": 7, "game": ["x"]})),
        ("pc2 Korean param by WebSocket",
         lambda: ws.send_text(json.dumps(ask(pc2, DIABLO_PATH, "", "손님-1"),
                                         ensure_ascii=False))),
        ("pc2 binary frame", lambda: ws.send_frame(BINARY, b'{"command":"alive"}')),
        ("pc2 alive by WebSocket", lambda: ws.send_frame(
            TEXT, json.dumps(alive(pc2.address)).encode())),
        ("pc1 releases by multicast",
         lambda: pc1.send_multicast({"command": "clear_cdkey", "ip": pc1.address})),
        ("pc2 releases by UDP", lambda: pc2.send_udp({"command": "clear_cdkey",
                                                      "ip": pc2.address})),
        ("pc1 Steam account after the releases",
         lambda: pc1.send_multicast(ask(pc1, STEAM_PATH, "Steam", "mc-acc-2"))),
        # Last: from an "alive" on, a PC silent for 30 s loses what it holds, in no set step.
        ("pc1 alive by multicast", lambda: pc1.send_multicast(alive(pc1.address))),
    ]


def transcript(lan, server_binary, admin_binary, folder):
    collector = Collector()
    server = ServerRun(lan, server_binary, admin_binary, folder, log_level="debug")
    server.write_settings(random_key=0, sections={"security": {"key_list_clients": "10.77.0.2"}})
    server.add_keys("Diablo2", DIABLO_KEYS)
    server.add_keys("Diablo2_Exp", DIABLO_EXP_KEYS)
    for account_id, password in ACCOUNTS.items():
        server.add_account("Steam", account_id, password)
    pc1, pc2 = Pc(lan, "pc1", collector), Pc(lan, "pc2", collector)
    lines = []
    try:
        server.start()
        pc1.listen()
        pc2.listen()
        ws = pc2.websocket()
        settled = lambda: wait_until(log_settled(server, SETTLE_S), SETTLE_LIMIT_S)
        settled()
        for name, action in steps(pc1, pc2, ws):
            log_before, since = len(server.log()), time.monotonic()
            action()
            time.sleep(QUIET_S)  # past the repeat window, and every copy of a reply is in
            settled()
            lines.append(f"== {name}")
            arrived = collector.arrivals(lambda arrival: arrival.at >= since)
            lines += sorted(without_times(f"<- {arrival.pc} {arrival.transport} from "
                                          f"{arrival.sender}: {arrival.payload!r}")
                            for arrival in arrived)
            lines += [without_times(line) for line in server.log()[log_before:].splitlines()
                      if line.startswith(OWN_LINE) and COUNTDOWN not in line]
        ws.close()
    finally:
        server.stop()
        pc1.close()
        pc2.close()
        collector.stop()
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("server", help="the Rolvan_Server program")
    parser.add_argument("admin", help="the rolvan-admin program")
    parser.add_argument("output", help="the transcript's file")
    args = parser.parse_args()
    stop_on_signals()
    with TestLan(HOSTS) as lan:
        lines = transcript(lan, args.server, args.admin,
                           os.path.join(tempfile.mkdtemp(prefix="rolvan-wire-"), "server"))
    with open(args.output, "w", encoding="utf-8") as output:
        output.write("\n".join(lines) + "\n")
    print(f"{len(lines)} lines in {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
