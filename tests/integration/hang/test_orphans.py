#!/usr/bin/python3
"""A worker killed outright (SIGKILL, nothing of its own runs) leaves no child behind: the FFmpeg or
FFplay it started ends with it."""

import os
import signal
import tempfile
import time
import unittest

from hang_fixture import StallTestCase, Subprocess, answer

CHANNEL_ID = "0c3f5e7a-1b2d-4c6e-8f90-a1b2c3d4e5f6"
SCREEN_SESSION = ('{"channel_id":"' + CHANNEL_ID + '","broadcaster_key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8",'
                  '"broadcaster_name":"Ann","settings":{"width":1280,"height":720,"fps":30,"bitrate_kbps":2500,'
                  '"system_audio":false},"started_at":1700000400,"active_for_seconds":0}')
# Only ends a hung test.
BOUND_SECONDS = 20


def runs(pid):
    """Neither gone nor a zombie waiting for a parent that may never reap it."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as file:
            stat = file.read()
    except FileNotFoundError:
        return False
    return stat[stat.rindex(")") + 2] not in "ZX"


def wait_until(condition, bound=BOUND_SECONDS):
    deadline = time.monotonic() + bound
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


class Orphans(StallTestCase):
    def setUp(self):
        super().setUp()
        folder = tempfile.mkdtemp(prefix="kestrion-standins-")
        self.pid_file = os.path.join(folder, "pids")
        # The encoder probes fail at once; the capture or the player notes its id and stays.
        for program in ("ffmpeg", "ffplay"):
            path = os.path.join(folder, program)
            with open(path, "w", encoding="utf-8") as file:
                file.write('#!/bin/sh\ncase "$*" in *"-f null"*) exit 1 ;; esac\n'
                           f'echo $$ >> "{self.pid_file}"\nexec sleep 120\n')
            os.chmod(path, 0o755)
        self.path = folder + ":" + os.environ.get("PATH", "/usr/bin:/bin")

    def started_child(self):
        try:
            with open(self.pid_file, encoding="ascii") as file:
                lines = file.read().split()
        except FileNotFoundError:
            return None
        return int(lines[0]) if lines else None

    def test_a_killed_worker_takes_its_child_along(self):
        cases = [
            # The player is running, the relay upgrade is held.
            ("watch-screen", ["watch-screen", CHANNEL_ID],
             [answer("GET", f"/api/v1/channels/{CHANNEL_ID}/screen", body=SCREEN_SESSION),
              self.held("GET", f"/api/v1/channels/{CHANNEL_ID}/screen/relay")]),
            # The capture is running, the voice join is held.
            ("share-desktop", ["share-desktop", CHANNEL_ID],
             [self.held("POST", f"/api/v1/channels/{CHANNEL_ID}/voice")]),
        ]
        for name, args, faults in cases:
            with self.subTest(name):
                if os.path.exists(self.pid_file):
                    os.remove(self.pid_file)
                self.server.set_faults(faults)
                worker = Subprocess.kestrion(args, self.home, self.server.base_url,
                                             env={"PATH": self.path, "DISPLAY": ":99"})
                self.addCleanup(worker.stop)
                self.assertTrue(wait_until(lambda: self.started_child() is not None), worker.remaining_stderr())
                child = self.started_child()
                self.assertTrue(runs(child))
                worker.send_signal(signal.SIGKILL)
                self.assertEqual(worker.wait(BOUND_SECONDS), -signal.SIGKILL)
                self.assertTrue(wait_until(lambda: not runs(child)), f"{program_name(name)} {child} still runs")


def program_name(command):
    return "ffplay" if command == "watch-screen" else "ffmpeg"


if __name__ == "__main__":
    unittest.main()
