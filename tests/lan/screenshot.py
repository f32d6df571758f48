"""Takes the pictures of the console in README and docs/console.md. The server runs in the test LAN with its window on a
virtual display (Xvfb) that has a system tray (trayer); one base key is switched off, and the
maker's web host serves the game catalogue. The main picture (docs/screenshot.png) shows three
client PCs holding Diablo II key pairs after real requests, the window set on the right end of the
tray, as a task bar under it. With --usage it shows the usage page (docs/usage.png), opened from
the tray's menu, over a usage report of two weeks of evenings of Diablo II pairs and Steam accounts with
denials, written before the server starts. With --console it shows Steam run dry (two PCs hold
both accounts, a third is denied) on the account page (docs/console-dry.png), then the operator's
messages after a few commands given by keyboard (docs/console-messages.png). Builds nothing;
needs root, like the LAN tests, and stops all it started within about a minute.

    sudo python3 tests/lan/screenshot.py [BUILD_DIR] [--usage | --console] [--out PNG]

Debian packages: xvfb trayer xdotool imagemagick x11-utils fonts-nanum iproute2."""

import argparse
import contextlib
import datetime
import json
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # run as root from the work tree: leave no __pycache__ in it

from lancase import DIABLO_PATH, REPLY_S, STEAM_PATH, is_reply_to
from lanclient import Collector, Pc, query
from netlan import TestLan, stop_on_signals
from serverrun import ServerFailed, ServerRun
from webhost import WebHost

HERE = os.path.dirname(os.path.abspath(__file__))
HOSTS = {"srv": ["10.77.0.1"], "pc1": ["10.77.0.2"], "pc2": ["10.77.0.3"],
         "pc3": ["10.77.0.4"]}
HOLDERS = ["pc1", "pc2", "pc3"]
DIABLO_KEYS = ["K7QX-2M4P-9RTA-WE3D", "B8NV-4HJ2-LQ6Z-YT1C", "R3FD-8KP5-MX2W-QA7E",
               "J9TL-6VB3-NC4R-HZ8U", "P2WE-7YQ1-DK5M-FS9G", "T6GH-3ZL8-VR2N-KC4P"]
DIABLO_EXP_KEYS = ["X4MB-9RT2-HW6K-PL3N", "F8QC-5JD7-ZN2V-GT6A", "M3WR-8PL4-CY9B-KD5H",
                   "V7NE-2KT6-QH3X-RA8J", "H5ZP-6CW9-LM4T-BE2Q", "D9KA-4VX3-TG7R-NW6F"]
SWITCHED_OFF = 1  # the second base key, so the first three free ones go to the PCs
ACCOUNTS = {"cafe01": "pw-one!", "cafe02": "pw-two?"}
USAGE_DAYS = 14
USAGE_SEED = 7  # the same picture every time
USAGE_MENU_ITEM = 3  # "사용 현황" in the tray's menu: Show, 설정, 사용 현황, Exit
USAGE_CAPTION = "사용 현황"
MESSAGES_CAPTION = "최근 메시지"
MESSAGES_OUT = "console-messages.png"
# Where the console's window shows these, from its top left corner: the first account game and
# the message area at the left end of the status bar.
ACCOUNT_GAME_AT = (60, 136)
MESSAGE_AREA_FROM_FOOT = (60, 10)
CATALOGUE = [("디아블로 2", "Diablo II.exe"), ("워크래프트 3", "Warcraft III.exe"),
             ("Steam", "steam.exe")]

SCREEN = "1280x960x24"
PANEL_TINT = "0x3c4450"  # the tray reads as a task bar
TRAY_HEIGHT = 26
WINDOW_CLASS = "Rolvan_Server"
START_TIMEOUT_S = 10.0
REFRESH_S = 2.0  # the views refresh within a quarter second, the catalogue with the first tick
TOOL_TIMEOUT_S = 10
RUN_LIMIT_S = 45  # the clean-up after it takes a few seconds more
PACKAGES = {"Xvfb": "xvfb", "trayer": "trayer", "xdotool": "xdotool", "import": "imagemagick",
            "xwininfo": "x11-utils", "ip": "iproute2"}


class ShotFailed(Exception):
    pass


def _out_of_time(_signal_number, _frame):
    raise ShotFailed(f"not done within {RUN_LIMIT_S} s")


