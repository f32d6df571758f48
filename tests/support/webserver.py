"""A small HTTP/1.1 server for the tests. It answers from a routes file that it reads again on
every request, so that a test can change the answers while it runs, and it appends one JSON line
per request to a log file before it answers.

Routes file: a JSON object whose keys are "METHOD /path" or "/path" (any method; the method's own
key wins), matched against the percent-decoded path without the query. A value is
{"status": int, "headers": {name: value}, "delay_ms": int, and at most one of "body" (text),
"body_base64" or "body_file" (a path, read when the request comes)}; all but "status" are
optional. A path without a route gets 404.

Once it listens, the server prints "port N" on standard output. It ends on SIGTERM or SIGINT, and
by itself after --lifetime seconds, so that a crashed test leaves nothing running."""

import argparse
import base64
import json
import signal
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MAX_DELAY_MS = 60000
MAX_STREAM_S = 60  # a streamed body ends by itself after this long
IDLE_TIMEOUT_S = 60


def load_routes(path):
    try:
        with open(path, encoding="utf-8") as file:
            return json.load(file)
    except FileNotFoundError:
        return {}


def find_route(routes, method, target):
    path = urllib.parse.unquote(target.split("?", 1)[0])
    route = routes.get(f"{method} {path}")
    return routes.get(path) if route is None else route


def route_body(route):
    if "body_base64" in route:
        return base64.b64decode(route["body_base64"])
    if "body_file" in route:
        with open(route["body_file"], "rb") as file:
            return file.read()
    return route.get("body", "").encode("utf-8")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # An idle keep-alive connection gives up its thread after this long.
    timeout = IDLE_TIMEOUT_S

    def answer(self):
        # The request body is read and dropped so that the connection stays usable.
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        self.server.record(self)
        try:
            route = find_route(load_routes(self.server.routes_path), self.command, self.path)
            if route is None:
                status, headers, body = 404, {"Content-Type": "text/plain"}, b"no route\n"
            else:
                status, headers, body = route["status"], route.get("headers", {}), route_body(route)
                time.sleep(min(route.get("delay_ms", 0), MAX_DELAY_MS) / 1000)
        except (OSError, ValueError, KeyError) as error:
            body = f"{type(error).__name__}: {error}\n".encode()
            status, headers = 500, {"Content-Type": "text/plain"}

        if route is not None and "stream" in route:
            self.stream(status, route["stream"])
            return
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        # A route may state its own length: a HEAD with a size, or a download cut short.
        length = next((v for n, v in headers.items() if n.lower() == "content-length"), None)
        if length is None:
            self.send_header("Content-Length", str(len(body)))
        elif self.command != "HEAD" and length != str(len(body)):
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def stream(self, status, stream):
        """A body without a length, in chunks at intervals, until the client goes, the total is
        sent or MAX_STREAM_S have passed."""
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        self.close_connection = True
        chunk = b"x" * stream["chunk"]
        total = stream.get("total", -1)
        sent = 0
        ends = time.monotonic() + MAX_STREAM_S
        try:
            while (total < 0 or sent < total) and time.monotonic() < ends:
                self.wfile.write(chunk)
                self.wfile.flush()
                sent += len(chunk)
                time.sleep(stream["interval_ms"] / 1000)
        except OSError:
            pass

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = answer

    def log_message(self, format, *args):
        pass


class WebServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, routes_path, log_path, tls):
        super().__init__(address, Handler)
        self.routes_path = routes_path
        self.log_path = log_path
        self.log_lock = threading.Lock()
        self.tls = tls

    def record(self, handler):
        line = json.dumps(
            {"method": handler.command, "target": handler.path, "headers": dict(handler.headers)}
        )
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as log:
            log.write(line + "\n")

    def finish_request(self, request, client_address):
        if self.tls is None:
            return super().finish_request(request, client_address)
        # The handshake runs here, in the connection's own thread, not in the accepting one.
        request.settimeout(IDLE_TIMEOUT_S)
        with self.tls.wrap_socket(request, server_side=True) as connection:
            super().finish_request(connection, client_address)

    def handle_error(self, request, client_address):
        # A client that gives up (a time-out test, a refused certificate) is no fault of ours.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="HTTP server for the tests")
    parser.add_argument("--routes", required=True, help="JSON routes file, read on every request")
    parser.add_argument("--log", required=True, help="file to append one JSON line per request to")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0: any free port")
    parser.add_argument("--tls", nargs=2, metavar=("CERT_PEM", "KEY_PEM"))
    parser.add_argument("--lifetime", type=float, default=600, help="seconds, then it ends")
    args = parser.parse_args()

    tls = None
    if args.tls:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(*args.tls)
        # Plain HTTP/1.1 even for clients that offer HTTP/2.
        tls.set_alpn_protocols(["http/1.1"])

    def stop(signum, frame):
        raise SystemExit(0)

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGALRM):
        signal.signal(signum, stop)
    signal.setitimer(signal.ITIMER_REAL, args.lifetime)

    server = WebServer((args.bind, args.port), args.routes, args.log, tls)
    print(f"port {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
