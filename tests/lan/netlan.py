"""The test LAN: the server and the client PCs each in a network namespace of its own, their links
joined by a bridge in one more namespace. Nothing here touches the machine's own network: every
link is created with its ends already inside the namespaces, and every socket of the tests is made
through entered(), inside one of them."""

import contextlib
import ctypes
import os
import re
import signal
import socket
import subprocess

CLONE_NEWNET = 0x40000000
NETNS_DIR = "/var/run/netns"
RUN_PREFIX = "rvlan"  # namespaces are named rvlan<pid of the run>-<host>
LINK = "lan0"  # each host's interface, in its own namespace
BRIDGE = "br0"
PREFIX_LEN = 24

_libc = ctypes.CDLL(None, use_errno=True)


def ip(*args, check=True):
    """Runs iproute2's ip; returns its output."""
    done = subprocess.run(["ip", *args], capture_output=True, text=True, timeout=30)
    if check and done.returncode != 0:
        raise RuntimeError(f"ip {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout


STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def _interrupt(signal_number, _frame):
    for stop_signal in STOP_SIGNALS:  # a second signal must not cut the clean-up short
        signal.signal(stop_signal, signal.SIG_IGN)
    raise KeyboardInterrupt(f"signal {signal_number}")


def stop_on_signals():
    """Makes SIGINT, SIGTERM and SIGHUP stop a run the way Ctrl+C does, so that it unwinds and
    removes the LAN."""
    for stop_signal in STOP_SIGNALS:
        signal.signal(stop_signal, _interrupt)


def _setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"setns: {os.strerror(err)}")


@contextlib.contextmanager
def entered(namespace):
    """Runs the body with the calling thread in the named network namespace. Sockets made in the
    body stay in that namespace after the thread has switched back."""
    own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
    try:
        target = os.open(os.path.join(NETNS_DIR, namespace), os.O_RDONLY)
        try:
            _setns(target)
            try:
                yield
            finally:
                _setns(own)
        finally:
            os.close(target)
    finally:
        os.close(own)


def socket_in(namespace, kind):
    """A new IPv4 socket (socket.SOCK_DGRAM or SOCK_STREAM) inside the namespace."""
    with entered(namespace):
        return socket.socket(socket.AF_INET, kind)


class TestLan:
    """Builds the LAN on entry and removes all of it on exit, also after an error.

    hosts maps a host name ("srv", "pc1", ...) to its addresses, the first being its main one."""

    def __init__(self, hosts):
        self.hosts = dict(hosts)
        self.prefix = f"{RUN_PREFIX}{os.getpid()}-"
        self._unlinked_macs = {}  # host -> hardware address of the link it had

    def namespace(self, host):
        return self.prefix + host

    def address(self, host):
        return self.hosts[host][0]

    def run_in(self, host, *command, **kwargs):
        """Runs a command inside the host's namespace."""
        return subprocess.run(["ip", "netns", "exec", self.namespace(host), *command], **kwargs)

    def __enter__(self):
        remove_stale_namespaces()
        try:
            self._build()
        except BaseException:
            self.remove()
            raise
        return self

    def __exit__(self, *exc):
        self.remove()

    def _build(self):
        switch = self.namespace("br")
        self._add_namespace(switch)
        ip("-n", switch, "link", "add", BRIDGE, "type", "bridge", "mcast_snooping", "0")
        ip("-n", switch, "link", "set", BRIDGE, "up")
        for host, addresses in self.hosts.items():
            self._add_host(switch, host, addresses)

    def unlink(self, host):
        """Pulls the host's cable: its link goes, with its addresses and routes, and only its
        loopback is left, as on a machine that boots before its network."""
        shown = ip("-n", self.namespace(host), "-o", "link", "show", LINK)
        self._unlinked_macs[host] = re.search(r"link/ether (\S+)", shown).group(1)
        ip("-n", self.namespace("br"), "link", "del", host)

    def link(self, host):
        """Plugs the host into the bridge again: its link, addresses and default route. The link
        keeps its hardware address, so that the others' neighbour caches stay right."""
        self._link_host(self.namespace("br"), host, self.hosts[host],
                        self._unlinked_macs.pop(host, None))

    def is_linked(self, host):
        return ip("-n", self.namespace("br"), "link", "show", host, check=False) != ""

    def _add_host(self, switch, host, addresses):
        self._add_namespace(self.namespace(host))
        self._link_host(switch, host, addresses)

    def _link_host(self, switch, host, addresses, mac=None):
        ns = self.namespace(host)
        peer = ["name", LINK, *(["address", mac] if mac else []), "netns", ns]
        ip("-n", switch, "link", "add", host, "type", "veth", "peer", *peer)
        ip("-n", switch, "link", "set", host, "master", BRIDGE, "up")
        for address in addresses:
            ip("-n", ns, "addr", "add", f"{address}/{PREFIX_LEN}", "dev", LINK)
        ip("-n", ns, "link", "set", LINK, "up")
        ip("-n", ns, "route", "add", "default", "dev", LINK)

    @staticmethod
    def _add_namespace(ns):
        ip("netns", "add", ns)
        ip("-n", ns, "link", "set", "lo", "up")

    def own_namespaces(self):
        return [ns for ns in namespaces() if ns.startswith(self.prefix)]

    def remove(self):
        """Ends whatever still runs in this run's namespaces, then deletes them."""
        for ns in self.own_namespaces():
            _kill_all_in(ns)
            ip("netns", "del", ns, check=False)


def namespaces():
    return [line.split()[0] for line in ip("netns", "list", check=False).splitlines() if line]


def remove_stale_namespaces():
    """Deletes the empty namespaces of earlier runs that were killed before they could clean up.
    Namespaces in which something still runs are left alone."""
    for ns in namespaces():
        run = re.match(rf"{RUN_PREFIX}(\d+)-", ns)
        if not run or os.path.exists(f"/proc/{run.group(1)}"):
            continue
        if not ip("netns", "pids", ns, check=False).split():
            ip("netns", "del", ns, check=False)


def _kill_all_in(ns):
    for pid in ip("netns", "pids", ns, check=False).split():
        with contextlib.suppress(ProcessLookupError):
            os.kill(int(pid), signal.SIGKILL)
