"""End-to-end self-update: a server in the server namespace, told of a later version by the
maker's web host on pc1, downloads the signed package by the cloud-drive route, writes its
updater kuvo, and is replaced by a running server of the later version."""

import contextlib
import json
import os
import re
import signal
import subprocess
import unittest

from lancase import DIABLO_KEYS, STEAM_PATH, LanCase, is_reply_to, wait_until
from lanclient import query
from serverrun import PROGRAM, ServerRun
from webhost import WebHost

UPDATE_LIMIT_S = 60.0  # from the start of the old server to the new one's start line
SETTLE_LIMIT_S = 20.0
STOP_LIMIT_S = 5.0
REPLY_S = 3.0
NEEDED = ("ROLVAN_NEXT_SERVER", "ROLVAN_MAKE_PACKAGE", "ROLVAN_UPDATE_PRIVATE_KEY")


def started_line(version):
    return re.compile(rf"TavroCdkey : Rolvan_Server {re.escape(version)} started")


class SelfUpdate(LanCase):
    def setUp(self):
        missing = [name for name in NEEDED if not os.environ.get(name)]
        if missing:
            self.skipTest(f"no later server to update to ({', '.join(missing)} not set)")
        super().setUp()
        env = self.env
        self.folder = os.path.join(env.work_folder, self.id().split(".", 1)[1])
        self.server = ServerRun(env.lan, env.server_binary, env.admin_binary, self.folder)
        self.addCleanup(self.end_servers)
        self.web = WebHost(env.lan, "pc1", os.path.join(self.folder + "-web"))
        self.addCleanup(self.web.stop)

        next_server = os.environ["ROLVAN_NEXT_SERVER"]
        with open(os.path.join(os.path.dirname(next_server), "VERSION"), encoding="ascii") as f:
            self.new_version = f.read().strip()
        made = subprocess.run(
            [os.environ["ROLVAN_MAKE_PACKAGE"], next_server,
             os.environ["ROLVAN_UPDATE_PRIVATE_KEY"], self.new_version, self.web.folder],
            capture_output=True, text=True, timeout=120, check=True)
        self.package = made.stdout.strip()
        self.package_name = os.path.basename(self.package)
        self.new_server = next_server

    def serve_the_maker(self):
        """The version page names the later version and the cloud-drive route; the index leads
        to the package through one redirect; the catalogue lists one account game."""
        web = self.web
        web.serve("/inst/rolvan_ver.html", body=json.dumps({
            "cdkeyver": self.new_version, "gamelist": web.url("/game.json"),
            "use_google_drive": True}))
        index = json.dumps({"list": [{"title": self.package_name,
                                      "down_url": web.url("/drive/share")}]})
        for pc_type in ("qorv", "test"):
            web.serve(f"/inst/googledrive/{pc_type}.json", body=index)
        web.redirect("/drive/share", web.url("/drive/" + self.package_name))
        web.serve("/drive/" + self.package_name, body_file=self.package)
        web.serve("/game.json", body=json.dumps(
            {"list": [{"cdkey": "true", "name": "Steam", "exe": "steam.exe"}]}))

    def servers_in_folder(self):
        """The pids of the server namespace whose program is this test's server."""
        program = os.path.join(self.folder, PROGRAM)
        listed = subprocess.run(["ip", "netns", "pids", self.env.lan.namespace("srv")],
                                capture_output=True, text=True, timeout=10).stdout.split()
        pids = []
        for pid in map(int, listed):
            with contextlib.suppress(OSError):
                if os.readlink(f"/proc/{pid}/exe") == program:
                    pids.append(pid)
        return pids

    def end_servers(self):
        self.server.stop()
        for sig in (signal.SIGTERM, signal.SIGKILL):
            for pid in self.servers_in_folder():
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, sig)
            if wait_until(lambda: not self.servers_in_folder(), STOP_LIMIT_S) is not None:
                return

    def test_server_is_replaced_by_the_later_version(self):
        self.server.write_settings(random_key=0, update={"primary_web_host": self.web.host()})
        self.server.add_keys("Diablo2", DIABLO_KEYS)
        self.server.add_account("Steam", "cafe01", "pw-one!")
        self.serve_the_maker()

        self.server.launch()
        took = wait_until(lambda: started_line(self.new_version).search(self.server.log()),
                          UPDATE_LIMIT_S)
        self.assertIsNotNone(took, "no server of the later version started")
        log = self.server.log()
        versions = re.findall(r"TavroCdkey : Rolvan_Server (\S+) started", log)
        self.assertEqual(len(versions), 2, versions)
        self.assertNotEqual(versions[0], self.new_version)
        self.assertIn("TavroCdkey : DownLoad Start : ", log)
        # kuvo ended the old server, which exits cleanly on SIGTERM.
        self.assertEqual(self.server.process.wait(STOP_LIMIT_S), 0)
        self.assertIn("TavroCdkey : Rolvan_Server : signal 15, exiting", log)

        program = os.path.join(self.folder, PROGRAM)
        with open(program, "rb") as installed, open(self.new_server, "rb") as later:
            self.assertTrue(installed.read() == later.read(), "the later server is not installed")
        self.assertFalse(os.path.exists(program + ".kuvo-backup"), "the backup was not removed")
        self.assertEqual(len(self.servers_in_folder()), 1)
        # The new server removed kuvo at its start; kuvo removed the package.
        self.assertFalse(os.path.exists(os.path.join(self.folder, "kuvo.exe")))
        self.assertFalse(os.path.exists(os.path.join(self.folder, self.package_name)))

        # Its own first tick finds itself current and fetches the catalogue.
        catalogue = os.path.join(self.folder, "game.json")
        self.assertIsNotNone(wait_until(lambda: os.path.exists(catalogue), SETTLE_LIMIT_S),
                             "the later server did not fetch the catalogue")
        drive = [request for request in self.web.requests() if "/drive/" in request[1]]
        self.assertEqual(drive, [("HEAD", "/drive/share"), ("HEAD", "/drive/" + self.package_name),
                                 ("GET", "/drive/" + self.package_name)])
        version_checks = [target for method, target in self.web.requests()
                          if target.startswith("/inst/rolvan_ver.html?pctype=")]
        self.assertEqual(len(version_checks), 2, "one check by each server")

        # And it serves the PCs.
        self.pc2.listen()
        self.pc2.send_multicast(query(self.pc2.address, STEAM_PATH, "Steam", "after-update"))
        got = self.collector.wait_for(is_reply_to("after-update"), REPLY_S)
        self.assertTrue(got, "the later server does not answer")
        self.assertEqual(got[0].message()["command"], "ack_loginid")


if __name__ == "__main__":
    unittest.main()
