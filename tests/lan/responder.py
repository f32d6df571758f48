"""The floor of the load benchmark: a stand-in for the server that does no work at all. Started in
the server's namespace, it answers every query on the multicast group at once with a reply that
carries the query's "ip" and "param", sent to the group and as a UDP broadcast the way the server
sends its replies, so what the benchmark measures against it is the network and the Python client
alone. Every message it takes is written to its log as one "handled : " line, so that the same
count as for the server applies. It ends on SIGTERM or SIGINT, or by itself after --lifetime
seconds."""

import argparse
import json
import select
import signal
import socket
import struct
import sys
import time

from lanclient import (BROADCAST, GROUP, GROUP_PORT, RECEIVE_BYTES, UDP_PORT, WIRE_CODEC,
                       message_text)

HANDLED = "handled : "
READY = "ready"
SO_RCVBUFFORCE = 33  # Linux; lets root raise the buffer beyond net.core.rmem_max
RECEIVE_BUFFER = 16 * 1024 * 1024
QUERIES = {"query_cdkey", "query_loginid"}


def sockets():
    group = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    group.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    group.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, RECEIVE_BUFFER)
    group.bind(("0.0.0.0", GROUP_PORT))
    membership = struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton("0.0.0.0"))
    group.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    group.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 10)
    group.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    group.setblocking(False)
    # Bound to port 1242 only to send from it, as the server does; what arrives there (its own
    # broadcasts among it) is never read and simply overflows a small buffer.
    broadcast = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    broadcast.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    broadcast.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    broadcast.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    broadcast.bind(("0.0.0.0", UDP_PORT))
    return group, broadcast


def reply_to(payload, sender):
    """The reply datagram to a query from sender, or None for anything else."""
    try:
        message = json.loads(payload.decode(WIRE_CODEC))
    except (UnicodeDecodeError, ValueError):
        return None
    if not isinstance(message, dict) or message.get("command") not in QUERIES:
        return None
    if message.get("ip") != sender:
        return None
    reply = {"command": "ack_cdkey", "ip": sender, "param": message.get("param", ""),
             "orgkey": "FLOOR-BASE-KEY", "expkey": "FLOOR-EXPN-KEY"}
    return message_text(reply).encode(WIRE_CODEC)


def serve(log, lifetime_s):
    group, broadcast = sockets()
    log.write(READY + "\n")
    log.flush()
    deadline = time.monotonic() + lifetime_s
    while time.monotonic() < deadline:
        readable, _, _ = select.select([group], [], [], 0.2)
        if not readable:
            continue
        while True:
            try:
                payload, (sender, _port) = group.recvfrom(RECEIVE_BYTES)
            except BlockingIOError:
                break
            log.write(HANDLED + payload.decode(WIRE_CODEC, errors="replace") + "\n")
            reply = reply_to(payload, sender)
            if reply is not None:
                group.sendto(reply, (GROUP, GROUP_PORT))
                broadcast.sendto(reply, (BROADCAST, UDP_PORT))
        log.flush()


def stop(_signal_number, _frame):
    raise SystemExit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--log", required=True, help="file for the handled messages")
    parser.add_argument("--lifetime", type=float, default=600.0, help="seconds before it ends")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    with open(args.log, "w", encoding="utf-8") as log:
        serve(log, args.lifetime)
    return 0


if __name__ == "__main__":
    sys.exit(main())
