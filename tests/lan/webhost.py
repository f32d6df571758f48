"""The maker's web host in the test LAN: the tests' web server (tests/support/webserver.py) run
inside a client PC's namespace, answering from routes that the test writes."""

import json
import os
import select
import subprocess

WEBSERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                         "webserver.py")
START_TIMEOUT_S = 10.0
STOP_TIMEOUT_S = 5.0
LIFETIME_S = 300  # it ends by itself should the run be killed


class WebHost:
    def __init__(self, lan, host, folder):
        self.lan = lan
        self.address = lan.address(host)
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.routes_path = os.path.join(folder, "routes.json")
        self.log_path = os.path.join(folder, "requests.jsonl")
        self.routes = {}
        self._write_routes()
        with open(os.path.join(folder, "webserver.err"), "wb") as errors:
            self.process = subprocess.Popen(
                ["ip", "netns", "exec", lan.namespace(host), "/usr/bin/python3", "-B", WEBSERVER,
                 "--bind", self.address, "--routes", self.routes_path, "--log", self.log_path,
                 "--lifetime", str(LIFETIME_S)],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=errors, text=True)
        self.port = self._read_port()

    def _read_port(self):
        """The port from the server's one line "port N"."""
        ready, _, _ = select.select([self.process.stdout], [], [], START_TIMEOUT_S)
        line = self.process.stdout.readline() if ready else ""
        if not line.startswith("port "):
            self.stop()
            raise RuntimeError(f"the web host did not start; see {self.folder}/webserver.err")
        return int(line.split()[1])

    def url(self, path):
        return f"http://{self.address}:{self.port}{path}"

    def host(self):
        return f"{self.address}:{self.port}"

    def serve(self, path, status=200, body="", headers=None, body_file=None):
        route = {"status": status, "headers": headers or {}}
        if body_file is None:
            route["body"] = body
        else:
            route["body_file"] = body_file
        self.routes[path] = route
        self._write_routes()

    def redirect(self, path, location, status=302):
        self.serve(path, status, headers={"Location": location})

    def _write_routes(self):
        temporary = self.routes_path + ".new"
        with open(temporary, "w", encoding="utf-8") as file:
            json.dump(self.routes, file)
        os.replace(temporary, self.routes_path)

    def requests(self):
        """(method, target) of every request so far, in arrival order."""
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as log:
            return [(entry["method"], entry["target"])
                    for entry in map(json.loads, log.read().splitlines())]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(STOP_TIMEOUT_S)
        self.process.stdout.close()
