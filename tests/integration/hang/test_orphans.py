#!/usr/bin/python3
"""A worker killed outright (SIGKILL, nothing of its own runs) leaves no child behind: the FFmpeg or
FFplay it started ends with it."""

import signal
import unittest

from hang_fixture import (CHANNEL_ID, SCREEN_SESSION, WAIT_BOUND_SECONDS, MediaStandIns, StallTestCase, Subprocess,
                          answer, runs, wait_until)


class Orphans(StallTestCase):
    def setUp(self):
        super().setUp()
        self.stand_ins = MediaStandIns()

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
                self.stand_ins.forget()
                self.server.set_faults(faults)
                worker = Subprocess.kestrion(args, self.home, self.server.base_url, env=self.stand_ins.environment)
                self.addCleanup(worker.stop)
                self.assertTrue(wait_until(lambda: self.stand_ins.started_child() is not None),
                                worker.remaining_stderr())
                child = self.stand_ins.started_child()
                self.assertTrue(runs(child))
                worker.send_signal(signal.SIGKILL)
                self.assertEqual(worker.wait(WAIT_BOUND_SECONDS), -signal.SIGKILL)
                self.assertTrue(wait_until(lambda: not runs(child)), f"{program_name(name)} {child} still runs")


def program_name(command):
    return "ffplay" if command == "watch-screen" else "ffmpeg"


if __name__ == "__main__":
    unittest.main()