class Display:
    """Xvfb and the tray in the server's namespace, where the server reaches the display through
    its abstract socket. Xvfb picks a free display number itself."""

    def __init__(self, lan, host):
        self.lan = lan
        self.host = host
        self.processes = []
        self.name = None
        self.tray = None

    def start(self):
        read_end, write_end = os.pipe()
        try:
            self._spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN,
                         "-nolisten", "tcp"], pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            self.name = ":" + self._read_number(read_end)
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        # The tray must be there before the server starts: its icon is shown only when it is.
        self._spawn(["trayer", "--edge", "bottom", "--align", "right", "--height",
                     str(TRAY_HEIGHT), "--padding", "6", "--transparent", "true", "--alpha", "0",
                     "--tint", PANEL_TINT])
        self.tray = self.wait_window("--classname", "panel")

    @staticmethod
    def _read_number(fd):
        """The display number that Xvfb writes, with a line end, once it accepts clients."""
        deadline = time.monotonic() + START_TIMEOUT_S
        text = b""
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
                raise ShotFailed("Xvfb did not start")
            chunk = os.read(fd, 16)
            if not chunk:
                raise ShotFailed("Xvfb ended at start")
            text += chunk
        return text.decode().strip()

    def _spawn(self, command, **kwargs):
        self.processes.append(subprocess.Popen(
            ["ip", "netns", "exec", self.lan.namespace(self.host), *command],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=self.environment(), **kwargs))

    def environment(self):
        # Without a session bus Qt docks its icon in the X tray, not in the desktop's.
        environment = {name: value for name, value in os.environ.items()
                       if name != "DBUS_SESSION_BUS_ADDRESS"}
        if self.name:
            environment["DISPLAY"] = self.name
        return environment

    def run(self, *command):
        done = self.lan.run_in(self.host, *command, capture_output=True, text=True,
                               env=self.environment(), timeout=TOOL_TIMEOUT_S)
        if done.returncode != 0:
            raise ShotFailed(f"{' '.join(command)}: {done.stderr.strip()}")
        return done.stdout

    def geometry(self, window):
        """(x, y, width, height) of a window."""
        values = dict(line.split("=", 1) for line in
                      self.run("xdotool", "getwindowgeometry", "--shell", window).split())
        return tuple(int(values[name]) for name in ("X", "Y", "WIDTH", "HEIGHT"))

    def area(self, window):
        _, _, width, height = self.geometry(window)
        return width * height

    def wait_window(self, *search):
        """The largest shown top-level window that xdotool search finds with these options (the
        tray icon, of the server's class too, lies deeper)."""
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline:
            done = self.lan.run_in(self.host, "xdotool", "search", "--maxdepth", "1",
                                   "--onlyvisible", *search, capture_output=True, text=True,
                                   env=self.environment(), timeout=TOOL_TIMEOUT_S)
            windows = done.stdout.split()
            if windows:
                return max(windows, key=self.area)
            time.sleep(0.1)
        raise ShotFailed(f"no window for xdotool search {' '.join(search)}")

    def wait_docked(self, window_class):
        """Waits until the tray holds an icon of that class."""
        deadline = time.monotonic() + START_TIMEOUT_S
        while f'"{window_class}"' not in self.run("xwininfo", "-tree", "-id", self.tray):
            if time.monotonic() > deadline:
                raise ShotFailed("the server's icon did not appear in the tray")
            time.sleep(0.1)

    def set_on_tray(self, window):
        """Moves the window onto the right end of the tray, where the icons are. The tray, which
        spans the screen's foot, stays put: moved, it would take its own place again."""
        x, y, width, _ = self.geometry(self.tray)
        _, _, window_width, window_height = self.geometry(window)
        self.run("xdotool", "windowmove", "--sync", window, str(x + width - window_width),
                 str(y - window_height))

    def open_tray_menu_item(self, window_class, item):
        """Right-clicks the tray icon of that class and chooses the menu's item-th entry."""
        icons = self.run("xdotool", "search", "--class", window_class).split()
        icon = min(icons, key=self.area)
        self.run("xdotool", "mousemove", "--window", icon, "8", "8", "click", "3")
        time.sleep(0.5)
        self.run("xdotool", "key", *["Down"] * item, "Return")

    def shoot_alone(self, window, out):
        """Takes the window by itself, set near the screen's top left corner."""
        self.run("xdotool", "windowmove", "--sync", window, "20", "20")
        x, y, width, height = self.geometry(window)
        self.run("import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", out)

    def shoot(self, window, out):
        """Takes the window and the tray's end under it as one picture."""
        x, y, width, height = self.geometry(window)
        _, tray_y, _, tray_height = self.geometry(self.tray)
        if tray_y != y + height:
            raise ShotFailed("the window has left its place on the tray")
        self.run("import", "-window", "root", "-crop",
                 f"{width}x{height + tray_height}+{x}+{y}", "+repage", out)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(5)


class ShownServer(ServerRun):
    """The server on the display instead of Qt's offscreen platform."""

    def __init__(self, display, *args):
        super().__init__(*args)
        self.display = display

    def environment(self):
        return {**self.display.environment(), "QT_QPA_PLATFORM": "xcb"}


