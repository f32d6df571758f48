"""One run of the server in the test LAN's server namespace: its own folder with a copy of the
program, List.ini and cdset.ini, its debug log captured to a file."""

import functools
import os
import re
import resource
import shutil
import signal
import subprocess
import time

PROGRAM = "Rolvan_Server"
STARTED = re.compile(r"TavroCdkey : Rolvan_Server \S+ started")
PORTS = {("udp", 1241), ("udp", 1242), ("tcp", 1241)}
READY_TIMEOUT_S = 10.0
STOP_TIMEOUT_S = 5.0
SERVER_ENV = {"QT_QPA_PLATFORM": "offscreen"}
LOG_LEVEL_VARIABLE = "ROLVAN_LOG_LEVEL"


class ServerFailed(Exception):
    pass


def read_ini(path):
    """The sections of an INI file as {section: {name: value}}, in file order. Raises ValueError
    on a line that is neither a section header, an entry, a comment nor blank."""
    sections = {}
    entries = None
    with open(path, encoding="utf-8-sig") as file:
        for number, line in enumerate(file.read().splitlines(), 1):
            if not line.strip() or line.startswith(";"):
                continue
            if line.startswith("[") and line.endswith("]"):
                entries = sections.setdefault(line[1:-1], {})
            elif "=" in line and entries is not None:
                name, value = line.split("=", 1)
                entries[name] = value
            else:
                raise ValueError(f"{path}:{number}: not INI: {line!r}")
    return sections


class ServerRun:
    def __init__(self, lan, binary, admin, folder, host="srv", nofile=None, display=None,
                 log_level=None):
        self.lan = lan
        self.host = host
        # ROLVAN_LOG_LEVEL of the server; None: unset, so that cdset.ini or the default decides
        self.log_level = log_level
        # an X display to show the window on; None: Qt's offscreen platform
        self.display = display
        # (soft, hard) open-file limit the server starts with; None: the runner's own
        self.nofile = nofile
        self.admin = admin
        self.folder = folder
        os.makedirs(folder)
        self.program = os.path.join(folder, PROGRAM)
        shutil.copy2(binary, self.program)
        self.list_path = os.path.join(folder, "List.ini")
        self.log_path = os.path.join(folder, "server.log")
        self.process = None

    # --- files ---

    def add_keys(self, game_type, keys, timeout_s=30):
        """All keys in one call, on standard input; a large pool may need a longer time-out."""
        self._admin(["add-keys", game_type, "-"], "".join(key + "\n" for key in keys), timeout_s)

    def add_account(self, service, account_id, password):
        self._admin(["add-account", service, account_id], password + "\n")

    def _admin(self, arguments, stdin, timeout_s=30):
        command = [self.admin, "--list", self.list_path, *arguments]
        done = subprocess.run(command, input=stdin, capture_output=True, text=True,
                              timeout=timeout_s)
        if done.returncode != 0:
            raise ServerFailed(f"{' '.join(command)}: {done.stderr.strip()}")

    def write_settings(self, update=None, sections=None, **setup):
        """cdset.ini: section "setup" from the keywords, section "update" from a dict, further
        sections from a dict of dicts."""
        lines = ["[setup]"] + [f"{name}={value}" for name, value in setup.items()]
        for section, entries in ({"update": update or {}} | (sections or {})).items():
            if entries:
                lines += [f"[{section}]"] + [f"{name}={value}" for name, value in entries.items()]
        with open(os.path.join(self.folder, "cdset.ini"), "w", encoding="utf-8") as file:
            file.write("\n".join(lines) + "\n")

    def key_list(self):
        return read_ini(self.list_path)

    def key_list_bytes(self):
        with open(self.list_path, "rb") as file:
            return file.read()

    def held_by(self, ip, section="UseCdkey"):
        """How many entries of a holder section name ip."""
        return list(self.key_list().get(section, {}).values()).count(ip)

    # --- process ---

    def command(self):
        return ["ip", "netns", "exec", self.lan.namespace(self.host), self.program]

    def environment(self):
        environment = {**os.environ, **SERVER_ENV}
        environment.pop(LOG_LEVEL_VARIABLE, None)
        if self.log_level is not None:
            environment[LOG_LEVEL_VARIABLE] = self.log_level
        if self.display is not None:
            environment["DISPLAY"] = self.display
            environment.pop("QT_QPA_PLATFORM", None)
        return environment

    def launch(self):
        """Starts the server without waiting for it."""
        limit = None if self.nofile is None else functools.partial(
            resource.setrlimit, resource.RLIMIT_NOFILE, self.nofile)
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                self.command(), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                env=self.environment(), preexec_fn=limit)

    def start(self, ports=PORTS):
        """Starts the server and waits until it has logged its start and bound the ports."""
        self.launch()
        deadline = time.monotonic() + READY_TIMEOUT_S
        while not (STARTED.search(self.log()) and ports <= self.bound_ports()):
            if self.process.poll() is not None:
                raise ServerFailed(f"server ended with code {self.process.returncode} at start")
            if time.monotonic() > deadline:
                raise ServerFailed(f"server not ready after {READY_TIMEOUT_S} s; "
                                   f"bound: {sorted(self.bound_ports())}")
            time.sleep(0.05)

    def start_again(self, timeout_s=10):
        """A second start of the same program in the same namespace, run to its end."""
        return subprocess.run(self.command(), stdin=subprocess.DEVNULL, capture_output=True,
                              env=self.environment(), timeout=timeout_s)

    def bound_ports(self):
        ports = set()
        for protocol in ("udp", "tcp"):
            listing = self.lan.run_in(self.host, "ss", "-Hln", f"--{protocol}",
                                      capture_output=True, text=True, timeout=10).stdout
            for line in listing.splitlines():
                local = line.split()[3]
                ports.add((protocol, int(local.rsplit(":", 1)[1])))
        return ports

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        """Ends the server with SIGTERM, or SIGKILL after a bounded wait. Returns whether it
        ended on SIGTERM in time."""
        if not self.running():
            return True
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(STOP_TIMEOUT_S)
            return True
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(STOP_TIMEOUT_S)
            return False

    def rss_kib(self):
        """The server's resident memory in KiB (VmRSS)."""
        with open(f"/proc/{self.process.pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise ServerFailed("no VmRSS in /proc status")

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", errors="replace")

    def log_size(self):
        return os.path.getsize(self.log_path)