def switch_off(list_path, section, index):
    """Sets the index-th entry of a CD-key pool to 0, as an operator's hand edit would; the
    server is not running yet."""
    with open(list_path, encoding="utf-8-sig") as file:
        lines = file.read().splitlines()
    start = lines.index(f"[{section}]") + 1
    entry = start + index
    name, _ = lines[entry].split("=", 1)
    lines[entry] = name + "=0"
    with open(list_path, "w", encoding="utf-8-sig", newline="\n") as file:
        file.write("\n".join(lines) + "\n")


def serve_catalogue(web):
    """A version page that names no new version, and the catalogue the left column lists."""
    web.serve("/inst/rolvan_ver.html", body=json.dumps({
        "cdkeyver": "", "gamelist": web.url("/game.json"), "use_google_drive": False}))
    games = [{"cdkey": "true", "name": name, "exe": exe} for name, exe in CATALOGUE]
    web.serve("/game.json", body="\ufeff" + json.dumps({"list": games}, ensure_ascii=False))


def request(lan, stack, path, game=""):
    """Each holder asks by multicast, one after the other; returns when all are answered."""
    collector = Collector()
    stack.callback(collector.stop)
    for host in HOLDERS:
        pc = Pc(lan, host, collector)
        stack.callback(pc.close)
        pc.listen()
        pc.send_multicast(query(pc.address, path, game, param=host))
        if not collector.wait_for(is_reply_to(host), REPLY_S):
            raise ShotFailed(f"no reply to {host}'s request")


def give_commands(display, window):
    """A few of the operator's commands by keyboard on the account page: free the first row,
    release all the second row's PC holds, add an account."""
    display.run("xdotool", "windowfocus", "--sync", window)
    for keys in (["ctrl+f"], ["Tab", "Down", "Up", "ctrl+r"], ["Down", "ctrl+shift+r"],
                 ["Tab"]):
        display.run("xdotool", "key", "--delay", "100", *keys)
        time.sleep(0.3)
    display.run("xdotool", "type", "--delay", "50", "cafe03")
    display.run("xdotool", "key", "Tab")
    display.run("xdotool", "type", "--delay", "50", "pw-three")
    display.run("xdotool", "key", "Return")
    time.sleep(0.5)


def report_line(time, event, pool, ip, entry=None, reason=None):
    """One line of the usage report, as the server writes it: the time in UTC with milliseconds."""
    stamp = time.astimezone(datetime.timezone.utc)
    line = {"t": stamp.strftime("%Y-%m-%dT%H:%M:%S.") + f"{stamp.microsecond // 1000:03d}Z",
            "event": event, "pool": pool, "ip": ip}
    if entry is not None:
        line["entry"] = entry
    if reason is not None:
        line["reason"] = reason
    return time, line


def usage_evenings(now, rng):
    """Events of USAGE_DAYS evenings in time order: PCs come and go, a Diablo II pair or a Steam
    account each, and are denied while every usable one is held. Everything is back by now."""
    # (the pools handed out together, how many can go out at once)
    pools = [(("Diablo2", "Diablo2_Exp"), len(DIABLO_KEYS) - 1), (("Steam",), len(ACCOUNTS))]
    events = []
    for days_ago in range(USAGE_DAYS - 1, -1, -1):
        closing = now - datetime.timedelta(days=days_ago, minutes=20)
        opening = closing - datetime.timedelta(hours=10)
        for names, capacity in pools:
            visits = sorted(opening + datetime.timedelta(minutes=rng.uniform(0, 560))
                            for _ in range(capacity * 3))
            held = []  # (end, entry number, ip)
            free = list(range(capacity))
            for start in visits + [closing]:
                for end, entry, ip in sorted(held):
                    if end <= start:
                        held.remove((end, entry, ip))
                        free.append(entry)
                        reason = rng.choice(["client_asked"] * 4 + ["client_silent"])
                        events += [report_line(end, "release", name, ip, f"{name}-{entry}", reason)
                                   for name in names]
                if start == closing:
                    break
                ip = f"10.77.0.{rng.randint(10, 60)}"
                if not free:
                    events.append(report_line(start, "denial", names[0], ip))
                    continue
                entry = free.pop(0)
                end = min(start + datetime.timedelta(minutes=rng.uniform(40, 240)), closing)
                held.append((end, entry, ip))
                events += [report_line(start, "handout", name, ip, f"{name}-{entry}")
                           for name in names]
    return [line for _, line in sorted(events, key=lambda event: event[0])]


def write_usage_report(folder, now):
    """The report files of the evenings, one a local date, as the server keeps them."""
    report = os.path.join(folder, "report")
    os.makedirs(report)
    for line in usage_evenings(now, random.Random(USAGE_SEED)):
        time = datetime.datetime.fromisoformat(line["t"].replace("Z", "+00:00")).astimezone()
        with open(os.path.join(report, f"{time.date().isoformat()}.jsonl"), "a",
                  encoding="utf-8") as file:
            file.write(json.dumps(line, separators=(",", ":")) + "\n")


def take(lan, server_binary, admin, work, out, mode):
    with contextlib.ExitStack() as stack:
        display = Display(lan, "srv")
        stack.callback(display.stop)
        display.start()
        web = WebHost(lan, "pc1", os.path.join(work, "web"))
        stack.callback(web.stop)
        serve_catalogue(web)

        server = ShownServer(display, lan, server_binary, admin, os.path.join(work, "server"))
        server.write_settings(random_key=0, update={"primary_web_host": web.host()})
        server.add_keys("Diablo2", DIABLO_KEYS)
        server.add_keys("Diablo2_Exp", DIABLO_EXP_KEYS)
        for account_id, password in ACCOUNTS.items():
            server.add_account("Steam", account_id, password)
        switch_off(server.list_path, "Diablo2", SWITCHED_OFF)
        if mode == "usage":
            write_usage_report(server.folder, datetime.datetime.now().astimezone())
        stack.callback(server.stop)
        server.start()
        window = display.wait_window("--class", WINDOW_CLASS)
        display.wait_docked(WINDOW_CLASS)
        if mode == "usage":
            display.open_tray_menu_item(WINDOW_CLASS, USAGE_MENU_ITEM)
            page = display.wait_window("--name", USAGE_CAPTION)
            time.sleep(REFRESH_S)
            display.shoot_alone(page, out)
            return
        display.set_on_tray(window)

        request(lan, stack, DIABLO_PATH)
        if mode != "console":
            time.sleep(REFRESH_S)
            display.shoot(window, out)
            return

        # Two accounts for three PCs: the third is denied.
        request(lan, stack, STEAM_PATH, "Steam")
        display.run("xdotool", "mousemove", "--window", window, *map(str, ACCOUNT_GAME_AT),
                    "click", "1")
        time.sleep(REFRESH_S)
        # Away from the tray, whose balloon would hide the status bar.
        display.shoot_alone(window, out)
        give_commands(display, window)
        _, _, _, height = display.geometry(window)
        x, from_foot = MESSAGE_AREA_FROM_FOOT
        display.run("xdotool", "mousemove", "--window", window, str(x), str(height - from_foot),
                    "click", "1")
        messages = display.wait_window("--name", MESSAGES_CAPTION)
        display.shoot_alone(messages, os.path.join(os.path.dirname(out), MESSAGES_OUT))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="/work/main/build",
                        help="the build folder whose bin/ holds Rolvan_Server and rolvan-admin")
    modes = parser.add_mutually_exclusive_group()
    modes.add_argument("--usage", action="store_const", const="usage", dest="mode",
                       help="the usage page over a report of a few evenings")
    modes.add_argument("--console", action="store_const", const="console", dest="mode",
                       help="a dry pool and the operator's messages (two pictures)")
    parser.add_argument("--out", help="the PNG to write (default: docs/screenshot.png, with "
                                      "--usage docs/usage.png, with --console "
                                      "docs/console-dry.png and console-messages.png beside it)")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("screenshot.py: network namespaces need root")
    missing = sorted({package for tool, package in PACKAGES.items() if not shutil.which(tool)})
    if missing:
        sys.exit(f"screenshot.py: missing; apt-get install {' '.join(missing)}")
    programs = [os.path.join(args.build, "bin", name) for name in ("Rolvan_Server", "rolvan-admin")]
    for program in programs:
        if not os.access(program, os.X_OK):
            sys.exit(f"screenshot.py: no program {program}")

    stop_on_signals()
    signal.signal(signal.SIGALRM, _out_of_time)
    signal.alarm(RUN_LIMIT_S)
    default = {"usage": "usage.png", "console": "console-dry.png"}.get(args.mode,
                                                                       "screenshot.png")
    out = os.path.abspath(args.out or os.path.join(HERE, "..", "..", "docs", default))
    work = tempfile.mkdtemp(prefix="rolvan-shot-")
    try:
        with TestLan(HOSTS) as lan:
            take(lan, *programs, work, out, args.mode)
    except (ShotFailed, ServerFailed, KeyboardInterrupt) as error:
        print(f"screenshot.py: {error}; the server's folder and log are kept in {work}",
              file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
    shutil.rmtree(work)
    print(f"Wrote {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
